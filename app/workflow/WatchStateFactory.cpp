/*
 * Builds the states of a watch's state machine from rows of a table. A row names a state class and
 * carries one integer argument, and the shares carry the objects that states have in common, so
 * states made from the same shares can pass results on through them. Both factory methods look the
 * class up in one static array of makers: one then runs the maker's function to create the state,
 * the other returns the class's meta object without creating anything. A class with no entry in
 * the array gives null from both.
 */
#include "WatchStateFactory.h"

#include "ChargingState.h"
#include "CheckKivaloRegistrationState.h"
#include "DeregisterWatchState.h"
#include "ErrorState.h"
#include "FirmwareCheckState.h"
#include "FirmwareUpdateState.h"
#include "FirstTimeUseState.h"
#include "FixCourseSummaryState.h"
#include "FixUpWatchState.h"
#include "GetDeviceConfigState.h"
#include "GetDeviceInfoState.h"
#include "GetDevicePrefsState.h"
#include "GetKivaloSettingsState.h"
#include "HandlerState.h"
#include "HardwareResetDeviceState.h"
#include "IsGolfState.h"
#include "KivaloRegistrationState.h"
#include "MusicFirstTimeUseState.h"
#include "MusicScanningPlaylistState.h"
#include "OrvaneUpdateAvailableState.h"
#include "OrvaneUpdateCheckState.h"
#include "OrvaneUpdateDownloadState.h"
#include "OrvaneUpdateOSUnsupportedState.h"
#include "ProcessConfigUrlState.h"
#include "ProcessCourseSummaryState.h"
#include "ProcessManifestState.h"
#include "ProcessWatchNameState.h"
#include "RebootWatchState.h"
#include "RegistrationDeclinedState.h"
#include "ResetDeviceState.h"
#include "RetryUploadStepsState.h"
#include "RetryUploadWorkoutsState.h"
#include "UpdateQuickFixState.h"
#include "UploadAnonymousState.h"
#include "UploadRequestedState.h"
#include "UploadStepsState.h"
#include "UploadUsageDataState.h"
#include "UploadWorkoutsState.h"

#include <QState>

using C = WatchStateTable::StateClass;
using Row = WatchStateTable::StateRow;
using Shares = WatchStateShares;

