/*
 * Copies what a reader delivers into a ".part" temporary, block by block, then gives it the real
 * name or holds it for takeUnplaced. The first block is written within start; each block queues
 * the next through the writeBlock signal until m_remaining is 0. The outcome arrives as
 * fileWritten or fileError, while cancel emits neither. The writer owns the reader from start on,
 * and its destructor deletes it at the latest.
 */
#include "FileWriter.h"

#include "IFileReader.h"
#include "Logger.h"
#include "WholeFile.h"

#include <QFileInfo>
#include <cerrno>

FileWriter::FileWriter()
    : QObject(nullptr)
{
    // Queued, so each block runs from the event loop: a direct connection would nest one call per
    // block and leave no gap in which a cancel could arrive.
    connect(this, &FileWriter::writeBlock, this, &FileWriter::onWriteBlock, Qt::QueuedConnection);
}

FileWriter::~FileWriter()
{
    releaseReader();
}

QString FileWriter::partialName(const QString &destination)
{
    return destination + QStringLiteral(".part");
}

void FileWriter::start(const QString &destination, IFileReader *reader, unsigned long blockSize, Placing placing)
{
    const char *category = "FileWriter::onStart";
    m_fileName = destination;
    m_blockSize = blockSize;
    m_placing = placing;
    m_unplaced.reset();
    // Starting again with the same reader must not delete it; a different one takes the place of
    // the old, which is deleted.
    if (m_reader != reader) {
        releaseReader();
        m_reader = reader;
    }
    // A stale ".part" (or a link put in its place) is replaced, never written through.
    m_errorNumber = 0;
    m_part = std::make_unique<WholeFile::Temporary>(partialName(destination));
    if (m_part->error() != QFileDevice::NoError) {
        m_errorNumber = m_part->errorNumber();
        const QString message = QStringLiteral("FileWriter failed to create: %1 (Error %2, %3)")
                                    .arg(QFileInfo(destination).absoluteFilePath())
                                    .arg(int(m_part->error()))
                                    .arg(qt_error_string(m_errorNumber));
        m_part.reset();
        Logger::LogError(0, category, message);
        emit fileError(message);
        return;
    }
    m_written = 0;
    const qint64 size = m_reader ? m_reader->size() : -1;
    // Without a reader the size is -1, the largest value as quint64, so the empty-file branch is
    // passed by and onWriteBlock reports a read error.
    m_total = m_remaining = quint64(size);
    Logger::LogTrace(category, QStringLiteral("Write %1 (%2 bytes)").arg(destination).arg(size));
    // An empty source needs its own path, because onWriteBlock takes a read of 0 bytes for an
    // error.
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
    // With 10000 bytes and a block size of 4096 the blocks are 4096, 4096 and 1808. The first two
    // report 40 and 81 percent; the last leads to fileWritten, not to a report of 100.
    const quint64 count = qMin(m_remaining, m_blockSize);
    Logger::LogTrace(category, QStringLiteral("Write %1 bytes %2 remaining").arg(count).arg(m_remaining));
    if (m_cancelled) {
        Logger::LogTrace(category, QStringLiteral("Writing previously cancelled"));
        return;
    }
    const qint64 read = m_reader ? m_reader->read(m_buffer, static_cast<unsigned long>(count)) : -1;
    // A source that ends early (it shrank during the copy) would otherwise loop on empty blocks.
    if (read <= 0) {
        // The temporary is dropped at once here, whereas a write error goes through fail, which
        // only closes it. m_errorNumber stays 0, which sets a source error apart.
        m_part.reset();
        releaseReader();
        emit fileError(QStringLiteral("FileWriter: Error from FileReader"));
        return;
    }
    if (!m_part || !m_part->append(m_buffer)) {
        m_errorNumber = m_part ? m_part->errorNumber() : EBADF;
        fail(QStringLiteral("FileWriter: %1 (Error: %2, %3)")
                 .arg(QFileInfo(m_fileName).absoluteFilePath())
                 .arg(m_part ? int(m_part->error()) : int(QFileDevice::WriteError))
                 .arg(qt_error_string(m_errorNumber)));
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
    // On failure finish has already emitted fileError and released the reader.
    if (!finish())
        return;
    releaseReader();
    Logger::LogTrace(category, QStringLiteral("Finished %1").arg(m_fileName));
    emit fileWritten(m_fileName);
}

void FileWriter::cancel()
{
    Logger::LogTrace("FileWriter::cancel", QStringLiteral("Writing cancelled for file %1").arg(QFileInfo(m_fileName).absoluteFilePath()));
    // A block already posted to the event loop still arrives after the disconnect below; this flag
    // stops it. The disconnect also removes the constructor's connection, so a cancelled writer
    // cannot be started again.
    m_cancelled = true;
    disconnect(this, nullptr, this, nullptr);
    if (m_part)
        m_part->close();
    releaseReader();
}

void FileWriter::fail(const QString &message)
{
    Logger::LogError(0, "FileWriter::onWriteBlock", message);
    // Kept for the caller, who asks the disk's free room before it goes.
    if (m_part)
        m_part->close();
    releaseReader();
    emit fileError(message);
}

// Makes the copy durable under its real name, through the checks every whole file gets; or, to
// be placed later, only closed (checked) under its ".part" name.
bool FileWriter::finish()
{
    if (m_placing == Placing::Later) {
        if (!m_part->finish(WholeFile::Sync::Later)) {
            m_errorNumber = m_part->errorNumber();
            fail(QStringLiteral("FileWriter: %1 (Error: %2, %3)")
                     .arg(QFileInfo(partialName(m_fileName)).absoluteFilePath())
                     .arg(m_errorNumber)
                     .arg(qt_error_string(m_errorNumber)));
            return false;
        }
        // Held until takeUnplaced fetches it; the next start drops it.
        m_unplaced = std::move(m_part);
        return true;
    }
    const QString name = QFileInfo(m_fileName).fileName();
    if (m_part->place(name, true, WholeFile::Access::AsReplaced) != WholeFile::Outcome::Done) {
        m_errorNumber = m_part->errorNumber();
        fail(QStringLiteral("FileWriter: %1 (Error: %2, %3)")
                 .arg(QFileInfo(m_fileName).absoluteFilePath())
                 .arg(m_errorNumber)
                 .arg(qt_error_string(m_errorNumber)));
        return false;
    }
    m_part.reset();
    return true;
}

std::unique_ptr<WholeFile::Temporary> FileWriter::takeUnplaced()
{
    // Ownership passes to the caller, so a second call returns null, as does one before a copy to
    // be placed later has finished.
    return std::move(m_unplaced);
}

void FileWriter::releaseReader()
{
    delete m_reader;
    // Cleared because cancel, a later start and the destructor may each come here again, and
    // deleting null does nothing.
    m_reader = nullptr;
}
