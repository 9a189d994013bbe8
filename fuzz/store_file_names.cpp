// The names of the files in a watch folder of the pending-uploads store, as reload reads them
// (<fileId>-<timeSecs>-<attempts>, any other name passed by): a reload enters each file once,
// a failed upload renames the file a record came from to the record's new name, and a
// removal removes it, so that no file entered comes back in the next run.
// Slower than a parser alone: every input makes its files, and the store reads, renames and
// removes each and syncs the folder after each change, with three reloads of the folder.
#include "FitnessDeviceInfo.h"
#include "FuzzFile.h"
#include "PendingUploadsStore.h"
#include "Preferences.h"
#include "RetryUtils.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kMuid = QStringLiteral("W1");

void fail(const char *what, const QString &name)
{
    std::fprintf(stderr, "%s: %s\n", what, name.toUtf8().constData());
    std::abort();
}

// The file of a record's name, when it holds the record's bytes; null otherwise.
QByteArray onDisk(PendingUploadsStore &store, PendingUploadsStore::Key key, QString *name)
{
    PendingUploadsStore::File record;
    if (!store.getFile(key, record))
        return QByteArray();
    *name = PendingUploadsStore::makeFileName(record.fileId, long(record.timeSecs), record.attempts);
    QFile file(store.getFilePath(kMuid, *name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.readAll();
    return bytes == record.bytes ? bytes : QByteArray();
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
    const QString folder = root.filePath(kMuid);
    static const bool described = RetryUtils::saveFitnessDeviceInfo(folder + QStringLiteral("/deviceinfo.dat"), FitnessDeviceInfo(L"W1"))
        && RetryUtils::savePreferences(folder + QStringLiteral("/preferences.dat"), Preferences(kMuid));
    if (!described)
        fail("the watch folder cannot be described", folder);
    // Every name of the input before goes, those that are no UTF-8 too: left, they would pile
    // up from input to input.
    root.emptySubfolder(kMuid, { "deviceinfo.dat", "preferences.dat" });

    // Names as the folder may hold them, any bytes but "/" and NUL; each file holds its name.
    const QByteArray encodedFolder = QFile::encodeName(folder);
    int made = 0;
    for (const QByteArray &name : QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\n')) {
        if (name.isEmpty() || name.size() > 200 || name.contains('/') || name.contains('\0') || name == "." || name == ".."
            || name == "deviceinfo.dat" || name == "preferences.dat" || made == 6)
            continue;
        const int fd = ::open((encodedFolder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        const bool written = ::write(fd, name.constData(), size_t(name.size())) == name.size();
        ::close(fd);
        made += written ? 1 : 0;
    }

    PendingUploadsStore store(root.path());
    store.reload(kMuid);
    const QList<PendingUploadsStore::Key> keys = store.getKeys();
    store.reload(kMuid);
    if (store.getKeys() != keys)
        fail("a second reload entered a file again", QString::number(store.getKeys().size()));
    for (const PendingUploadsStore::Key key : keys) {
        QString name;
        if (!store.fileUploadFailed(key) || onDisk(store, key, &name).isNull())
            fail("a failed upload did not rename its file", name);
        if (!store.removeFile(key))
            fail("a removal failed", name);
        if (QFile::exists(store.getFilePath(kMuid, name)))
            fail("a removal left the file", name);
    }
    PendingUploadsStore fresh(root.path());
    fresh.reload(kMuid);
    if (!fresh.getKeys().isEmpty())
        fail("a removed file came back", QString::number(fresh.getKeys().size()));
    return 0;
}