namespace {

// The battery is read once a minute while the watch charges.
constexpr int kBatteryPollMs = 60000;

// Ties a class of the table to its Qt meta object and to the function that constructs it. A new
// state class needs an entry in the array below, or both factory methods return null for it.
struct Maker
{
    // The search key. The lookup stops at the first match, so a second entry with the same value
    // would never be reached.
    C cls;
    // Must belong to the same class that make constructs. The compiler can't check this, because
    // make returns a plain QAbstractState pointer; a mismatch would make metaObjectOf describe
    // another class than createState builds.
    const QMetaObject *metaObject;
    // A plain function pointer, which the lambdas below convert to only because they capture
    // nothing. Whatever a state needs therefore has to come in through the row or the shares.
    QAbstractState *(*make)(const Row &, const Shares &);
};

// One maker per class of the table.
const Maker kMakers[] = {
    { C::Plain, &QState::staticMetaObject,
        [](const Row &, const Shares &) -> QAbstractState * { return new QState; } },
    { C::Handler, &HandlerState::staticMetaObject,
        [](const Row &r, const Shares &) -> QAbstractState * { return new HandlerState(r.arg); } },
    { C::GetDeviceInfo, &GetDeviceInfoState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new GetDeviceInfoState(s.session, s.watchData);
        } },
    { C::GetDevicePrefs, &GetDevicePrefsState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new GetDevicePrefsState(s.session, s.watchData);
        } },
    { C::GetDeviceConfig, &GetDeviceConfigState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new GetDeviceConfigState(s.watchData);
        } },
    { C::CheckKivaloRegistration, &CheckKivaloRegistrationState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new CheckKivaloRegistrationState(s.watchData);
        } },
    { C::GetKivaloSettings, &GetKivaloSettingsState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            // The same list of shown problems also goes to FixUpWatchState, so the two states work
            // on one record rather than each keeping its own.
            return new GetKivaloSettingsState(s.session, s.watchData, s.shownProblems);
        } },
    { C::FirstTimeUse, &FirstTimeUseState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new FirstTimeUseState(s.watchData, s.updateManager);
        } },
    { C::KivaloRegistration, &KivaloRegistrationState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            // The configuration URL is shared too: this state, both firmware states,
            // ProcessConfigUrlState and RegistrationDeclinedState are handed the same one.
            return new KivaloRegistrationState(s.configUrl, s.watchData, s.session);
        } },
    { C::OrvaneUpdateCheck, &OrvaneUpdateCheckState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new OrvaneUpdateCheckState(s.watchData, s.updateManager);
        } },
    { C::OrvaneUpdateAvailable, &OrvaneUpdateAvailableState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            // The update manager is all this state and the download state are given, so what they
            // know of an update has to reach them through it. The check state gets the same
            // manager.
            return new OrvaneUpdateAvailableState(s.updateManager);
        } },
    { C::OrvaneUpdateDownload, &OrvaneUpdateDownloadState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new OrvaneUpdateDownloadState(s.updateManager);
        } },
    { C::FirmwareCheck, &FirmwareCheckState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new FirmwareCheckState(s.configUrl, s.watchData, s.firmwareInfo);
        } },
    { C::FirmwareUpdate, &FirmwareUpdateState::staticMetaObject,
        [](const Row &r, const Shares &s) -> QAbstractState * {
            // Here the row's argument is a set of flags, and each is masked out separately. An
            // argument of 0 passes zero for both; one holding both flags passes a nonzero value
            // for each.
            return new FirmwareUpdateState(s.configUrl, s.watchData, s.firmwareInfo, s.session,
                r.arg & WatchStateTable::FirmwareOnReset, r.arg & WatchStateTable::FirmwareGolfFix, nullptr);
        } },
    { C::IsGolf, &IsGolfState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * { return new IsGolfState(s.watchData); } },
    { C::UploadSteps, &UploadStepsState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new UploadStepsState(s.watchData, s.session, s.queuedUploader, s.store, s.statistics);
        } },
    { C::RetryUploadSteps, &RetryUploadStepsState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            // Unlike the state that uploads steps, a retry gets neither the session nor the watch
            // data, only the retry uploader. The workout retry below is built the same way.
            return new RetryUploadStepsState(s.retryUploader);
        } },
    { C::UploadWorkouts, &UploadWorkoutsState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new UploadWorkoutsState(s.watchData, s.session, s.queuedUploader, s.store, s.statistics);
        } },
    { C::RetryUploadWorkouts, &RetryUploadWorkoutsState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new RetryUploadWorkoutsState(s.retryUploader);
        } },
    { C::UploadUsageData, &UploadUsageDataState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new UploadUsageDataState(s.watchData);
        } },
    { C::RebootWatch, &RebootWatchState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            // The holder is a shared pointer to a shared pointer. WatchHandler's music manager is
            // null until the watch disk is first seen, so a state built earlier needs the holder
            // to reach a manager that is set later.
            return new RebootWatchState(s.watchData, s.session, s.musicHolder);
        } },
    { C::Charging, &ChargingState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new ChargingState(s.session, kBatteryPollMs);
        } },
    { C::ResetDevice, &ResetDeviceState::staticMetaObject,
        [](const Row &r, const Shares &s) -> QAbstractState * {
            // Here the argument is a plain yes or no: 0 gives false, and any other value, such as
            // 1 or 2, gives true.
            return new ResetDeviceState(s.store, s.session, s.watchData, r.arg != 0);
        } },
    { C::HardwareResetDevice, &HardwareResetDeviceState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new HardwareResetDeviceState(s.session, s.watchData);
        } },
    { C::UpdateQuickFix, &UpdateQuickFixState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new UpdateQuickFixState(nullptr, s.session, s.watchData);
        } },
    { C::FixUpWatch, &FixUpWatchState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new FixUpWatchState(nullptr, s.session, s.watchData, s.shownProblems);
        } },
    { C::UploadAnonymous, &UploadAnonymousState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new UploadAnonymousState(nullptr, s.session, s.watchData);
        } },
    { C::ProcessManifest, &ProcessManifestState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new ProcessManifestState(nullptr, s.session, s.watchData);
        } },
    { C::UploadRequested, &UploadRequestedState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            // Takes the same five shares as the states that upload steps and workouts, so all
            // three use one queue, one store and one set of statistics.
            return new UploadRequestedState(s.watchData, s.session, s.queuedUploader, s.store, s.statistics);
        } },
    { C::ProcessCourseSummary, &ProcessCourseSummaryState::staticMetaObject,
        [](const Row &r, const Shares &s) -> QAbstractState * {
            return new ProcessCourseSummaryState(s.session, s.watchData, r.arg != 0);
        } },
    { C::FixCourseSummary, &FixCourseSummaryState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new FixCourseSummaryState(s.session);
        } },
    { C::MusicFirstTimeUse, &MusicFirstTimeUseState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new MusicFirstTimeUseState(s.watchData, s.musicHolder);
        } },
    { C::MusicScanningPlaylist, &MusicScanningPlaylistState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new MusicScanningPlaylistState(s.musicHolder);
        } },
    { C::ProcessWatchName, &ProcessWatchNameState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new ProcessWatchNameState(s.session, s.watchData);
        } },
    { C::DeregisterWatch, &DeregisterWatchState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            // Gets the same firmware information as the firmware check and update states, besides
            // the session and the watch data.
            return new DeregisterWatchState(s.session, s.watchData, s.firmwareInfo);
        } },
    { C::ProcessConfigUrl, &ProcessConfigUrlState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new ProcessConfigUrlState(s.session, s.watchData, s.configUrl);
        } },
    { C::RegistrationDeclined, &RegistrationDeclinedState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new RegistrationDeclinedState(s.session, s.watchData, s.configUrl);
        } },
    { C::Error, &ErrorState::staticMetaObject,
        [](const Row &r, const Shares &s) -> QAbstractState * {
            // The argument is cast to an error type with no range check, so the row must hold a
            // valid HandlerErrors value. One class thus serves many error pages, one for each row.
            return new ErrorState(HandlerErrors::Type(r.arg), s.muid, s.updateManager);
        } },
    { C::OSUnsupported, &OrvaneUpdateOSUnsupportedState::staticMetaObject,
        [](const Row &, const Shares &s) -> QAbstractState * {
            return new OrvaneUpdateOSUnsupportedState(s.muid, s.updateManager);
        } },
};

// Searches the array in order and returns a pointer into it. The array is static and constant, so
// the pointer stays valid while the program runs and must not be deleted.
const Maker *makerOf(C cls)
{
    for (const Maker &maker : kMakers) {
        if (maker.cls == cls)
            return &maker;
    }
    // Reached when no entry has this class; both callers test for it before using the result.
    return nullptr;
}

} // namespace

// Each call creates a new object, so two rows of the same class give two separate states. No
// pointer to it is kept here, so the caller must take ownership, and must handle null for a class
// without a maker.
QAbstractState *WatchStateFactory::createState(const Row &row, const Shares &shares) const
{
    const Maker *maker = makerOf(row.cls);
    // For example, a row of class ResetDevice with argument 1 finds that class's maker, whose
    // function returns a new ResetDeviceState with true as its last argument.
    return maker ? maker->make(row, shares) : nullptr;
}

// Needs no shares and creates no state, so a class can be examined before any watch objects exist.
// The result points to Qt's static data and is not the caller's to delete.
const QMetaObject *WatchStateFactory::metaObjectOf(C cls)
{
    const Maker *maker = makerOf(cls);
    return maker ? maker->metaObject : nullptr;
}
