#include "ExportStem.h"

#include "ExportHelper.h"
#include "RawCopy.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace {

// Beyond this many exports of one type in one second the folder is taken as hostile.
constexpr int kNameTries = 100;

// Stems of the exports alive in this process; only the main thread claims and releases.
QSet<QString> &heldStems()
{
    static QSet<QString> held;
    return held;
}

bool holds(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size())
        return false;
    return file.readAll() == bytes;
}

// What a failed try of these bytes leaves under a name: at most the beginning of the copy (a
// program before whole writes left it so), and its other files without a byte. Nothing there
// tells of another activity, so the name is the try's own.
bool leftByATry(const QString &folder, const QStringList &entries, const QByteArray &bytes)
{
    for (const QString &entry : entries) {
        const QFileInfo info(folder + QLatin1Char('/') + entry);
        if (info.isSymLink() || !info.isFile())
            return false;
        if (info.size() == 0)
            continue;
        if (!entry.endsWith(QLatin1String(".mkbin"), Qt::CaseInsensitive) || info.size() >= bytes.size())
            return false;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes.left(int(info.size())))
            return false;
    }
    return true;
}

} // namespace

ExportStem::~ExportStem()
{
    release();
}

bool ExportStem::claim(const QString &base, const QByteArray *copy, int *error)
{
    release();
    mNamesTaken = false;
    mFailedStem.clear();
    const QFileInfo info(base);
    const QString folder = info.path();
    // Every kind of entry: a folder or a dangling link of an export's name is as taken.
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int failure = int(QFileDevice::RenameError);
    for (int n = 1; n <= kNameTries; ++n) {
        const QString name = ExportHelper::numberedStem(info.fileName(), n);
        const QString stem = folder + QLatin1Char('/') + name;
        if (heldStems().contains(stem))
            continue;
        const QString copyPath = stem + QStringLiteral(".mkbin");
        // The same activity exported before: its files are this export's.
        if (copy && names.contains(name + QStringLiteral(".mkbin")) && holds(copyPath, *copy)) {
            hold(stem);
            return true;
        }
        QStringList own;
        std::copy_if(names.cbegin(), names.cend(), std::back_inserter(own),
            [&name](const QString &entry) { return ExportHelper::isOfStem(entry, name); });
        const bool leftovers = copy && !own.isEmpty() && leftByATry(folder, own, *copy);
        if (!own.isEmpty() && !leftovers)
            continue;
        if (!copy) {
            hold(stem);
            return true;
        }
        bool taken = false;
        if (RawCopy::write(copyPath, *copy, leftovers, &failure, &taken) || (taken && holds(copyPath, *copy))) {
            hold(stem);
            // The try's empty files would stand beside the whole ones as if they were exports.
            for (const QString &entry : qAsConst(own)) {
                const QString path = folder + QLatin1Char('/') + entry;
                if (path != copyPath && QFileInfo(path).size() == 0)
                    QFile::remove(path);
            }
            return true;
        }
        if (!taken) {
            mFailedStem = stem;
            if (error)
                *error = failure;
            return false;
        }
    }
    mNamesTaken = true;
    if (error)
        *error = failure;
    return false;
}

void ExportStem::hold(const QString &stem)
{
    mStem = stem;
    heldStems().insert(stem);
}

void ExportStem::release()
{
    if (mStem.isEmpty())
        return;
    heldStems().remove(mStem);
    mStem.clear();
}
