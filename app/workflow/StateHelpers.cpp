/*
 * Serves the workflow states with shared setup and with the sentences shown or logged when
 * something fails. The larger part deals with files that could not be written. First a cause and a
 * place are found, from the disk itself or from what the upload already reported, and put in a
 * NotWritten value; then separate functions turn that value into advice for files left on the
 * device, files sent but not kept, or settings. All of them share reasonOf for the first half of
 * the sentence. Paths carry invisible direction marks for display, which the log text drops again.
 */
#include "StateHelpers.h"

#include "ConfigService.h"
#include "ExportHelper.h"
#include "FitnessDeviceInfo.h"
#include "ISettings.h"
#include "ISettingsFactory.h"
#include "Locales.h"
#include "Logger.h"
#include "NetworkProxyFactoryOrvane.h"
#include "SessionError.h"
#include "SettingsHandler.h"
#include "SystemConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include <cstdlib>
#include <sys/statvfs.h>
#include <unistd.h>

void Util::detail::logNullPointer(const QString &name, const char *message)
{
    // The temporary byte array lives until the call returns, so the pointer into it stays valid
    // for the logger.
    Logger::LogError(0, name.toLatin1().constData(), QString::fromLatin1(message));
}

// The return value tells the caller whether to act: false for a minor error, which is only logged,
// true for any other.
bool StateHelpers::logOtherSessionError(const char *category, const SessionError &error)
{
    const QString text = error.toString();
    if (error.isMinor()) {
        Logger::LogInformation(category, QStringLiteral("Ignore error: %1").arg(text));
        return false;
    }
    Logger::LogInformation(category, QStringLiteral("Session error: %1").arg(text));
    return true;
}

// Gives back two things: the handler, and through `settings` the settings object it works on,
// which replaces whatever the caller's pointer held.
QSharedPointer<SettingsHandler> StateHelpers::settingsHandlerFor(const FitnessDeviceInfo &device,
    const QSharedPointer<IFilteredSessionManager> &session, QSharedPointer<ISettings> &settings)
{
    settings = QSharedPointer<ISettings>(ISettingsFactory::create(device));
    // Deletion is left to the event loop, so the last pointer may be dropped while the handler is
    // still emitting a signal.
    return QSharedPointer<SettingsHandler>(new SettingsHandler(settings, session), &QObject::deleteLater);
}

QSharedPointer<ConfigService> StateHelpers::startConfigService(const QSharedPointer<ProcessConfigServiceReply> &reply,
    const QString &url, const QWeakPointer<FitnessDeviceInfo const> &deviceInfo)
{
    // Without device information the fetch still runs, so the caller hears one of the five
    // outcomes instead of waiting for ever.
    QSharedPointer<FitnessDeviceInfo const> device = deviceInfo.toStrongRef();
    // An empty device information stands in, because the parameters below dereference the pointer.
    if (!Util::assertNotNull(QStringLiteral("getConfigService"), deviceInfo))
        device.reset(new FitnessDeviceInfo);
    const ConfigService::Params params(SystemConfig::ApplicationVersion(), *device, Locales::instance().getLocale(),
        ConfigService::getEphemerisDays());
    QSharedPointer<ConfigService> service(
        new ConfigService(params, new NetworkProxyFactoryOrvane()), &QObject::deleteLater);
    // Connected before the fetch starts, so an early reply is not missed. Without a reply object
    // the fetch runs all the same.
    if (reply) {
        QObject::connect(service.data(), &ConfigService::configServiceReply, reply.data(),
            &ProcessConfigServiceReply::onConfigServiceReply);
    }
    service->getConfiguration(url);
    // The caller has to keep this pointer: when the last copy goes, the service is scheduled for
    // deletion, even with the fetch under way.
    return service;
}

QString StateHelpers::settingsNotSynced(const ISettings *settings)
{
    // Only settings that are present and not writable get the first text; a null pointer gets the
    // general one.
    if (settings && !settings->isWritable())
        return QStringLiteral("your watch keeps its settings in a form this application cannot read, so they "
                              "were left as they are");
    return QStringLiteral("your watch did not take the changed settings");
}

