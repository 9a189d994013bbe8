#pragma once

#include "ProcessConfigServiceReply.h"
#include "UploadResultParser.h"
#include "hearth_export.h"

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWeakPointer>

class ConfigService;
class FitnessDeviceInfo;
class IFilteredSessionManager;
class ISettings;
class SessionError;
class SettingsHandler;

namespace Util {

namespace detail {
HEARTH_EXPORT void logNullPointer(const QString &name, const char *message);
} // namespace detail

// Whether the pointer holds a live object; otherwise an error line under `name`. The caller
// decides what a missing object means.
template <typename T>
bool assertNotNull(const QString &name, const QWeakPointer<T> &pointer)
{
    if (!pointer.isNull())
        return true;
    detail::logNullPointer(name, "Weak pointer is NULL.");
    return false;
}

template <typename T>
bool assertNotNull(const QString &name, const QSharedPointer<T> &pointer)
{
    if (!pointer.isNull())
        return true;
    detail::logNullPointer(name, "Shared pointer is NULL.");
    return false;
}

} // namespace Util

namespace StateHelpers {
// Logs a session error that none of the caller's own cases names: a minor one as ignored
// (false), any other as a session error (true: the caller fails).
HEARTH_EXPORT bool logOtherSessionError(const char *category, const SessionError &error);

// Makes `settings` those of the watch's model and returns the handler that reads and writes
// them over `session`. The handler is deleted later: a state may be left inside one of its
// own signals.
HEARTH_EXPORT QSharedPointer<SettingsHandler> settingsHandlerFor(const FitnessDeviceInfo &device,
    const QSharedPointer<IFilteredSessionManager> &session, QSharedPointer<ISettings> &settings);

// A new parentless configuration service for the watch, wired to `reply`, fetching from `url`.
// Why a write of the watch's settings was refused (`settings` null: the watch's answer), as the
// sync problem page says it to the user.
HEARTH_EXPORT QString settingsNotSynced(const ISettings *settings);

// Why nothing could be written into `folder` (made with its missing levels) for a file of `size`
// bytes: a file where a folder should be, a full disk, a folder that refuses writing. With
// `fileName`, a name of that file or of a folder to be made too long for the disk is said so,
// the device's own when its folder below the export folder is the one.
struct NotWritten
{
    // LinkNameTooLong, ExportNameTooLong: the activity's copy was kept, a link or a downloaded
    // export beside it not, as its name is longer than the disk allows. DeviceRenamed: the
    // device's name was too long for its folder, and the device has a name that fits since.
    enum Cause { None, FileInTheWay, DeviceNameTooLong, NameTooLong, Refused, Full, Unknown, NamesTaken, NotHandedOver,
        LinkNameTooLong, ExportNameTooLong, DeviceRenamed };
    Cause cause = None;
    // The folder the reason names.
    QString place;
    // No try can mend it: the workout, which the service holds, left the store.
    bool final() const { return cause == NameTooLong || cause == LinkNameTooLong || cause == ExportNameTooLong; }
};
HEARTH_EXPORT NotWritten whyNotWrittenOf(const QString &folder, qint64 size, const QString &fileName = QString());

// The reason once the device is named `name`: a name too long for its folder that `name` mends
// is one the user has mended; any other reason stays as it is.
HEARTH_EXPORT NotWritten renamedTo(const NotWritten &why, const QString &name);

// Why a file of a workout sent, as its parser tells it, was not kept in the export folder. A
// name too long is final only as the parser found it: the store keeps what it did not.
HEARTH_EXPORT NotWritten whyNotKeptOf(const UploadResultParser::NotKept &file);

// Of `count` activities left on the device because this computer could not keep them (the
// declined road, a store that took nothing; 0: a number not known), as a person reads it: why,
// and the step after which they are kept when the device is plugged in again.
HEARTH_EXPORT QString leftOnDevice(const NotWritten &why, int count);
// Of `count` workouts sent whose copy was not kept: why, and what lets a try keep them; a cause
// no try can mend is said so with no promise.
HEARTH_EXPORT QString sentNotKept(const NotWritten &why, int count);
// What the log says of `count` workouts sent whose files were not all kept (`path`: the file
// not kept of one workout): whether their copies were kept, in their number, and why as the
// page says it.
HEARTH_EXPORT QString notKeptLogged(const NotWritten &why, int count, const QString &path = QString());
// Of a change of the settings that prefs.ini could not take: why, and what lets it be saved,
// `again` being the change made once more.
HEARTH_EXPORT QString settingsNotSaved(const NotWritten &why, const QString &again = QStringLiteral("change the settings again"));
// Of a change that prefs.ini, as it is on its disk now, could not take: settingsNotSaved.
HEARTH_EXPORT QString prefsNotSaved(const QString &again = QStringLiteral("change the settings again"));
// A folder's path as a text names it, marked where it begins and ends (U+2068, U+2069): a page
// breaks it only after a "/", whatever spaces its folder names hold.
HEARTH_EXPORT QString markedPath(const QString &path);
// A reason's text without the marks that tell a page where a folder's path begins and ends
// (U+2068, U+2069), as the log writes it.
HEARTH_EXPORT QString unmarked(QString text);

// The settings problem to show (settingsNotSynced), noted among those shown this visit; empty,
// and logged under `category`, when this visit showed it already. Without a list every problem
// is new.
HEARTH_EXPORT QString settingsProblemToShow(
    const QSharedPointer<QStringList> &shown, const ISettings *settings, const char *category);

HEARTH_EXPORT QSharedPointer<ConfigService> startConfigService(const QSharedPointer<ProcessConfigServiceReply> &reply,
    const QString &url, const QWeakPointer<FitnessDeviceInfo const> &deviceInfo);
} // namespace StateHelpers

Q_DECLARE_METATYPE(StateHelpers::NotWritten)

// Gives `state` a configuration service of its own, separate from the watch's shared one:
// fetched from `url`, its outcome reaching the five members through `reply`. Every call adds
// five connections from `reply` to `state`; a state that keeps its reply across entries
// disconnects it when it leaves. The service lives as long as the caller keeps the pointer.
template <typename T>
QSharedPointer<ConfigService> getConfigService(T *state, const QSharedPointer<ProcessConfigServiceReply> &reply,
    const QString &url, QWeakPointer<FitnessDeviceInfo const> deviceInfo, void (T::*ok)(),
    void (T::*unavailableTime)(QString), void (T::*unavailable)(), void (T::*tryReset)(), void (T::*fail)())
{
    ProcessConfigServiceReply *relay = reply.data();
    QObject::connect(relay, &ProcessConfigServiceReply::ConfigOK, state, ok);
    QObject::connect(relay, &ProcessConfigServiceReply::ConfigUnavailableTime, state, unavailableTime);
    QObject::connect(relay, &ProcessConfigServiceReply::ConfigUnavailable, state, unavailable);
    QObject::connect(relay, &ProcessConfigServiceReply::ConfigTryReset, state, tryReset);
    QObject::connect(relay, &ProcessConfigServiceReply::ConfigFail, state, fail);
    return StateHelpers::startConfigService(reply, url, deviceInfo);
}
