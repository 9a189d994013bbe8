#include "MinidumpDescriptor_p.h"

#include <QUuid>

MinidumpDescriptor::MinidumpDescriptor(const std::string &directory)
    : m_directory(directory)
{ }

void MinidumpDescriptor::updatePath()
{
    const QByteArray guid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // Without a folder no dump is written: never one at the root.
    m_path = m_directory.empty() ? std::string() : m_directory + "/" + guid.toStdString() + ".dmp";
}
