/*
 * Gives tests small helpers for files and processes, and lays out the user data and watch folders
 * for a program run. The helpers that lay out folders go through writeFile(), which makes missing
 * folders, and they pass its result up, so false means that the set may be incomplete.
 */
#include "ProgramFiles.h"

#include "Preferences.h"
#include "SystemConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

namespace TestSupport {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as failure. Empty data compares 0 with 0 and leaves an empty file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file and an empty one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray randomBytes(int size, unsigned seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each run and
    // platform.
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random() & 0xFF);
    return bytes;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 residentKb(qint64 pid)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        // "VmRSS: 1234 kB" gives 1234. A process that is gone has no status file, and the result
        // is 0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The program picks Qt Quick's software renderer itself; a choice of the environment
    // would hide whether it does.
    environment.remove("QT_QUICK_BACKEND");
    environment.remove("QMLSCENE_DEVICE");
    return environment;
}

bool writeUserData(const QString &appData, const QByteArray &prefs)
{
    return writeFile(appData + "/prefs.ini", prefs) && writeFile(appData + "/LegalTermsFile1", QByteArray());
}

bool writeWatch(const QString &watches, const QString &muid, const QByteArray &devinfo,
    const QList<QPair<QString, QByteArray>> &files)
{
    const QString dir = watches + "/" + muid;
    bool ok = writeFile(dir + "/autostart", QByteArray()) && writeFile(dir + "/devinfo", devinfo);
    // After the first failure the remaining files are skipped.
    for (const auto &file : files)
        ok = ok && writeFile(dir + "/" + file.first, file.second);
    return ok;
}

QByteArray watchPreferences(const QString &muid, const QString &token, const QString &secret,
    const QString &configUrl, const QString &watchName)
{
    QTemporaryDir keyHolder;
    if (!keyHolder.isValid()
        || !writeFile(keyHolder.filePath("prefs.ini"), QByteArray("[App]\nPreferencesTokenKey=") + kShippedTokenKey + "\n"))
        return QByteArray();
    // Set before Preferences is made and reset after Serialize(), so all its steps run with the
    // key file written above. The early return comes before this switch and has nothing to reset.
    SystemConfig::SetTestPath(keyHolder.path());
    Preferences preferences(muid);
    if (!configUrl.isEmpty())
        preferences.setConfigUrl(configUrl);
    if (!watchName.isEmpty())
        preferences.SetWatchName(watchName);
    preferences.SaveKivaloTokens(token, secret);
    QByteArray bytes;
    const bool ok = preferences.Serialize(bytes);
    SystemConfig::SetTestPath(QString());
    return ok ? bytes : QByteArray();
}

} // namespace TestSupport
