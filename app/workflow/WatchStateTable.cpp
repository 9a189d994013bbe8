/*
 * Describes the watch state machine as plain data: its states, the signals that lead from one to
 * the next, and the signals passed between states and the handler without being edges. Labels join
 * the tables: an edge, exit or relay finds its state by the exact label text, so a renamed label
 * has to change everywhere it is written. states() and edges() both expand errorRows() and
 * waitingStates() into error pages and reset confirmations, and they have to derive the same
 * labels or an edge would name no state. relays() stands beside them and names both ends of each
 * connection by the same labels. No table changes after it is built, so the functions can be
 * called in any order and give the same rows each time.
 */
#include "WatchStateTable.h"

#include <QObject>
#include <QStringList>

namespace WatchStateTable {

namespace {

using Tag = WatchHandler;
using C = StateClass;
// The state in the row's first column sends the signal itself, as GETDEVINFO does with DeviceOK().
constexpr Sender Own = Sender::Own;
// The watch handler sends the signal, often for a choice made on a page or for a device that
// appeared. This is the sender of a signal; C::Handler in mainStates() is something else, the
// class a state is made of.
constexpr Sender Handler = Sender::Handler;
// The settings side sends the signal. Only edges() uses it, for the two resets, the special watch
// name and the firmware update.
constexpr Sender Settings = Sender::Settings;

// The states that are not error pages or reset confirmations.
const QVector<StateRow> &mainStates()
{
    // The third column picks the class and the fourth is a number handed along with it, so one
    // class can serve several states: RESETDEVICE (system) and RESETDEVICE (user) differ only in
    // label and in 0 against 1. A tag may repeat, a label may not. CHECKINGFIRMWARE has two rows
    // because the same signal leads to different places: updateAvailable() goes to FIRSTTIMEUSE
    // from the first-use check and to FIRMWAREAVAILABLE from the normal one. The list is built on
    // the first call and then shared by reference.
    static const QVector<StateRow> rows {
        { Tag::INITIAL, "INITIAL", C::Handler, 0 },
        { Tag::GETDEVINFO, "GETDEVINFO", C::GetDeviceInfo, 0 },
        { Tag::GETDEVPREFS, "GETDEVPREFS", C::GetDevicePrefs, 0 },
        { Tag::GETDEVCONFIG, "GETDEVCONFIG", C::GetDeviceConfig, 0 },
        { Tag::CHECKREGISTRATION, "CHECKREGISTRATION", C::CheckKivaloRegistration, 0 },
        { Tag::GETKIVALOSETTINGS, "GETKIVALOSETTINGS", C::GetKivaloSettings, 0 },
        { Tag::FIRSTTIMEUSE, "FIRSTTIMEUSE", C::FirstTimeUse, 0 },
        { Tag::REGISTRATION, "REGISTRATION", C::KivaloRegistration, 0 },
        { Tag::CHECKINGORVANE, "CHECKINGORVANE", C::OrvaneUpdateCheck, 0 },
        { Tag::ORVANEAVAILABLE, "ORVANEAVAILABLE", C::OrvaneUpdateAvailable, 0 },
        { Tag::ORVANEDOWNLOADING, "ORVANEDOWNLOADING", C::OrvaneUpdateDownload, 0 },
        { Tag::CHECKINGFIRMWARE, "CHECKINGFIRMWARE (first-use check)", C::FirmwareCheck, 0 },
        { Tag::CHECKINGFIRMWARE, "CHECKINGFIRMWARE (normal check)", C::FirmwareCheck, 0 },
        { Tag::FIRMWAREAVAILABLE, "FIRMWAREAVAILABLE", C::Plain, 0 },
        { Tag::FIRMWAREREQUIRED, "FIRMWAREREQUIRED", C::Plain, 0 },
        { Tag::FIRMWAREUPDATING, "FIRMWAREUPDATING (normal)", C::FirmwareUpdate, 0 },
        { Tag::FIRMWAREUPDATING, "FIRMWAREUPDATING (golf fix)", C::FirmwareUpdate, FirmwareGolfFix },
        { Tag::FIRMWAREUPDATINGONRESET, "FIRMWAREUPDATINGONRESET", C::FirmwareUpdate, FirmwareOnReset },
        { Tag::ISGOLF, "ISGOLF", C::IsGolf, 0 },
        { Tag::UPLOADSTEPS, "UPLOADSTEPS (first pass)", C::UploadSteps, 0 },
        { Tag::UPLOADSTEPS, "UPLOADSTEPS (retry)", C::RetryUploadSteps, 0 },
        { Tag::UPLOADWORKOUTS, "UPLOADWORKOUTS (first pass)", C::UploadWorkouts, 0 },
        { Tag::UPLOADWORKOUTS, "UPLOADWORKOUTS (retry)", C::RetryUploadWorkouts, 0 },
        { Tag::UPLOADUSAGEDATA, "UPLOADUSAGEDATA", C::UploadUsageData, 0 },
        { Tag::REBOOTINGAFTERRESET, "REBOOTINGAFTERRESET", C::RebootWatch, 0 },
        { Tag::REBOOTINGAFTERUPDATE, "REBOOTINGAFTERUPDATE", C::RebootWatch, 0 },
        { Tag::REBOOTFAILEDUPGRADE, "REBOOTFAILEDUPGRADE", C::RebootWatch, 0 },
        { Tag::REBOOTINGAFTERGOLF, "REBOOTINGAFTERGOLF", C::RebootWatch, 0 },
        { Tag::REBOOTINGONREQUEST, "REBOOTINGONREQUEST", C::RebootWatch, 0 },
        { Tag::CHARGING, "CHARGING", C::Charging, 0 },
        { Tag::CHARGED, "CHARGED", C::Handler, 100 },
        { Tag::RESETDEVICE, "RESETDEVICE (system)", C::ResetDevice, 0 },
        { Tag::RESETDEVICE, "RESETDEVICE (user)", C::ResetDevice, 1 },
        { Tag::HWRESETDEVICE, "HWRESETDEVICE", C::HardwareResetDevice, 0 },
        { Tag::HWRESETREADY, "HWRESETREADY", C::Handler, 0 },
        { Tag::QUICKFIX, "QUICKFIX", C::UpdateQuickFix, 0 },
        { Tag::FIXUPWATCH, "FIXUPWATCH", C::FixUpWatch, 0 },
        { Tag::UPLOADANON, "UPLOADANON", C::UploadAnonymous, 0 },
        { Tag::PROCESSMANIFEST, "PROCESSMANIFEST", C::ProcessManifest, 0 },
        { Tag::UPLOADREQUESTED, "UPLOADREQUESTED", C::UploadRequested, 0 },
        { Tag::PROCESSCOURSESUMMARY, "PROCESSCOURSESUMMARY", C::ProcessCourseSummary, 0 },
        { Tag::GLOBALPROCESSCOURSES, "GLOBALPROCESSCOURSES", C::ProcessCourseSummary, 1 },
        { Tag::FIXCOURSESUMMARY, "FIXCOURSESUMMARY", C::FixCourseSummary, 0 },
        { Tag::CONFIRMGOLFGLOBALUPDATE, "CONFIRMGOLFGLOBALUPDATE", C::Plain, 0 },
        { Tag::MUSICFIRSTTIMEUSE, "MUSICFIRSTTIMEUSE", C::MusicFirstTimeUse, 0 },
        { Tag::MUSICSCANNINGPLAYLIST, "MUSICSCANNINGPLAYLIST", C::MusicScanningPlaylist, 0 },
        { Tag::MUSICLOSTSTORAGE, "MUSICLOSTSTORAGE", C::Plain, 0 },
        { Tag::PROCESSWATCHNAME, "PROCESSWATCHNAME", C::ProcessWatchName, 0 },
        { Tag::DEREGISTERWATCH, "DEREGISTERWATCH", C::DeregisterWatch, 0 },
        { Tag::GETCUSTOMCONFIGURL, "GETCUSTOMCONFIGURL", C::Plain, 0 },
        { Tag::PROCESSCONFIGURL, "PROCESSCONFIGURL", C::ProcessConfigUrl, 0 },
        { Tag::CONFIRMDECLINEREGISTRATION, "CONFIRMDECLINEREGISTRATION", C::Handler, 0 },
        { Tag::REGISTRATIONDECLINED, "REGISTRATIONDECLINED", C::RegistrationDeclined, 0 },
    };
    return rows;
}

// Every edge here is gated.
const QVector<EdgeRow> &roadAndSideRoads()
{
    // Columns are source label, sender, signal, target label and the gate flag. A source may have
    // many rows, told apart by sender and signal. Several side roads end in a reboot state that
    // waits for deviceAdded() and then starts again at GETDEVINFO: FIRMWAREAVAILABLE goes on
    // performFirmwareUpdate() to FIRMWAREUPDATING (normal), on RebootWatch() to
    // REBOOTINGAFTERUPDATE, and on deviceAdded() to GETDEVINFO. CHARGED has no row as a source
    // here, since its ways out are added in edges(). ORVANEDOWNLOADING has none either: its
    // success is a relay that asks to quit, and its failures are error rows.
    static const QVector<EdgeRow> rows {
        // The normal road of a registered, up-to-date watch.
        { "INITIAL", Handler, SIGNAL(deviceAdded()), "GETDEVINFO", true },
        { "GETDEVINFO", Own, SIGNAL(DeviceOK()), "GETDEVPREFS", true },
        { "GETDEVPREFS", Own, SIGNAL(GotPreferenceInfo()), "GETDEVCONFIG", true },
        { "GETDEVCONFIG", Own, SIGNAL(ConfigOK()), "CHECKREGISTRATION", true },
        { "CHECKREGISTRATION", Own, SIGNAL(Registered()), "GETKIVALOSETTINGS", true },
        { "GETKIVALOSETTINGS", Own, SIGNAL(Done()), "CHECKINGORVANE", true },
        { "CHECKINGORVANE", Own, SIGNAL(orvaneCompatible()), "CHECKINGFIRMWARE (normal check)", true },
        { "CHECKINGFIRMWARE (normal check)", Own, SIGNAL(firmwareOK()), "FIXUPWATCH", true },
        { "FIXUPWATCH", Own, SIGNAL(Done()), "UPLOADSTEPS (first pass)", true },
        { "UPLOADSTEPS (first pass)", Own, SIGNAL(finishedWithoutErrors()), "UPLOADWORKOUTS (first pass)", true },
        { "UPLOADWORKOUTS (first pass)", Own, SIGNAL(finishedWithoutErrors()), "ISGOLF", true },
        { "ISGOLF", Own, SIGNAL(NotGolf()), "QUICKFIX", true },
        { "QUICKFIX", Own, SIGNAL(Done()), "UPLOADUSAGEDATA", true },
        { "QUICKFIX", Own, SIGNAL(EphemerisTimeout()), "UPLOADUSAGEDATA", true },
        { "UPLOADUSAGEDATA", Own, SIGNAL(done()), "UPLOADANON", true },
        // Anonymous-data, manifest and requested-upload failures do not stop the road.
        { "UPLOADANON", Own, SIGNAL(Done()), "PROCESSMANIFEST", true },
        { "UPLOADANON", Own, SIGNAL(Error()), "PROCESSMANIFEST", true },
        { "PROCESSMANIFEST", Own, SIGNAL(Done()), "UPLOADREQUESTED", true },
        { "PROCESSMANIFEST", Own, SIGNAL(Error()), "UPLOADREQUESTED", true },
        { "UPLOADREQUESTED", Own, SIGNAL(finishedWithoutErrors()), "MUSICFIRSTTIMEUSE", true },
        { "UPLOADREQUESTED", Own, SIGNAL(finishedWithErrors()), "MUSICFIRSTTIMEUSE", true },
        { "UPLOADREQUESTED", Own, SIGNAL(fatalError()), "MUSICFIRSTTIMEUSE", true },
        { "MUSICFIRSTTIMEUSE", Own, SIGNAL(Continue()), "CHARGING", true },
        { "MUSICFIRSTTIMEUSE", Handler, SIGNAL(skipMusicScan()), "CHARGING", true },
        { "CHARGING", Own, SIGNAL(charged()), "CHARGED", true },

        // First use: the check never leads to an error page.
        { "GETDEVINFO", Own, SIGNAL(FirstTimeUse()), "CHECKINGFIRMWARE (first-use check)", true },
        { "GETDEVPREFS", Own, SIGNAL(NoPreferenceFile()), "CHECKINGFIRMWARE (first-use check)", true },
        { "CHECKINGFIRMWARE (first-use check)", Own, SIGNAL(firmwareOK()), "FIRSTTIMEUSE", true },
        { "CHECKINGFIRMWARE (first-use check)", Own, SIGNAL(updateAvailable()), "FIRSTTIMEUSE", true },
        { "CHECKINGFIRMWARE (first-use check)", Own, SIGNAL(checkFailed()), "FIRSTTIMEUSE", true },
        { "CHECKINGFIRMWARE (first-use check)", Own, SIGNAL(ConfigUnavailable()), "FIRSTTIMEUSE", true },
        { "CHECKINGFIRMWARE (first-use check)", Own, SIGNAL(ConfigUnavailableTime(QString)), "FIRSTTIMEUSE", true },
        { "CHECKINGFIRMWARE (first-use check)", Own, SIGNAL(updateRequired()), "FIRMWAREREQUIRED", true },

        // Registration.
        { "FIRSTTIMEUSE", Handler, SIGNAL(startRegistration()), "REGISTRATION", true },
        { "FIRSTTIMEUSE", Handler, SIGNAL(declineRegistration()), "CONFIRMDECLINEREGISTRATION", true },
        { "CONFIRMDECLINEREGISTRATION", Handler, SIGNAL(startRegistration()), "FIRSTTIMEUSE", true },
        { "CONFIRMDECLINEREGISTRATION", Handler, SIGNAL(confirmDeclineRegistration()), "REGISTRATIONDECLINED", true },
        { "REGISTRATIONDECLINED", Own, SIGNAL(Okay()), "GETDEVPREFS", true },
        { "REGISTRATION", Own, SIGNAL(RegistrationComplete()), "GETDEVPREFS", true },
        { "REGISTRATION", Own, SIGNAL(RegistrationCancelled()), "FIRSTTIMEUSE", true },
        { "CHECKREGISTRATION", Own, SIGNAL(NotRegistered()), "FIRSTTIMEUSE", true },
        { "CHECKREGISTRATION", Own, SIGNAL(DeclinedRegistration()), "CHECKINGORVANE", true },
        { "GETKIVALOSETTINGS", Own, SIGNAL(NotRegistered()), "FIRSTTIMEUSE", true },

        // Application update.
        { "CHECKINGORVANE", Own, SIGNAL(orvaneUpdateRequired()), "ORVANEAVAILABLE", true },
        { "ORVANEAVAILABLE", Own, SIGNAL(downloadStarted()), "ORVANEDOWNLOADING", true },
        // An update this version can do without, declined.
        { "ORVANEAVAILABLE", Own, SIGNAL(wentOn()), "CHECKINGFIRMWARE (normal check)", true },

        // Firmware.
        { "CHECKINGFIRMWARE (normal check)", Own, SIGNAL(updateAvailable()), "FIRMWAREAVAILABLE", true },
        { "CHECKINGFIRMWARE (normal check)", Own, SIGNAL(updateRequired()), "FIRMWAREREQUIRED", true },
        { "FIRMWAREAVAILABLE", Handler, SIGNAL(skipFirmwareUpdate()), "FIXUPWATCH", true },
        { "FIRMWAREAVAILABLE", Handler, SIGNAL(performFirmwareUpdate()), "FIRMWAREUPDATING (normal)", true },
        { "FIRMWAREREQUIRED", Handler, SIGNAL(performFirmwareUpdate()), "FIRMWAREUPDATING (normal)", true },
        { "FIRMWAREUPDATING (normal)", Own, SIGNAL(RebootWatch()), "REBOOTINGAFTERUPDATE", true },
        { "REBOOTINGAFTERUPDATE", Handler, SIGNAL(deviceAdded()), "GETDEVINFO", true },
        { "FIXUPWATCH", Own, SIGNAL(RebootWatch()), "REBOOTFAILEDUPGRADE", true },
        { "REBOOTFAILEDUPGRADE", Handler, SIGNAL(deviceAdded()), "GETDEVINFO", true },

        // Upload retries, entered from the upload error pages.
        { "UPLOADSTEPS (retry)", Own, SIGNAL(finishedWithoutErrors()), "UPLOADWORKOUTS (first pass)", true },
        { "UPLOADWORKOUTS (retry)", Own, SIGNAL(finishedWithoutErrors()), "ISGOLF", true },

        // Resets.
        { "RESETDEVICE (system)", Own, SIGNAL(updateFirmware()), "FIRMWAREUPDATINGONRESET", true },
        { "RESETDEVICE (user)", Own, SIGNAL(updateFirmware()), "FIRMWAREUPDATINGONRESET", true },
        { "FIRMWAREUPDATINGONRESET", Own, SIGNAL(RebootWatch()), "REBOOTINGAFTERRESET", true },
        { "REBOOTINGAFTERRESET", Handler, SIGNAL(deviceAdded()), "GETDEVINFO", true },
        // A restart the user asked for, no reset made.
        { "REBOOTINGONREQUEST", Handler, SIGNAL(deviceAdded()), "GETDEVINFO", true },
        { "HWRESETDEVICE", Own, SIGNAL(Done()), "HWRESETREADY", true },
        { "HWRESETREADY", Handler, SIGNAL(deviceAdded()), "GETDEVINFO", true },

        // Golf. Declining the global update returns to charging, wherever it came from.
        { "ISGOLF", Own, SIGNAL(IsGolf()), "PROCESSCOURSESUMMARY", true },
        { "PROCESSCOURSESUMMARY", Own, SIGNAL(Done()), "QUICKFIX", true },
        { "PROCESSCOURSESUMMARY", Own, SIGNAL(Continue()), "QUICKFIX", true },
        { "PROCESSCOURSESUMMARY", Own, SIGNAL(Reboot()), "REBOOTINGAFTERGOLF", true },
        { "CONFIRMGOLFGLOBALUPDATE", Handler, SIGNAL(fixGolfMaps()), "GLOBALPROCESSCOURSES", true },
        { "CONFIRMGOLFGLOBALUPDATE", Handler, SIGNAL(continueFromError()), "CHARGING", true },
        { "GLOBALPROCESSCOURSES", Own, SIGNAL(Done()), "QUICKFIX", true },
        { "GLOBALPROCESSCOURSES", Own, SIGNAL(Continue()), "QUICKFIX", true },
        { "GLOBALPROCESSCOURSES", Own, SIGNAL(Reboot()), "REBOOTINGAFTERGOLF", true },
        { "FIRMWAREUPDATING (golf fix)", Own, SIGNAL(ContinueGolfFix()), "GLOBALPROCESSCOURSES", true },
        // The repair ends in a plain reboot on a watch that turns out to have no golf maps.
        { "FIRMWAREUPDATING (golf fix)", Own, SIGNAL(RebootWatch()), "REBOOTINGAFTERGOLF", true },
        { "FIXCOURSESUMMARY", Own, SIGNAL(Reboot()), "REBOOTINGAFTERGOLF", true },
        { "REBOOTINGAFTERGOLF", Handler, SIGNAL(deviceAdded()), "GETDEVINFO", true },

        // Music.
        { "MUSICFIRSTTIMEUSE", Handler, SIGNAL(performMusicScan()), "MUSICSCANNINGPLAYLIST", true },
        { "MUSICSCANNINGPLAYLIST", Own, SIGNAL(Done()), "CHARGING", true },
        // The scan's end asks for the music page first; a disk gone meanwhile answers here,
        // ahead of the scan's own edge.
        { "MUSICSCANNINGPLAYLIST", Handler, SIGNAL(showLostStorage()), "MUSICLOSTSTORAGE", true },
        { "MUSICLOSTSTORAGE", Handler, SIGNAL(skipToCharging()), "CHARGING", true },

        // Special watch names.
        { "PROCESSWATCHNAME", Own, SIGNAL(DeregisterWatch()), "DEREGISTERWATCH", true },
        { "PROCESSWATCHNAME", Own, SIGNAL(ReregisteredWatch()), "REBOOTINGAFTERUPDATE", true },
        { "PROCESSWATCHNAME", Own, SIGNAL(RegisterCustomConfig()), "GETCUSTOMCONFIGURL", true },
        { "PROCESSWATCHNAME", Own, SIGNAL(NameProcessed()), "CHARGING", true },
        { "GETCUSTOMCONFIGURL", Handler, SIGNAL(performCustomRegister()), "PROCESSCONFIGURL", true },
        { "GETCUSTOMCONFIGURL", Handler, SIGNAL(quitCustomRegister()), "CHARGING", true },
        { "PROCESSCONFIGURL", Own, SIGNAL(ConfigOK()), "REBOOTINGAFTERUPDATE", true },
        { "DEREGISTERWATCH", Own, SIGNAL(WatchDeregistered()), "REBOOTINGAFTERUPDATE", true },
        { "DEREGISTERWATCH", Own, SIGNAL(WatchDeregKeptSettings()), "REBOOTINGAFTERUPDATE", true },
    };
    return rows;
}

// Shorthand for an error page exit that the handler's signal triggers. The signal has to be
// written with SIGNAL(), whose leading code character signature() later strips. An exit sent by
// the page itself is written out with Own instead, as in the row for orvaneUnsupportedOS().
ErrorExit handler(const char *signal, const char *target)
{
    return { Handler, signal, target };
}

} // namespace

// The ordinary states in which the settings page's two resets are accepted; error pages other than
// the unsupported-system one accept them too. states() makes one confirmation page for each label
// and edges() four edges, so adding a label here is enough to give a state both resets. States
// that are busy with the watch, such as UPLOADSTEPS (first pass) or FIRMWAREUPDATING (normal), are
// not listed and have no edge for either reset signal.
QStringList waitingStates()
{
    // Each label has to match a row of mainStates() letter for letter, because the confirmation
    // page uses it as the target to return to.
    return { "CHARGING", "CHARGED", "GETDEVINFO", "GETDEVPREFS", "GETDEVCONFIG", "FIRSTTIMEUSE", "REGISTRATION",
        "CONFIRMDECLINEREGISTRATION", "REGISTRATIONDECLINED", "FIRMWAREAVAILABLE", "FIRMWAREREQUIRED",
        "ORVANEAVAILABLE" };
}

// Each row is one failure: the state it happens in, the signal that reports it, the error type
// shown, the ways out, and whether the page is the unsupported-system one. A page is made per
// source and signal, not per error type, because the way on depends on where the failure happened.
// E_NETWORK_ERROR continues to GETDEVCONFIG after a failed configuration but to UPLOADWORKOUTS
// (first pass) after failed steps. The pair of source and signal must therefore stay unique, or
// two pages would get the same label.
QVector<ErrorRow> errorRows()
{
    using E = HandlerErrors;
    // From an error page the reset goes straight to the system row of RESETDEVICE. The same signal
    // sent on a reset confirmation leads to the user row instead; the two do not clash because
    // their source labels differ.
    const ErrorExit systemReset = handler(SIGNAL(performFactoryReset()), "RESETDEVICE (system)");
    // Leaves the road altogether: the remaining checks and uploads are passed over and the watch
    // goes to CHARGING.
    const ErrorExit skipToCharging = handler(SIGNAL(skipToCharging()), "CHARGING");
    // Continuing is one signal for every page, so the target has to be given row by row. Naming
    // the failed state itself makes continuing a new attempt, as with GETDEVCONFIG after
    // ConfigFail(); naming a later state passes the failed step over, as with UPLOADUSAGEDATA
    // after QUICKFIX fails.
    const auto next = [](const char *target) { return handler(SIGNAL(continueFromError()), target); };
    // Empty braces mean that the page offers no exit of its own. It can still be left by the
    // restart, by the settings page's resets and by a special watch name, which edges() adds to
    // it. The upload pages with finishedWithErrors() offer both going on and retrying, and a retry
    // that fails again opens its own page, whose retry leads back to the same retry state. The
    // user can thus repeat it any number of times, and a retry of the steps that succeeds goes on
    // to UPLOADWORKOUTS (first pass).
    return {
        { "GETDEVINFO", SIGNAL(SessionError()), E::E_WATCH_CONNECTION, {}, false },
        { "GETDEVINFO", SIGNAL(CannotConnect()), E::E_CANNOT_CONNECT, {}, false },
        { "GETDEVINFO", SIGNAL(RecoveryMode()), E::E_RECOVERY_MODE, { systemReset }, false },
        { "GETDEVINFO", SIGNAL(TryReboot()), E::E_TRY_REBOOT_PROBLEM,
            { handler(SIGNAL(performDeviceReboot()), "REBOOTINGONREQUEST") }, false },
        { "GETDEVINFO", SIGNAL(FormatInternalVolume()), E::E_INT_VOLUME_PROBLEM, { systemReset }, false },
        { "GETDEVINFO", SIGNAL(FormatExternalVolume()), E::E_EXT_VOLUME_PROBLEM, { next("GETDEVPREFS") }, false },
        { "GETDEVINFO", SIGNAL(VolumeBroken()), E::E_VOLUME_BROKEN_PROBLEM, { next("GETDEVPREFS") }, false },
        { "GETDEVCONFIG", SIGNAL(ConfigFail()), E::E_NETWORK_ERROR, { next("GETDEVCONFIG") }, false },
        { "GETDEVCONFIG", SIGNAL(ConfigTryReset()), E::E_CONFIG_PROBLEM, { systemReset }, false },
        { "GETDEVCONFIG", SIGNAL(ConfigUnavailable()), E::E_CONFIG_UNAVAILABLE_PROBLEM, { skipToCharging }, false },
        { "GETDEVCONFIG", SIGNAL(ConfigUnavailableTime(QString)), E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM,
            { skipToCharging }, false },
        { "REGISTRATION", SIGNAL(WatchError()), E::E_WATCH_CONNECTION, {}, false },
        { "REGISTRATION", SIGNAL(WatchRefused()), E::E_WATCH_REFUSED, {}, false },
        { "REGISTRATION", SIGNAL(RegistrationError(QString)), E::E_REGISTRATION_ERROR,
            { handler(SIGNAL(startRegistration()), "REGISTRATION") }, false },
        { "REGISTRATION", SIGNAL(NoSettings()), E::E_RECOVERY_MODE, { systemReset }, false },
        { "REGISTRATION", SIGNAL(ConfigFail()), E::E_CONFIG_FATAL_PROBLEM, { systemReset }, false },
        { "REGISTRATION", SIGNAL(ConfigTryReset()), E::E_CONFIG_PROBLEM, { systemReset }, false },
        { "REGISTRATION", SIGNAL(ConfigUnavailable()), E::E_CONFIG_UNAVAILABLE_PROBLEM, { skipToCharging }, false },
        { "REGISTRATION", SIGNAL(ConfigUnavailableTime(QString)), E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM,
            { skipToCharging }, false },
        { "REGISTRATIONDECLINED", SIGNAL(Error()), E::E_WATCH_CONNECTION, {}, false },
        { "GETDEVPREFS", SIGNAL(PreferenceError()), E::E_WATCH_CONNECTION, {}, false },
        { "GETDEVPREFS", SIGNAL(InvalidPreferenceFile()), E::E_RECOVERY_MODE, { systemReset }, false },
        { "GETKIVALOSETTINGS", SIGNAL(WatchError()), E::E_WATCH_CONNECTION, {}, false },
        { "GETKIVALOSETTINGS", SIGNAL(WatchRefused()), E::E_WATCH_REFUSED, {}, false },
        { "GETKIVALOSETTINGS", SIGNAL(WatchResponseError(QString)), E::E_REST_SYNC_ERROR, { next("CHECKINGORVANE") },
            false },
        { "GETKIVALOSETTINGS", SIGNAL(NetworkError()), E::E_GET_KIVALO_USER,
            { handler(SIGNAL(startRegistration()), "REGISTRATION") }, false },
        { "GETKIVALOSETTINGS", SIGNAL(NoSettings()), E::E_RECOVERY_MODE, { systemReset }, false },
        { "CHECKINGORVANE", SIGNAL(orvaneNotCompatible(QString)), E::E_ORVANE_NOT_COMPATIBLE, {}, false },
        { "CHECKINGORVANE", SIGNAL(orvaneUnsupportedOS()), E::E_ORVANE_UNSUPPORTED_OS,
            { next("CHECKINGFIRMWARE (normal check)"),
                { Own, SIGNAL(Continue()), "CHECKINGFIRMWARE (normal check)" } },
            true },
        { "ORVANEAVAILABLE", SIGNAL(orvaneNotCompatible(QString)), E::E_ORVANE_NOT_COMPATIBLE, {}, false },
        { "ORVANEDOWNLOADING", SIGNAL(orvaneNotCompatible(QString)), E::E_ORVANE_NOT_COMPATIBLE, {}, false },
        // A failed download: this version goes on, unless it is below the minimum.
        { "ORVANEDOWNLOADING", SIGNAL(orvaneUpdateDownloadFailed(QString)), E::E_ORVANE_DOWNLOAD_FAILED,
            { next("CHECKINGFIRMWARE (normal check)") }, false },
        { "ORVANEDOWNLOADING", SIGNAL(orvaneUpdateDownloadFailedBelowMinimum(QString)),
            E::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM, {}, false },
        { "CHECKINGFIRMWARE (normal check)", SIGNAL(checkFailed()), E::E_FIRMWARE_CHECK_FAILED, { next("FIXUPWATCH") },
            false },
        { "CHECKINGFIRMWARE (normal check)", SIGNAL(ConfigUnavailable()), E::E_CONFIG_UNAVAILABLE_PROBLEM,
            { skipToCharging }, false },
        { "CHECKINGFIRMWARE (normal check)", SIGNAL(ConfigUnavailableTime(QString)),
            E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, { skipToCharging }, false },
        // A failed update is an internal error: type 0 would show a page without title, text or button.
        { "FIRMWAREUPDATING (normal)", SIGNAL(UpdateError()), E::E_INTERNAL_ERROR, {}, false },
        { "FIRMWAREUPDATING (normal)", SIGNAL(NetworkError()), E::E_NETWORK_ERROR, { next("GETDEVCONFIG") }, false },
        { "FIRMWAREUPDATING (normal)", SIGNAL(WatchError()), E::E_WATCH_CONNECTION, {}, false },
        { "FIRMWAREUPDATING (normal)", SIGNAL(ConfigUnavailable()), E::E_CONFIG_UNAVAILABLE_PROBLEM,
            { skipToCharging }, false },
        { "FIRMWAREUPDATING (normal)", SIGNAL(ConfigUnavailableTime(QString)), E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM,
            { skipToCharging }, false },
        { "FIRMWAREUPDATING (normal)", SIGNAL(FirmwareUnavailable()), E::E_FIRMWARE_CHECK_FAILED,
            { next("FIXUPWATCH") }, false },
        { "FIRMWAREUPDATINGONRESET", SIGNAL(UpdateError()), E::E_INTERNAL_ERROR, {}, false },
        { "FIRMWAREUPDATINGONRESET", SIGNAL(NetworkError()), E::E_NETWORK_ERROR, { next("GETDEVCONFIG") }, false },
        { "FIRMWAREUPDATINGONRESET", SIGNAL(WatchError()), E::E_WATCH_CONNECTION, {}, false },
        { "FIRMWAREUPDATINGONRESET", SIGNAL(ConfigUnavailable()), E::E_CONFIG_UNAVAILABLE_PROBLEM,
            { skipToCharging }, false },
        { "FIRMWAREUPDATINGONRESET", SIGNAL(ConfigUnavailableTime(QString)), E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM,
            { skipToCharging }, false },
        { "FIRMWAREUPDATINGONRESET", SIGNAL(FirmwareUnavailable()), E::E_FIRMWARE_CHECK_FAILED, { next("CHARGING") },
            false },
        // The golf-map repair fails like the other updates; its pages lead on to charging.
        { "FIRMWAREUPDATING (golf fix)", SIGNAL(UpdateError()), E::E_INTERNAL_ERROR, {}, false },
        { "FIRMWAREUPDATING (golf fix)", SIGNAL(NetworkError()), E::E_NETWORK_ERROR, { next("CHARGING") }, false },
        { "FIRMWAREUPDATING (golf fix)", SIGNAL(WatchError()), E::E_WATCH_CONNECTION, {}, false },
        { "FIRMWAREUPDATING (golf fix)", SIGNAL(ConfigUnavailable()), E::E_CONFIG_UNAVAILABLE_PROBLEM,
            { skipToCharging }, false },
        { "FIRMWAREUPDATING (golf fix)", SIGNAL(ConfigUnavailableTime(QString)), E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM,
            { skipToCharging }, false },
        { "FIRMWAREUPDATING (golf fix)", SIGNAL(FirmwareUnavailable()), E::E_FIRMWARE_CHECK_FAILED,
            { next("CHARGING") }, false },
        { "FIXUPWATCH", SIGNAL(WatchError()), E::E_WATCH_CONNECTION, {}, false },
        { "FIXUPWATCH", SIGNAL(WatchRefused()), E::E_WATCH_REFUSED, {}, false },
        { "FIXUPWATCH", SIGNAL(WatchResponseError(QString)), E::E_REST_SYNC_ERROR, { next("UPLOADSTEPS (first pass)") },
            false },
        { "FIXUPWATCH", SIGNAL(NoSettings()), E::E_RECOVERY_MODE, { systemReset }, false },
        { "UPLOADSTEPS (first pass)", SIGNAL(fatalError()), E::E_NETWORK_ERROR, { next("UPLOADWORKOUTS (first pass)") },
            false },
        { "UPLOADSTEPS (retry)", SIGNAL(fatalError()), E::E_NETWORK_ERROR, { next("UPLOADWORKOUTS (first pass)") },
            false },
        { "UPLOADWORKOUTS (first pass)", SIGNAL(fatalError()), E::E_NETWORK_ERROR, { next("ISGOLF") }, false },
        { "UPLOADWORKOUTS (retry)", SIGNAL(fatalError()), E::E_NETWORK_ERROR, { next("ISGOLF") }, false },
        { "UPLOADSTEPS (first pass)", SIGNAL(finishedWithErrors()), E::E_UPLOAD_STEP_ERROR,
            { next("UPLOADWORKOUTS (first pass)"), handler(SIGNAL(retryUploads()), "UPLOADSTEPS (retry)") }, false },
        { "UPLOADSTEPS (retry)", SIGNAL(finishedWithErrors()), E::E_UPLOAD_STEP_ERROR,
            { next("UPLOADWORKOUTS (first pass)"), handler(SIGNAL(retryUploads()), "UPLOADSTEPS (retry)") }, false },
        { "UPLOADWORKOUTS (first pass)", SIGNAL(finishedWithErrors()), E::E_UPLOAD_WORKOUT_ERROR,
            { next("ISGOLF"), handler(SIGNAL(retryUploads()), "UPLOADWORKOUTS (retry)") }, false },
        { "UPLOADWORKOUTS (retry)", SIGNAL(finishedWithErrors()), E::E_UPLOAD_WORKOUT_ERROR,
            { next("ISGOLF"), handler(SIGNAL(retryUploads()), "UPLOADWORKOUTS (retry)") }, false },
        { "PROCESSCOURSESUMMARY", SIGNAL(MapsNeedsFixing()), E::E_FIX_MAPS,
            { handler(SIGNAL(fixGolfMaps()), "FIRMWAREUPDATING (golf fix)") }, false },
        { "GLOBALPROCESSCOURSES", SIGNAL(MapsNeedsFixing()), E::E_FIX_MAPS,
            { handler(SIGNAL(fixGolfMaps()), "FIRMWAREUPDATING (golf fix)") }, false },
        { "PROCESSCOURSESUMMARY", SIGNAL(Error()), E::E_FIX_COURSE_INDEX,
            { handler(SIGNAL(fixCourseIndex()), "FIXCOURSESUMMARY"), systemReset }, false },
        { "GLOBALPROCESSCOURSES", SIGNAL(Error()), E::E_FIX_COURSE_INDEX,
            { handler(SIGNAL(fixCourseIndex()), "FIXCOURSESUMMARY"), systemReset }, false },
        { "QUICKFIX", SIGNAL(Error(QString)), E::E_QUICKFIX_ERROR, { next("UPLOADUSAGEDATA") }, false },
        { "RESETDEVICE (system)", SIGNAL(resetError()), E::E_WATCH_CONNECTION, {}, false },
        { "RESETDEVICE (user)", SIGNAL(resetError()), E::E_WATCH_CONNECTION, {}, false },
        { "HWRESETDEVICE", SIGNAL(resetError()), E::E_WATCH_CONNECTION, {}, false },
        { "PROCESSWATCHNAME", SIGNAL(PreferenceError()), E::E_WATCH_CONNECTION, {}, false },
        { "PROCESSCONFIGURL", SIGNAL(ConfigFail()), E::E_CONFIG_FATAL_PROBLEM, {}, false },
        { "PROCESSCONFIGURL", SIGNAL(PreferenceError()), E::E_WATCH_CONNECTION, {}, false },
        { "DEREGISTERWATCH", SIGNAL(WatchError()), E::E_WATCH_CONNECTION, {}, false },
        { "DEREGISTERWATCH", SIGNAL(NetworkError()), E::E_NETWORK_ERROR, { next("PROCESSWATCHNAME") }, false },
        { "DEREGISTERWATCH", SIGNAL(InternalError()), E::E_INTERNAL_ERROR, {}, false },
    };
}

// Turns the text made by SIGNAL() or SLOT() into the bare signature. Qt's macros put one code
// character in front, so "2deviceAdded()" becomes "deviceAdded()". Parameter types are kept, which
// keeps ConfigUnavailable() and ConfigUnavailableTime(QString) apart in labels.
QString signature(const char *signalOrSlot)
{
    // The test for null and for empty text comes first because skipping a character of an empty
    // string would step past its terminator. Both cases give a null QString.
    return signalOrSlot && *signalOrSlot ? QString::fromLatin1(signalOrSlot + 1) : QString();
}

// The label of the page for one error row. states() names the page with it and edges() finds the
// page with it, so the format may change only here, never in a copy of the text.
QString errorLabel(const ErrorRow &row)
{
    // GETDEVINFO with SessionError() gives "ERRORSTATE (GETDEVINFO SessionError())". A source that
    // has brackets of its own keeps them: "ERRORSTATE (UPLOADSTEPS (retry) fatalError())". Both
    // values go into one arg() call, which fills the two places in a single pass and does not
    // search the inserted text for further place markers.
    return QStringLiteral("ERRORSTATE (%1 %2)").arg(row.source, signature(row.signal));
}

// The label of the confirmation that belongs to one state or error page. The label it is given is
// also where a declined reset returns, so every page that can ask needs a confirmation of its own.
QString confirmResetLabel(const QString &label)
{
    // CHARGING gives "CONFIRMRESET (CHARGING)". For an error page the labels nest: "CONFIRMRESET
    // (ERRORSTATE (GETDEVINFO SessionError()))".
    return QStringLiteral("CONFIRMRESET (%1)").arg(label);
}

// The main states first, then one page for each error row, then the reset confirmations. With E
// error rows, of which one is for an unsupported system, and 12 waiting labels, this adds E pages
// and 12 + E - 1 confirmations to the main states. The caller gets its own list.
QVector<StateRow> states()
{
    // A copy, since mainStates() returns the shared static list. Appending to the copy detaches it
    // and leaves the original as it was.
    QVector<StateRow> rows = mainStates();
    const QVector<ErrorRow> errors = errorRows();
    // Collects the labels that need a confirmation. The same set is put together in edges(), and a
    // label present in only one of the two would give either a page that cannot be reached or an
    // edge to a state that does not exist.
    QStringList confirmed = waitingStates();
    for (const ErrorRow &error : errors) {
        // The error type travels as the row's plain number, so all ordinary error pages share one
        // class and one tag and differ only in label and number.
        rows.append({ Tag::ERRORSTATE, errorLabel(error), error.osUnsupported ? C::OSUnsupported : C::Error,
            int(error.type) });
        // The unsupported-system page gets no reset confirmation. edges() leaves it out under the
        // same condition.
        if (!error.osUnsupported)
            confirmed.append(errorLabel(error));
    }
    // Done after the loop, when the list holds the waiting states and the error pages. A
    // confirmation is a plain state: what it does lies wholly in its two signals from edges() and
    // in the restart.
    for (const QString &label : qAsConst(confirmed))
        rows.append({ Tag::CONFIRMRESET, confirmResetLabel(label), C::Plain, 0 });
    return rows;
}

// The complete list of edges. Those that hold for whole groups of states are generated here; the
// hand-written roads and the error pages are appended after them. The last value of a row is true
// for a gated edge and false for one taken at once. Only the restart and the edges around the
// settings page's resets are not gated.
QVector<EdgeRow> edges()
{
    // The generated pages are in this list too, so the restart below also covers error pages and
    // confirmations. INITIAL is covered as well and gets an edge to itself.
    const QVector<StateRow> all = states();
    // states() has called errorRows() for itself, but the rows come out the same, so the page
    // labels built from these match those in the state list.
    const QVector<ErrorRow> errors = errorRows();
    QVector<EdgeRow> rows;

    // Every state returns to INITIAL on the restart, at once.
    for (const StateRow &state : all)
        rows.append({ state.label, Handler, SIGNAL(restartStateMachine()), "INITIAL", false });

    QStringList confirmed = waitingStates();
    // Kept apart from the waiting labels because the special watch name further down is accepted
    // on error pages but not on every waiting state.
    QStringList errorPages;
    for (const ErrorRow &error : errors) {
        // The unsupported-system page is passed over here, so it takes neither resets nor a
        // special watch name. It keeps the restart and the exits from its own error row.
        if (!error.osUnsupported)
            errorPages.append(errorLabel(error));
    }
    // From here on the list has the same labels as the one in states(), though not by way of the
    // same code.
    confirmed += errorPages;
    // The settings page's reset asks first; its hardware reset does not. Both at once.
    for (const QString &label : qAsConst(confirmed)) {
        // Each label yields four rows, so the 12 waiting states alone give 48. For CHARGING they
        // run from CHARGING to "CONFIRMRESET (CHARGING)", from CHARGING to HWRESETDEVICE, from the
        // confirmation to RESETDEVICE (user), and from the confirmation back to CHARGING.
        const QString confirm = confirmResetLabel(label);
        rows.append({ label, Settings, SIGNAL(factoryReset()), confirm, false });
        rows.append({ label, Settings, SIGNAL(hardwareReset()), "HWRESETDEVICE", false });
        // The confirmation answers the same performFactoryReset() as the reset button of an error
        // page, and only the source label decides between the user and the system reset.
        rows.append({ confirm, Handler, SIGNAL(performFactoryReset()), "RESETDEVICE (user)", false });
        // On a confirmation, continuing means declining, and it returns to the page that asked.
        // For an error page this is the page itself and not the target of its own continue exit,
        // so the error is shown again with its choices intact.
        rows.append({ confirm, Handler, SIGNAL(continueFromError()), label, false });
    }

    // The two states in which a visit has come to rest. Only these accept the extra jobs below, so
    // such a job does not cut into a running check or upload.
    const QStringList resting { "CHARGING", "CHARGED" };
    // A name that needs nothing more ends in CHARGING through NameProcessed(), so a name entered
    // on an error page does not lead back to that error.
    for (const QString &label : resting + errorPages)
        rows.append({ label, Settings, SIGNAL(specialWatchName()), "PROCESSWATCHNAME", true });
    for (const QString &label : resting) {
        // A firmware update asked for in the settings goes directly to updating, past
        // CHECKINGFIRMWARE and the FIRMWAREAVAILABLE page. Its failures use the pages of the
        // normal update, whose network error continues at GETDEVCONFIG.
        rows.append({ label, Settings, SIGNAL(firmwareUpdate()), "FIRMWAREUPDATING (normal)", true });
        rows.append({ label, Handler, SIGNAL(golfGlobalUpdate()), "CONFIRMGOLFGLOBALUPDATE", true });
        // Dismissing that page leads to CHARGING even when it was opened from CHARGED.
        rows.append({ label, Handler, SIGNAL(showLostStorage()), "MUSICLOSTSTORAGE", true });
    }

    // These rows already carry their gate flag, so they are added unchanged.
    rows += roadAndSideRoads();

    // One row into each page and one for each of its exits. GETDEVINFO with TryReboot() gives an
    // edge from GETDEVINFO to "ERRORSTATE (GETDEVINFO TryReboot())", and another from there on
    // performDeviceReboot() to REBOOTINGONREQUEST. The unsupported-system row is included, since
    // only its resets and special name were left out above.
    for (const ErrorRow &error : errors) {
        const QString page = errorLabel(error);
        // The failing state always reports its own error, so the sender is fixed here and error
        // rows do not carry one.
        rows.append({ error.source, Own, error.signal, page, true });
        // A row without exits adds nothing in this loop and keeps only the edge that leads in.
        for (const ErrorExit &exit : error.exits)
            rows.append({ page, exit.sender, exit.signal, exit.target, true });
    }
    return rows;
}

// Connections that call a slot or pass a signal on but choose no state. A row reads sender,
// signal, receiver, slot or signal. A signal may also be an edge: QUICKFIX moves on with
// EphemerisTimeout() while the handler's onQuickFixTimedOut() is told of it, so removing the relay
// leaves the road intact and loses only the notice.
QVector<RelayRow> relays()
{
    // Stands in a label column when that end of the connection is the handler and not a state.
    // Inside this function the name hides the helper handler() that builds error exits.
    const QString handler;
    // The handler's performOrvaneUpdate() and continueFromError() are passed to slots of
    // ORVANEAVAILABLE because its road edges wait for the state's own downloadStarted() and
    // wentOn(), not for the handler. Where the last column is a SIGNAL, as with requestQuit(), Qt
    // sends that signal on in turn. Rows with the handler at both ends connect one of its signals
    // to its own slot or to another of its signals.
    QVector<RelayRow> rows {
        { "GETDEVINFO", SIGNAL(SessionDisconnected()), handler, SLOT(onDisconnectError()) },
        { "GETDEVPREFS", SIGNAL(SessionDisconnected()), handler, SLOT(onDisconnectError()) },
        { "QUICKFIX", SIGNAL(SessionDisconnected()), handler, SLOT(onDisconnectError()) },
        { "PROCESSWATCHNAME", SIGNAL(SessionDisconnected()), handler, SLOT(onDisconnectError()) },
        { "PROCESSCONFIGURL", SIGNAL(SessionDisconnected()), handler, SLOT(onDisconnectError()) },
        { handler, SIGNAL(performOrvaneUpdate()), "ORVANEAVAILABLE", SLOT(onPerformOrvaneUpdate()) },
        { handler, SIGNAL(continueFromError()), "ORVANEAVAILABLE", SLOT(onGoOn()) },
        { handler, SIGNAL(resumeRegistration()), "REGISTRATION", SLOT(onStartRegistration()) },
        { handler, SIGNAL(quitOrvaneUpdate()), handler, SIGNAL(requestQuit()) },
        { "ORVANEDOWNLOADING", SIGNAL(orvaneInstallerLaunched()), handler, SIGNAL(requestQuit()) },
        { "MUSICSCANNINGPLAYLIST", SIGNAL(Done()), handler, SLOT(onShowMusicPage()) },
        { handler, SIGNAL(requestShowMusicPage()), handler, SLOT(onShowMusicPage()) },
        { "GETDEVINFO", SIGNAL(GotDeviceInfo()), handler, SLOT(onGotDeviceInfo()) },
        { "GETDEVPREFS", SIGNAL(GotPreferenceInfo()), handler, SLOT(onGotDevicePreferences()) },
        { handler, SIGNAL(skipFirmwareUpdate()), handler, SLOT(onSkipFirmwareUpdate()) },
        // Steps passed over and golf map updates are told on the resting page.
        { "QUICKFIX", SIGNAL(EphemerisTimeout()), handler, SLOT(onQuickFixTimedOut()) },
        { "GLOBALPROCESSCOURSES", SIGNAL(Done()), handler, SLOT(onGolfMapsUpToDate()) },
        { "GLOBALPROCESSCOURSES", SIGNAL(Reboot()), handler, SLOT(onGolfMapsUpdated()) },
        // The page says when the visit waits for the service instead of the device.
        { "GETKIVALOSETTINGS", SIGNAL(waitingForService(bool)), handler, SLOT(onWaitingForService(bool)) },
    };
    // The states whose progress() reaches the handler. A state that is not listed can still send
    // the signal, but this table does not pass it on. Both passes of each upload and all three
    // kinds of firmware update are named one by one, because every label is a state of its own.
    const QStringList reporting { "GETDEVINFO", "GETKIVALOSETTINGS", "ORVANEDOWNLOADING", "RESETDEVICE (system)",
        "RESETDEVICE (user)", "FIRMWAREUPDATINGONRESET", "FIRMWAREUPDATING (normal)", "FIRMWAREUPDATING (golf fix)",
        "UPLOADWORKOUTS (first pass)", "UPLOADWORKOUTS (retry)", "UPLOADSTEPS (first pass)", "UPLOADSTEPS (retry)",
        "QUICKFIX", "PROCESSMANIFEST", "UPLOADREQUESTED", "MUSICFIRSTTIMEUSE", "PROCESSCOURSESUMMARY",
        "GLOBALPROCESSCOURSES", "CHARGING" };
    // The signal and slot carry no value here, so one handler slot serves all of these states.
    for (const QString &label : reporting)
        rows.append({ label, SIGNAL(progress()), handler, SLOT(onProgress()) });
    // What this computer could not keep is told on the resting page: files left on the watch
    // (the declined road, a store that takes nothing), and workouts sent but not kept.
    for (const char *label : { "UPLOADSTEPS (first pass)", "UPLOADWORKOUTS (first pass)", "UPLOADREQUESTED" }) {
        // Signal and slot are matched by their text, so the parameter types have to be spelled as
        // they are declared, with the StateHelpers:: prefix and no space after the comma. The
        // compiler does not notice a misspelling inside SIGNAL() or SLOT().
        rows.append({ label, SIGNAL(filesNotKept(StateHelpers::NotWritten,QStringList)), handler,
            SLOT(onFilesNotKept(StateHelpers::NotWritten,QStringList)) });
        // Takes the same parameters as the row above but goes to a slot of its own, so the handler
        // can tell files left on the watch from workouts that were sent and only not kept here.
        rows.append({ label, SIGNAL(sentNotKept(StateHelpers::NotWritten,QStringList)), handler,
            SLOT(onSentNotKept(StateHelpers::NotWritten,QStringList)) });
    }
    // An upload's error page counts what it could not send.
    for (const char *label : { "UPLOADSTEPS (first pass)", "UPLOADSTEPS (retry)", "UPLOADWORKOUTS (first pass)",
             "UPLOADWORKOUTS (retry)", "UPLOADREQUESTED" })
        rows.append({ label, SIGNAL(filesFailed(int)), handler, SLOT(onUploadsFailed(int)) });
    // Passed from signal to signal with the QJsonObject unchanged, so whoever listens to the
    // handler need not know which of the two states is asking.
    for (const char *label : { "PROCESSWATCHNAME", "PROCESSCONFIGURL" })
        rows.append({ label, SIGNAL(requestInformation(QJsonObject)), handler, SIGNAL(requestInformation(QJsonObject)) });
    return rows;
}

} // namespace WatchStateTable
