/*
 * Reads a QString from the rest of an input line and writes QString and QChar values in a form
 * that test failures can show.
 */
#include "TextStreams.h"

#include <string>

std::istream &operator>>(std::istream &in, QString &text)
{
    std::string line;
    std::getline(in, line);
    text = QString::fromUtf8(line.data(), int(line.size()));
    return in;
}

std::ostream &operator<<(std::ostream &out, const QString &text)
{
    return out << "QString(" << text.toUtf8().constData() << ")";
}

std::ostream &operator<<(std::ostream &out, QChar c)
{
    return out << c.toLatin1();
}
