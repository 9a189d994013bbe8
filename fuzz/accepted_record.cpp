// A watch's record of uploads the service took in, as the store reads it back whatever the
// disk holds: the store answers without failing, an acceptance noted after it is known to the
// next run and one taken back is not, and the record it leaves holds only whole lines of its
// own form, no more stale ones than it allows, and no entry of a file the store does not hold.
// Slower than a parser alone: the store writes every file and record through a flushed
// temporary and syncs the folder, some thirty files opened and twenty flushes an input.
#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "PendingUploadsStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QUrl>


namespace {

const QString kMuid = QStringLiteral("W1");

bool isLowerHex(const QByteArray &text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return !text.isEmpty();
}

// "<fileId> <sha256>", or that and a percent-encoded activity id, and then the size of its send
// when more than one.
bool isSoundLine(const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() < 2 || words.size() > 4)
        return false;
    const QByteArray &id = words.at(0);
    if (!id.startsWith("0x") || id.size() < 3 || id.size() > 10 || !isLowerHex(id.mid(2)))
        return false;
    if (words.at(1).size() != 64 || !isLowerHex(words.at(1)))
        return false;
    if (words.size() == 2)
        return true;
    const QByteArray &activity = words.at(2);
    if (activity.isEmpty() || activity.size() > 256
        || QUrl::toPercentEncoding(QString::fromUtf8(QByteArray::fromPercentEncoding(activity))) != activity)
        return false;
    if (words.size() == 3)
        return true;
    bool ok = false;
    const int size = words.at(3).mid(5).toInt(&ok);
    return words.at(3).startsWith("send=") && ok && size >= 2 && size <= 16384
        && "send=" + QByteArray::number(size) == words.at(3);
}

QByteArray keyOf(const char *fileId, const QByteArray &bytes)
{
    return QByteArray(fileId) + ' ' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFolder root;
    const QString folder = root.emptySubfolder(kMuid);
    const QString record = folder + QStringLiteral("/.accepted");
    if (!writeFuzzInput(record, data, size))
        fuzzFail("the input cannot be written");

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    // An id and an activity taken from the input, as a line of it may name them.
    const QString probeId = QStringLiteral("0x00b1") + QString::fromLatin1(input.left(2).toHex()).rightJustified(4, '0');
    {
        PendingUploadsStore store(root.path());
        const PendingUploadsStore::Key probe = store.addFile(PendingUploadsStore::File(kMuid, probeId, input.left(64) + "x"));
        store.acceptedActivity(probe);
        store.noteAccepted(probe, QString::fromUtf8(input.mid(2, 40)));
        store.forgetAccepted(probe);
        const PendingUploadsStore::Key kept = store.addFile(PendingUploadsStore::File(kMuid, "0x00910001", "waiting workout"));
        const PendingUploadsStore::Key gone = store.addFile(PendingUploadsStore::File(kMuid, "0x00910002", "finished workout"));
        if (kept == 0 || gone == 0)
            fuzzFail("a file could not be stored");
        if (!store.noteAccepted(kept, "act 1/é") || !store.noteAccepted(gone, "act-2"))
            fuzzFail("an acceptance could not be noted");
        if (store.acceptedActivity(kept) != QStringLiteral("act 1/é"))
            fuzzFail("a noted acceptance is unknown in its run");
        if (!store.removeUploaded(gone))
            fuzzFail("a stored file could not be taken out");
    }
    {
        PendingUploadsStore next(root.path());
        if (next.acceptedActivity(next.addFile(PendingUploadsStore::File(kMuid, "0x00910001", "waiting workout")))
            != QStringLiteral("act 1/é"))
            fuzzFail("a noted acceptance is unknown to the next run");
        if (!next.acceptedActivity(next.addFile(PendingUploadsStore::File(kMuid, "0x00910002", "finished workout"))).isEmpty())
            fuzzFail("an acceptance of a file gone from the store is known to the next run");
    }

    QFile left(record);
    if (!left.open(QIODevice::ReadOnly))
        fuzzFail("the record is gone");
    const QByteArray text = left.readAll();
    if (!text.isEmpty() && !text.endsWith('\n'))
        fuzzFail("the record ends inside a line", text.right(80));
    const QList<QByteArray> lines = text.isEmpty() ? QList<QByteArray>() : text.left(text.size() - 1).split('\n');
    if (lines.size() > 2 * 16384 + 64)
        fuzzFail("the record holds more lines than it allows", QByteArray::number(lines.size()));
    // What the input held named no stored file when it was read; the one entry left is the
    // waiting file's.
    const QByteArray waiting = keyOf("0x00910001", "waiting workout");
    for (const QByteArray &line : lines) {
        if (!isSoundLine(line))
            fuzzFail("the record holds a line of its own that is not an entry", line.left(80));
        if (line.count(' ') >= 2 && !line.startsWith(waiting + ' '))
            fuzzFail("the record keeps an entry of a file that is not the waiting one", line.left(80));
    }
    return 0;
}
