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

} // namespace

ExportStem::~ExportStem()
{
    release();
}

bool ExportStem::claim(const QString &base, const QByteArray *copy, int *error)
{
    release();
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
        if (std::any_of(names.cbegin(), names.cend(),
                [&name](const QString &entry) { return ExportHelper::isOfStem(entry, name); }))
            continue;
        if (!copy) {
            hold(stem);
            return true;
        }
        bool taken = false;
        if (RawCopy::write(copyPath, *copy, false, &failure, &taken) || (taken && holds(copyPath, *copy))) {
            hold(stem);
            return true;
        }
        if (!taken)
            break;
    }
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