// Returns an empty string when the same problem is already in `shown`, and otherwise records it
// there. The comparison is by the full text, so the two different problems can each appear once.
// Without a list nothing is remembered and the problem is returned at each call.
QString StateHelpers::settingsProblemToShow(
    const QSharedPointer<QStringList> &shown, const ISettings *settings, const char *category)
{
    const QString problem = settingsNotSynced(settings);
    if (shown && shown->contains(problem)) {
        Logger::LogInformation(category, QStringLiteral("Shown before in this visit => go on"));
        return QString();
    }
    if (shown)
        shown->append(problem);
    return problem;
}

QString StateHelpers::markedPath(const QString &path)
{
    // U+2068 and U+2069 are Unicode's first strong isolate and its closing mark. They keep a path
    // with right-to-left letters from reordering the sentence around it.
    return QChar(0x2068) + QDir::toNativeSeparators(path) + QChar(0x2069);
}

namespace {

// The reason itself, of one activity or of several.
QString reasonOf(const StateHelpers::NotWritten &why, bool one)
{
    using W = StateHelpers::NotWritten;
    const QString place = StateHelpers::markedPath(why.place);
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a cause added later. Causes that break out of the switch get the general text at the
    // end.
    switch (why.cause) {
    case W::FileInTheWay:
        return QStringLiteral("a file stands where the folder %1 should be").arg(place);
    case W::DeviceNameTooLong:
        return QStringLiteral("your device's name is too long to name its folder on the disk that holds %1").arg(place);
    case W::DeviceRenamed:
        return QStringLiteral("your device's name was too long to name its folder on the disk that holds %1").arg(place);
    case W::NameTooLong:
        return (one ? QStringLiteral("its file name is longer than the disk that holds %1 allows")
                    : QStringLiteral("their file names are longer than the disk that holds %1 allows"))
            .arg(place);
    case W::Refused:
        return QStringLiteral("the folder %1 cannot be written to").arg(place);
    case W::Full:
        return QStringLiteral("the disk that holds %1 is full").arg(place);
    case W::NamesTaken:
        return QStringLiteral("the folder %1 already holds as many activities of that type and start time as it can")
            .arg(place);
    // The only cause here whose text leaves out the place, since the disk had no part in it.
    case W::NotHandedOver:
        return one ? QStringLiteral("your device did not hand it over") : QStringLiteral("your device did not hand them over");
    case W::LinkNameTooLong:
        return (one ? QStringLiteral("its link could not be saved beside it: the link's name is longer than the disk that "
                                     "holds %1 allows")
                    : QStringLiteral("their links could not be saved beside them: the links' names are longer than the "
                                     "disk that holds %1 allows"))
            .arg(place);
    case W::ExportNameTooLong:
        return (one ? QStringLiteral("its exported file could not be saved beside it: that file's name is longer than the "
                                     "disk that holds %1 allows")
                    : QStringLiteral("their exported files could not be saved beside them: those files' names are longer "
                                     "than the disk that holds %1 allows"))
            .arg(place);
    case W::Unknown:
    case W::None:
        break;
    }
    return QStringLiteral("the folder %1 could not be written to").arg(place);
}

// The path itself, or its nearest level that is there.
QString existingLevel(const QString &path)
{
    QString level = QDir::cleanPath(path);
    QFileInfo info(level);
    // With only /a present, /a/b/c is tried first, then /a/b, then /a, which is returned.
    while (!info.exists()) {
        const QString up = info.path();
        // The root is its own parent; stopping there keeps the loop from running for ever.
        if (up == level)
            break;
        level = up;
        info = QFileInfo(level);
    }
    return level;
}

} // namespace

