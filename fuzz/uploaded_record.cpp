// A watch's record of uploaded files as the store reads it back, whatever the disk holds: the
// store answers without failing, a file noted after it is known to the next run, and the
// record it leaves holds only whole lines, no more than it keeps.
// Slower than a parser alone: the store writes its file and record through flushed
// temporaries and syncs the folder, as it does on the user's disk.
#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "PendingUploadsStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>


namespace {

const QString kMuid = QStringLiteral("W1");

bool isSoundLine(const QByteArray &line)
{
    const int space = line.indexOf(' ');
    if (space < 3 || space > 10 || !line.startsWith("0x") || line.size() != space + 65)
        return false;
    for (int i = 2; i < line.size(); ++i) {
        const char c = line.at(i);
        if (i != space && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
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
    const QString record = folder + QStringLiteral("/.uploaded");
    if (!writeFuzzInput(record, data, size))
        fuzzFail("the input cannot be written");

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    // An id and bytes taken from the input, as a line of it may name them.
    const QString probeId = QStringLiteral("0x00b1") + QString::fromLatin1(input.left(4).toHex()).left(4).rightJustified(4, '0');
    {
        PendingUploadsStore store(root.path());
        store.wasUploaded(kMuid, probeId, input);
        store.wasUploaded(kMuid, QString::fromLatin1(input.left(12)), input);
        const PendingUploadsStore::Key key = store.addFile(PendingUploadsStore::File(kMuid, "0x00b10001", "noted steps"));
        if (key == 0 || !store.removeUploaded(key))
            fuzzFail("a stored file could not be taken out");
        if (!store.wasUploaded(kMuid, "0x00b10001", "noted steps"))
            fuzzFail("a noted file is unknown in its run");
    }
    const PendingUploadsStore next(root.path());
    if (!next.wasUploaded(kMuid, "0x00b10001", "noted steps"))
        fuzzFail("a noted file is unknown to the next run");

    QFile left(record);
    if (!left.open(QIODevice::ReadOnly))
        fuzzFail("the record is gone");
    const QByteArray text = left.readAll();
    if (!text.endsWith('\n'))
        fuzzFail("the record ends inside a line", text.right(80));
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    if (lines.size() > 2 * 1024)
        fuzzFail("the record holds more lines than it keeps", QByteArray::number(lines.size()));
    for (const QByteArray &line : lines) {
        if (!isSoundLine(line))
            fuzzFail("the record holds a line of its own that is not an entry", line.left(80));
    }
    return 0;
}
