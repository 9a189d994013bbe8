/*
 * Opens a local file once, in the constructor, and hands out its bytes in blocks; a failed open
 * shows only later, as -1 from read or size.
 */
#include "FileReader.h"

#include "Logger.h"
#include "RegularFile_p.h"

FileReader::FileReader(const QString &path)
    : IFileReader(nullptr)
    , m_file(new QFile(this))
    , m_path(path)
{
    int errorCode = 0;
    QString errorText;
    RegularFile::openForReading(*m_file, path, errorCode, errorText);
}

qint64 FileReader::read(QByteArray &data, unsigned long maxBytes)
{
    // Sized for the full request, then cut to what came: with 10 bytes left and maxBytes 4096,
    // data ends up 10 long.
    data.resize(int(maxBytes));
    const qint64 count = m_file->isOpen() ? m_file->read(data.data(), qint64(maxBytes)) : -1;
    if (count < 0) {
        Logger::LogError(0, "FileReader::read", QStringLiteral("FileReader: %1 (Error: %2)").arg(m_path).arg(int(m_file->error())));
        data.clear();
        return -1;
    }
    data.resize(int(count));
    return count;
}

qint64 FileReader::size()
{
    return m_file->isOpen() ? m_file->size() : -1;
}
