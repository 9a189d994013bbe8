#pragma once

#include <QChar>
#include <QString>

#include <istream>
#include <ostream>

// How a step argument becomes a QString, and how googletest prints one in a failure.

// Reads the rest of the line as UTF-8; nothing to read fails the stream, so an empty captured
// group cannot be read as text.
std::istream &operator>>(std::istream &in, QString &text);
// "QString(<text as UTF-8>)".
std::ostream &operator<<(std::ostream &out, const QString &text);
// The Latin-1 byte, or a zero byte for a character without one.
std::ostream &operator<<(std::ostream &out, QChar c);
