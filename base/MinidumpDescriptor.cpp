#include "MinidumpDescriptor_p.h"

#include <QUuid>

MinidumpDescriptor::MinidumpDescriptor(const std::string &directory)
    : m_directory(directory)
{ }

void MinidumpDescriptor::updatePath()
{
    const QByteArray guid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    m_path = m_directory + "/" + guid.toStdString() + ".dmp";
}
