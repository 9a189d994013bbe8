#pragma once

#include "music_export.h"

#include <QByteArray>
#include <QObject>
#include <memory>

class IFileReader;
namespace WholeFile {
class Temporary;
}

// Copies one track from a reader in blocks, one block per turn of the event loop of the thread
// it lives on, so that a cancel or a progress report fits between two blocks. The data goes to
// "<destination>.part", which is synced, checked and renamed over the destination after the last
// block, as every whole file is: an unplug, a crash or a full disk never leaves a torn track
// under its real name. Or, placed later, it stays closed under its ".part" name for the caller,
// who syncs the disk once for many tracks before it names them.
class MUSIC_EXPORT FileWriter : public QObject
{
    Q_OBJECT

public:
    FileWriter();
    // Deletes the reader and the ".part" file of an unfinished copy.
    ~FileWriter() override;

    enum class Placing { Now, Later };
    // Takes the reader; copies the first block (or the whole of an empty source) at once.
    void start(const QString &destination, IFileReader *reader, unsigned long blockSize, Placing placing = Placing::Now);
    // After fileWritten of a copy placed later: its ".part" file, written and closed, not synced,
    // for the caller to place under the destination's name. Dropped unplaced, it is removed.
    std::unique_ptr<WholeFile::Temporary> takeUnplaced();
    // Stops at once and reports nothing; the ".part" file stays for the caller.
    void cancel();

    static QString partialName(const QString &destination);
    // The errno of the last copy's failure at the destination; 0 when it failed at its source.
    int errorNumber() const { return m_errorNumber; }

signals:
    void blockWritten(int per);
    void fileWritten(QString file);
    void fileError(QString errStr);
    void writeBlock();

public slots:
    void onWriteBlock();

private:
    void fail(const QString &message);
    bool finish();
    void releaseReader();

    // The ".part" file of the copy under way; dropped unplaced, it is removed.
    std::unique_ptr<WholeFile::Temporary> m_part;
    std::unique_ptr<WholeFile::Temporary> m_unplaced;
    Placing m_placing = Placing::Now;
    IFileReader *m_reader = nullptr;
    QByteArray m_buffer;
    quint64 m_blockSize = 0;
    quint64 m_written = 0;
    quint64 m_remaining = 0;
    quint64 m_total = 0;
    bool m_cancelled = false;
    int m_errorNumber = 0;
    QString m_fileName;
};