// Looks for the cause after the write has failed, by examining the disk as it is now. The checks
// run from the most specific to the most general: a file in the way, a name too long, a read-only
// disk, no bytes, no file entries, and last a trial file. `size` is the number of bytes the write
// needed, and an empty `fileName` means only the folder is in question.
StateHelpers::NotWritten StateHelpers::whyNotWrittenOf(const QString &folder, qint64 size, const QString &fileName)
{
    // Less than this free beside a failed write: the disk is as good as full.
    constexpr qint64 kFullMargin = 1024 * 1024;
    // The folder may not exist yet, and the system calls below need a path that does, so they ask
    // about its nearest existing level.
    const QString level = existingLevel(folder);
    const QFileInfo info(level);
    if (info.exists() && !info.isDir())
        return { NotWritten::FileInTheWay, level };
    // The folders still to be made and the file: each name within what the disk allows.
    const QString target = QDir::cleanPath(fileName.isEmpty() ? folder : folder + QLatin1Char('/') + fileName);
    // The limit counts bytes of the encoded name, not letters: under a limit of 255, a name of 200
    // letters that take two bytes each in UTF-8 needs 400 and is too long. A negative answer means
    // no limit or no answer, and the check is skipped.
    const long nameMax = ::pathconf(QFile::encodeName(level).constData(), _PC_NAME_MAX);
    if (nameMax > 0 && target.size() > level.size()) {
        // The folder right below the export folder is named after the device, whether the
        // file goes into it or further down.
        const QString exports = QDir::cleanPath(ExportHelper::getBaseDir());
        QString path = level;
        // Only the missing part is checked. For level /a and target /a/b/c/f, the text after /a/
        // is split into b, c and f.
        for (const QString &name : target.mid(level.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            // Compared before the name is appended: `path` is still the parent at this point.
            const bool deviceFolder = path == exports;
            path += QLatin1Char('/') + name;
            if (QFile::encodeName(name).size() <= nameMax)
                continue;
            // A name directly below the export folder may also be the file itself. It is the
            // device's folder only if more follows it or no file name was given; otherwise the
            // file name is what is too long.
            if (deviceFolder && (path != target || fileName.isEmpty()))
                return { NotWritten::DeviceNameTooLong, level };
            return { NotWritten::NameTooLong, level };
        }
    }
    const NotWritten refused { NotWritten::Refused, level };
    const QStorageInfo storage(level);
    // Asked before the free space, since making room would not help on a read-only disk.
    if (storage.isValid() && storage.isReadOnly())
        return refused;
    // For a file of 500,000 bytes, anything under 1,548,576 free bytes counts as full.
    if (storage.isValid() && storage.bytesAvailable() < size + kFullMargin)
        return { NotWritten::Full, level };
    // A disk whose every file entry is taken is full too, with room left for bytes.
    struct statvfs disk {};
    const QByteArray levelName = QFile::encodeName(level);
    // Some file systems report 0 entries in total because they have no fixed number; the test on
    // f_files keeps those from looking full.
    if (::statvfs(levelName.constData(), &disk) == 0 && disk.f_files > 0 && disk.f_favail == 0)
        return { NotWritten::Full, level };
    // mkstemp writes the chosen name over the six X characters, so this needs its own writable
    // buffer; the same buffer then names the file to remove.
    QByteArray probe = levelName + "/.probe-XXXXXX";
    const int made = ::mkstemp(probe.data());
    // errno is read at once, before another call can change it. No space or an exhausted quota
    // means full; any other failure means the folder refuses files.
    if (made < 0)
        return errno == ENOSPC || errno == EDQUOT ? NotWritten { NotWritten::Full, level } : refused;
    ::close(made);
    ::unlink(probe.constData());
    // The trial file could be made, so nothing found now explains the failure. The place is the
    // folder asked for, not its existing level.
    return { NotWritten::Unknown, folder };
}

// Rewrites a reason after the device got the name `name`. Only a device name that was too long can
// change; other causes come back as they are.
StateHelpers::NotWritten StateHelpers::renamedTo(const NotWritten &why, const QString &name)
{
    if (why.cause != NotWritten::DeviceNameTooLong)
        return why;
    // The device's folder is named after it, on the disk of the place the reason names.
    const QString folder = ExportHelper::safePathComponent(name);
    const long nameMax = ::pathconf(QFile::encodeName(existingLevel(why.place)).constData(), _PC_NAME_MAX);
    // The new name must pass the same byte limit. With a limit of 255, a folder name of 20 bytes
    // gives DeviceRenamed, while one of 300 keeps the old reason and its advice to shorten the
    // name.
    if (folder.isEmpty() || (nameMax > 0 && QFile::encodeName(folder).size() > nameMax))
        return why;
    return { NotWritten::DeviceRenamed, why.place };
}

// Prefers what the upload recorded over a look at the disk: taken names first, then names too
// long, and only without either of these is the disk examined.
StateHelpers::NotWritten StateHelpers::whyNotKeptOf(const UploadResultParser::NotKept &kept)
{
    using Part = UploadResultParser::NotKept::Part;
    const QFileInfo file(kept.path);
    if (kept.namesTaken)
        return { NotWritten::NamesTaken, file.path() };
    // The workout itself was kept and only a companion file failed, so the text must not say the
    // workout is missing. A failed link gets its own cause; what remains is the exported file.
    if (kept.nameTooLong && kept.copyKept && kept.part != Part::Copy)
        return { kept.part == Part::Link ? NotWritten::LinkNameTooLong : NotWritten::ExportNameTooLong, file.path() };
    // A folder not made is none the disk holds: the one it would be made in is.
    if (kept.nameTooLong)
        return { NotWritten::NameTooLong, existingLevel(file.path()) };
    NotWritten why = whyNotWrittenOf(file.path(), kept.bytes, file.fileName());
    // The store keeps the workout for a try: nothing may say that none can keep it.
    if (why.final())
        why = { NotWritten::Unknown, file.path() };
    return why;
}

// Joins the reason to what the user can do. A full disk and a count of 1 give "the disk that holds
// ... is full; make room on it, and it is kept when you plug your device in again". Any count
// other than 1, 0 included, takes the plural.
QString StateHelpers::leftOnDevice(const NotWritten &why, int count)
{
    const bool one = count == 1;
    // The next plug-in reads them again: what the user mends first, if anything.
    const QString kept = one ? QStringLiteral("it is kept when you plug your device in again")
                             : QStringLiteral("they are kept when you plug your device in again");
    const QString reason = reasonOf(why, one);
    switch (why.cause) {
    case NotWritten::Full:
        return reason + QStringLiteral("; make room on it, and ") + kept;
    case NotWritten::Refused:
        return reason + QStringLiteral("; make it writable, and ") + kept;
    case NotWritten::FileInTheWay:
        return reason + QStringLiteral("; move that file away, and ") + kept;
    case NotWritten::NamesTaken:
        return reason + QStringLiteral("; once some of them are moved away, ") + kept;
    case NotWritten::DeviceNameTooLong:
        return reason + QStringLiteral("; give your device a shorter name in Settings, and ") + kept;
    case NotWritten::DeviceRenamed:
        // The renaming is already done, so no further step is asked for.
        return reason + QStringLiteral("; ") + kept;
    case NotWritten::NameTooLong:
        // No advice follows, because plugging in again meets the same name and the same limit.
        return reason;
    case NotWritten::NotHandedOver:
        return reason
            + (one ? QStringLiteral("; it is read again when you plug your device in again")
                   : QStringLiteral("; they are read again when you plug your device in again"));
    // These share the general ending below, which promises another try but no success.
    case NotWritten::LinkNameTooLong:
    case NotWritten::ExportNameTooLong:
    case NotWritten::Unknown:
    case NotWritten::None:
        break;
    }
    return reason
        + (one ? QStringLiteral("; it is tried again when you plug your device in again")
               : QStringLiteral("; they are tried again when you plug your device in again"));
}

// The counterpart of leftOnDevice for activities that were already uploaded: the remedy is the
// retry in Settings, not plugging in again. The two switches cover the same causes, so a new cause
// needs a decision in both.
QString StateHelpers::sentNotKept(const NotWritten &why, int count)
{
    const bool one = count == 1;
    // What lets Settings' Try again keep them; a name the disk cannot take never will be.
    const QString keeps = one ? QStringLiteral("Try again in Settings keeps it") : QStringLiteral("Try again in Settings keeps them");
    const QString reason = reasonOf(why, one);
    switch (why.cause) {
    case NotWritten::Full:
        return reason + QStringLiteral("; make room on it, then ") + keeps;
    case NotWritten::Refused:
        return reason + QStringLiteral("; once it can be, ") + keeps;
    case NotWritten::FileInTheWay:
        return reason + QStringLiteral("; once that file is moved away, ") + keeps;
    case NotWritten::NamesTaken:
        return reason + QStringLiteral("; once some of them are moved away, ") + keeps;
    case NotWritten::DeviceNameTooLong:
        return reason + QStringLiteral("; give your device a shorter name in Settings, then Try again there keeps ")
            + (one ? QStringLiteral("it") : QStringLiteral("them"));
    case NotWritten::DeviceRenamed:
        return reason + QStringLiteral("; ") + keeps;
    case NotWritten::NameTooLong:
        return reason + (one ? QStringLiteral(", so it stays on Marlek Sports only") : QStringLiteral(", so they stay on Marlek Sports only"));
    // The activity itself is saved here, so the reason stands alone and no retry is offered.
    case NotWritten::LinkNameTooLong:
    case NotWritten::ExportNameTooLong:
        return reason;
    case NotWritten::NotHandedOver:
    case NotWritten::Unknown:
    case NotWritten::None:
        break;
    }
    return reason + QStringLiteral("; Try again in Settings tries once more");
}

// Builds the log line from the user's sentence: what happened, then the path if there is one, then
// the reason in brackets. For 3 workouts with LinkNameTooLong it starts "3 workouts sent and kept,
// but not their links".
QString StateHelpers::notKeptLogged(const NotWritten &why, int count, const QString &path)
{
    const bool one = count == 1;
    // The marks only serve display; in a log they would be hidden characters that spoil searching
    // for a path.
    const QString reason = unmarked(sentNotKept(why, count));
    const bool copyKept = why.cause == NotWritten::LinkNameTooLong || why.cause == NotWritten::ExportNameTooLong;
    const bool link = why.cause == NotWritten::LinkNameTooLong;
    QString what;
    if (copyKept && one)
        what = link ? QStringLiteral("Sent and kept, but not its link") : QStringLiteral("Sent and kept, but not its export");
    else if (copyKept)
        what = QStringLiteral("%1 workouts sent and kept, but not their %2").arg(count).arg(link ? "links" : "exports");
    else if (one)
        what = QStringLiteral("Sent but not kept");
    else
        what = QStringLiteral("%1 workouts sent but not kept").arg(count);
    // The texts are passed in one arg call, which fills the places in a single pass, so a percent
    // sign and digit within the path or reason are not taken for a place.
    return path.isEmpty() ? QStringLiteral("%1 (%2)").arg(what, reason) : QStringLiteral("%1: %2 (%3)").arg(what, path, reason);
}

// `again` is placed in the middle or at the end of a sentence, so it has to be a phrase without a
// full stop. An unknown cause with "Save again" ends in "; Save again to try once more".
QString StateHelpers::settingsNotSaved(const NotWritten &why, const QString &again)
{
    // The plural form is passed, but it matters only for causes that speak of activities; the
    // folder and disk texts are the same either way.
    const QString reason = reasonOf(why, false);
    switch (why.cause) {
    case NotWritten::Full:
        return reason + QStringLiteral("; make room on it, then ") + again;
    case NotWritten::Refused:
        return reason + QStringLiteral("; once it can be, ") + again;
    case NotWritten::FileInTheWay:
        return reason + QStringLiteral("; once that file is moved away, ") + again;
    default:
        break;
    }
    return reason + QStringLiteral("; ") + again + QStringLiteral(" to try once more");
}

QString StateHelpers::prefsNotSaved(const QString &again)
{
    const QFileInfo prefs(SystemConfig::GetPrefsIniPath());
    // The present size of the preferences file stands for the bytes needed. If the file does not
    // exist, Qt reports 0 and only the free-space margin counts.
    return settingsNotSaved(whyNotWrittenOf(prefs.absolutePath(), prefs.size(), prefs.fileName()), again);
}

// Takes its text by value, so the caller's string keeps its marks. Every occurrence of both marks
// is removed, which also covers a sentence with several paths.
QString StateHelpers::unmarked(QString text)
{
    return text.remove(QChar(0x2068)).remove(QChar(0x2069));
}
