#include "FileWriter.h"

#include "IFileReader.h"
#include "Logger.h"

#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

FileWriter::FileWriter()
    : QObject(nullptr)
    , m_destination(new QFile(this))
{
    connect(this, &FileWriter::writeBlock, this, &FileWriter::onWriteBlock, Qt::QueuedConnection);
}

FileWriter::~FileWriter()
{
    releaseReader();
    m_destination->close();
    if (m_unfinished)
        QFile::remove(partialName(m_fileName));
}

QString FileWriter::partialName(const QString &destination)
{
    return destination + QStringLiteral(".part");
}

void FileWriter::start(const QString &destination, IFileReader *reader, unsigned long blockSize)
{
    const char *category = "FileWriter::onStart";
    m_fileName = destination;
    m_blockSize = blockSize;
    if (m_reader != reader) {
        releaseReader();
        m_reader = reader;
    }
    m_destination->close();
    const QString part = partialName(destination);
    // A stale ".part" (or a link put in its place) is replaced, never written through.
    QFile::remove(part);
    m_destination->setFileName(part);
    if (!m_destination->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        const QString message = QStringLiteral("FileWriter failed to create: %1 (Error %2)")
                                    .arg(QFileInfo(destination).absoluteFilePath())
                                    .arg(int(m_destination->error()));
        Logger::LogError(0, category, message);
        emit fileError(message);
        return;
    }
    m_unfinished = true;
    m_written = 0;
    const qint64 size = m_reader ? m_reader->size() : -1;
    m_total = m_remaining = quint64(size);
    Logger::LogTrace(category, QStringLiteral("Write %1 (%2 bytes)").arg(destination).arg(size));
    if (size == 0) {
        if (finish()) {
            releaseReader();
            emit fileWritten(m_fileName);
        }
        return;
    }
    onWriteBlock();
}

void FileWriter::onWriteBlock()
{
    const char *category = "FileWriter::onWriteBlock";
    const quint64 count = qMin(m_remaining, m_blockSize);
    Logger::LogTrace(category, QStringLiteral("Write %1 bytes %2 remaining").arg(count).arg(m_remaining));
    if (m_cancelled) {
        Logger::LogTrace(category, QStringLiteral("Writing previously cancelled"));
        return;
    }
    const qint64 read = m_reader ? m_reader->read(m_buffer, static_cast<unsigned long>(count)) : -1;
    // A source that ends early (it shrank during the copy) would otherwise loop on empty blocks.
    if (read <= 0) {
        m_destination->close();
        releaseReader();
        emit fileError(QStringLiteral("FileWriter: Error from FileReader"));
        return;
    }
    if (m_destination->write(m_buffer) != m_buffer.size() || !m_destination->flush()) {
        fail(QStringLiteral("FileWriter: %1 (Error: %2)")
                 .arg(QFileInfo(m_fileName).absoluteFilePath())
                 .arg(int(m_destination->error())));
        return;
    }
    m_written += quint64(read);
    m_remaining -= quint64(read);
    if (m_remaining > 0) {
        const quint64 percent = m_written * 100 / m_total;
        Logger::LogTrace(category, QStringLiteral("Percent %1").arg(percent));
        emit blockWritten(int(percent));
        emit writeBlock();
        return;
    }
    if (!finish())
        return;
    releaseReader();
    Logger::LogTrace(category, QStringLiteral("Finished %1").arg(m_fileName));
    emit fileWritten(m_fileName);
}

void FileWriter::cancel()
{
    Logger::LogTrace("FileWriter::cancel", QStringLiteral("Writing cancelled for file %1").arg(QFileInfo(m_fileName).absoluteFilePath()));
    m_cancelled = true;
    disconnect(this, nullptr, this, nullptr);
    m_destination->close();
    releaseReader();
}

void FileWriter::fail(const QString &message)
{
    Logger::LogError(0, "FileWriter::onWriteBlock", message);
    m_destination->close();
    releaseReader();
    emit fileError(message);
}

// Makes the copy durable under its real name: sync, close (both may report a deferred write
// error), rename over the destination.
bool FileWriter::finish()
{
    const QString path = QFileInfo(m_fileName).absoluteFilePath();
    if (::fsync(m_destination->handle()) != 0) {
        const int error = errno;
        fail(QStringLiteral("FileWriter: %1 (Error: %2)").arg(path).arg(error));
        return false;
    }
    m_destination->close();
    if (m_destination->error() != QFileDevice::NoError) {
        fail(QStringLiteral("FileWriter: %1 (Error: %2)").arg(path).arg(int(m_destination->error())));
        return false;
    }
    if (std::rename(QFile::encodeName(partialName(m_fileName)).constData(), QFile::encodeName(m_fileName).constData()) != 0) {
        const int error = errno;
        fail(QStringLiteral("FileWriter: %1 (Error: %2)").arg(path).arg(error));
        return false;
    }
    m_unfinished = false;
    return true;
}

void FileWriter::releaseReader()
{
    delete m_reader;
    m_reader = nullptr;
}
