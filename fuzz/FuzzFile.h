#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

// The input as the file at `path`, replacing it; false when it cannot be written whole.
inline bool writeFuzzInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

// For parsers that read a file: the input as a file of this process's own in the temporary
// folder, rewritten for every input.
inline QString fuzzInputFile(const uint8_t *data, size_t size, const char *name)
{
    const QString path = QStringLiteral("/tmp/orvane-fuzz-%1-%2").arg(::getpid()).arg(QString::fromLatin1(name));
    writeFuzzInput(path, data, size);
    return path;
}
