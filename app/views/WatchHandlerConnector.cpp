/*
 * Turns the progress, details and music of one watch into what its status object shows, and passes
 * the window's commands back to the device handler. Constant tables drive most of this: commands
 * to handler members, handler states to a status and a stretch of the bar, stretches by watch
 * family, and the music connections. The constructor loads the first two tables and connects the
 * signals. Device information then replaces four of the stretches, while the other setters write
 * to the shared m_status. The music model and controller do not exist until setMusic is first
 * called.
 */
#include "WatchHandlerConnector.h"

#include "FitnessDeviceInfo.h"
#include "IDeviceHandler.h"
#include "Logger.h"
#include "MusicController.h"
#include "MusicManager.h"
#include "MusicViewModel.h"
#include "Preferences.h"
#include "SettingsController.h"
#include "WatchHandler.h"

namespace {

// Each row ties a window command to an IDeviceHandler member that takes no arguments. A request
// that carries data does not fit this table and needs a slot of its own, as onInformationResponse
// has.
const HandlerConnector::CommandRow<IDeviceHandler> kCommandRows[] = {
    { WatchStatus::START_REGISTRATION, &IDeviceHandler::startRegistration },
    { WatchStatus::RESUME_REGISTRATION, &IDeviceHandler::resumeRegistration },
    { WatchStatus::PERFORM_ORVANE_UPDATE, &IDeviceHandler::performOrvaneUpdate },
    { WatchStatus::PERFORM_FACTORY_RESET, &IDeviceHandler::performFactoryReset },
    { WatchStatus::QUIT_ORVANE_UPDATE, &IDeviceHandler::quitOrvaneUpdate },
    { WatchStatus::PERFORM_WATCH_UPDATE, &IDeviceHandler::performFirmwareUpdate },
    { WatchStatus::SKIP_WATCH_UPDATE, &IDeviceHandler::skipFirmwareUpdate },
    { WatchStatus::FORMAT_MUSIC_VOLUME, &IDeviceHandler::formatMusicVolume },
    { WatchStatus::PERFORM_MUSIC_SCAN, &IDeviceHandler::performMusicScan },
    { WatchStatus::SKIP_MUSIC_SCAN, &IDeviceHandler::skipMusicScan },
    { WatchStatus::DECLINE_REGISTRATION, &IDeviceHandler::declineRegistration },
    { WatchStatus::SHOW_MUSIC_PAGE, &IDeviceHandler::requestShowMusicPage },
    { WatchStatus::EJECT_STORAGE, &IDeviceHandler::ejectStorage },
    { WatchStatus::PERFORM_CUSTOM_REGISTER, &IDeviceHandler::performCustomRegister },
    { WatchStatus::QUIT_CUSTOM_REGISTER, &IDeviceHandler::quitCustomRegister },
    { WatchStatus::REBOOT_WATCH, &IDeviceHandler::performDeviceReboot },
    { WatchStatus::FIX_GOLF_MAPS, &IDeviceHandler::fixGolfMaps },
    { WatchStatus::FIX_COURSE_INDEX, &IDeviceHandler::fixCourseIndex },
    { WatchStatus::CONTINUE_FROM_ERROR, &IDeviceHandler::continueFromError },
    { WatchStatus::RETRY_UPLOADS, &IDeviceHandler::retryUploads },
    { WatchStatus::SKIP_TO_CHARGING, &IDeviceHandler::skipToCharging },
    { WatchStatus::CONFIRM_DECLINE_REGISTRATION, &IDeviceHandler::confirmDeclineRegistration },
};

// The normal road of a registered watch runs through the narrow rows without overlap; pages
// that wait for the user, updates, resets and music use the whole bar.
const HandlerConnector::TagRow kTagRows[] = {
    { WatchHandler::INITIAL, WatchStatus::NOT_CONNECTED, 0, 100 },
    { WatchHandler::GETDEVINFO, WatchStatus::CONNECTED, 0, 100 },
    { WatchHandler::GETDEVPREFS, WatchStatus::PREPARING, 6, 10 },
    { WatchHandler::GETDEVCONFIG, WatchStatus::PREPARING, 11, 15 },
    { WatchHandler::CHECKREGISTRATION, WatchStatus::TRANSFERING, 16, 20 },
    { WatchHandler::GETKIVALOSETTINGS, WatchStatus::TRANSFERING, 21, 25 },
    { WatchHandler::FIRSTTIMEUSE, WatchStatus::REGISTRATION_REQUIRED, 0, 100 },
    { WatchHandler::REGISTRATION, WatchStatus::REGISTRATION_INPROGRESS, 0, 100 },
    { WatchHandler::CHECKINGORVANE, WatchStatus::TRANSFERING, 26, 30 },
    { WatchHandler::ORVANEAVAILABLE, WatchStatus::ORVANE_UPDATE_AVAILABLE, 0, 100 },
    { WatchHandler::ORVANEDOWNLOADING, WatchStatus::ORVANE_UPDATE_DOWNLOADING, 1, 100 },
    { WatchHandler::CHECKINGFIRMWARE, WatchStatus::TRANSFERING, 31, 35 },
    { WatchHandler::FIRMWAREAVAILABLE, WatchStatus::WATCH_UPDATE_AVAILABLE, 0, 100 },
    { WatchHandler::FIRMWAREREQUIRED, WatchStatus::WATCH_UPDATE_REQUIRED, 0, 100 },
    { WatchHandler::FIRMWAREUPDATING, WatchStatus::WATCH_UPDATING, 1, 100 },
    { WatchHandler::ISGOLF, WatchStatus::EXPORTING, 64, 64 },
    { WatchHandler::UPLOADWORKOUTS, WatchStatus::EXPORTING, 49, 63 },
    { WatchHandler::UPLOADSTEPS, WatchStatus::EXPORTING, 41, 48 },
    { WatchHandler::UPLOADUSAGEDATA, WatchStatus::FINISHING, 85, 88 },
    { WatchHandler::REBOOTINGAFTERRESET, WatchStatus::REBOOTING_AFTER_RESET, 0, 100 },
    { WatchHandler::REBOOTINGAFTERUPDATE, WatchStatus::REBOOTING_AFTER_UPDATE, 0, 100 },
    { WatchHandler::CHARGING, WatchStatus::CHARGING, 0, 100 },
    { WatchHandler::CHARGED, WatchStatus::CHARGED, 0, 100 },
    { WatchHandler::FIRMWAREUPDATINGONRESET, WatchStatus::FACTORY_RESET, 1, 100 },
    { WatchHandler::RESETDEVICE, WatchStatus::FACTORY_RESET, 0, 100 },
    { WatchHandler::HWRESETDEVICE, WatchStatus::HARDWARE_RESET, 0, 100 },
    { WatchHandler::HWRESETREADY, WatchStatus::HARDWARE_RESET_READY, 0, 100 },
    { WatchHandler::REBOOTFAILEDUPGRADE, WatchStatus::WAIT_ON_REBOOT, 0, 100 },
    { WatchHandler::QUICKFIX, WatchStatus::UPDATING_QUICKFIX, 76, 84 },
    { WatchHandler::FIXUPWATCH, WatchStatus::TRANSFERING, 36, 40 },
    { WatchHandler::UPLOADANON, WatchStatus::FINISHING, 89, 93 },
    { WatchHandler::PROCESSMANIFEST, WatchStatus::FINISHING, 94, 96 },
    { WatchHandler::PROCESSCOURSESUMMARY, WatchStatus::GOLF_PROCESS_COURSES, 65, 75 },
    { WatchHandler::GLOBALPROCESSCOURSES, WatchStatus::GOLF_GLOBAL_UPDATE, 1, 75 },
    { WatchHandler::FIXCOURSESUMMARY, WatchStatus::WAIT_ON_REBOOT, 0, 100 },
    { WatchHandler::REBOOTINGAFTERGOLF, WatchStatus::WAIT_ON_REBOOT, 0, 100 },
    { WatchHandler::UPLOADREQUESTED, WatchStatus::FINISHING, 97, 100 },
    { WatchHandler::MUSICFIRSTTIMEUSE, WatchStatus::MUSIC_FIRST_TIME_USE, 0, 100 },
    { WatchHandler::MUSICSCANNINGPLAYLIST, WatchStatus::MUSIC_SCANNING_PLAYLST, 0, 100 },
    { WatchHandler::MUSICLOSTSTORAGE, WatchStatus::MUSIC_LOST_STORAGE, 0, 100 },
    { WatchHandler::PROCESSWATCHNAME, WatchStatus::CHARGING, 0, 100 },
    { WatchHandler::DEREGISTERWATCH, WatchStatus::CHARGING, 0, 100 },
    { WatchHandler::REREGISTERWATCH, WatchStatus::CHARGING, 0, 100 },
    { WatchHandler::GETCUSTOMCONFIGURL, WatchStatus::GET_CUSTOM_CONFIG, 0, 100 },
    { WatchHandler::PROCESSCONFIGURL, WatchStatus::REGISTERING_CUSTOM_CONFIG, 0, 100 },
    { WatchHandler::CONFIRMRESET, WatchStatus::CONFIRM_RESET, 0, 100 },
    { WatchHandler::CONFIRMGOLFGLOBALUPDATE, WatchStatus::CONFIRM_GOLF_GLOBALUPDATE, 0, 100 },
    { WatchHandler::CONFIRMDECLINEREGISTRATION, WatchStatus::REGISTRATION_DECLINED, 0, 100 },
    { WatchHandler::REGISTRATIONDECLINED, WatchStatus::REGISTRATION_DECLINED, 0, 100 },
    { WatchHandler::ERRORSTATE, WatchStatus::ERROR_STATE, 0, 100 },
    { WatchHandler::REBOOTINGONREQUEST, WatchStatus::WAIT_ON_REBOOT, 0, 100 },
};

// The stretch from 41 to 75 by watch family: steps, workouts, golf check, course summary.
struct FamilyRow
{
    // A null test ends the search in updateProgressStages, so the last row must have one and no
    // row after it would be reached.
    bool (FitnessDeviceInfo::*test)() const;
    // Only the Zenthe/Vantor row asks a second family.
    bool (FitnessDeviceInfo::*orTest)() const;
    // Text for the trace log only; it takes no part in choosing the row.
    const char *trace;
    // Each pair is the first and last percent of a stage. Equal numbers, such as 64 and 64, hold
    // the bar still during that stage.
    int steps[2];
    int workouts[2];
    int golf[2];
    // In each row this pair ends at 75, because the quick fix stage in kTagRows starts at 76 for
    // every family.
    int courseSummary[2];
};

// The first matching row wins, so the order counts: a watch that is both Zenthe and golf gets the
// first row, with 41 to 48 for steps. A golf watch of neither first-row family stays at 41 through
// steps, workouts and golf check, then runs from 41 to 75 on the course summary. Any other watch
// shares the stretch between steps, 41 to 57, and workouts, 58 to 75, and stands at 75 for the
// last two stages.
const FamilyRow kFamilyRows[] = {
    { &FitnessDeviceInfo::isZentheDevice, &FitnessDeviceInfo::isVantorDevice, "Setting progress for Zenthe/Vantor",
        { 41, 48 }, { 49, 63 }, { 64, 64 }, { 65, 75 } },
    { &FitnessDeviceInfo::isGolfDevice, nullptr, "Setting progress for Golf", { 41, 41 }, { 41, 41 }, { 41, 41 },
        { 41, 75 } },
    { nullptr, nullptr, "Setting progress for Fitness", { 41, 57 }, { 58, 75 }, { 75, 75 }, { 75, 75 } },
};

// Manager to controller, then controller to manager, each in the order they are made.
struct WireRow
{
    // Strings made by the SIGNAL and SLOT macros, which put a one-character code before the
    // signature. The connect call needs that code; the log message skips it.
    const char *signal;
    const char *member;
};

// Qt matches these signatures as text at run time, so changing a parameter type in only one of the
// two classes still compiles, and the row then fails when it is wired. Type names must be spelled
// as in the declarations, including the scope in MusicManager::RemoveFailure.
const WireRow kManagerToController[] = {
    { SIGNAL(itunesLibraryPath(QString)), SLOT(onITunesLibraryPath(QString)) },
    { SIGNAL(clearedWatchPlaylists()), SLOT(onClearedWatchPlaylists()) },
    { SIGNAL(clearedComputerPlaylists()), SLOT(onClearedComputerPlaylists()) },
    { SIGNAL(addedWatchPlaylist(QSharedPointer<IPlaylist>)), SLOT(onAddedWatchPlaylist(QSharedPointer<IPlaylist>)) },
    { SIGNAL(addedComputerPlaylist(QSharedPointer<IPlaylist>)),
        SLOT(onAddedComputerPlaylist(QSharedPointer<IPlaylist>)) },
    { SIGNAL(removedWatchPlaylist(QSharedPointer<IPlaylist>)),
        SLOT(onRemovedWatchPlaylist(QSharedPointer<IPlaylist>)) },
    { SIGNAL(replacedWatchPlaylist(QSharedPointer<IPlaylist>, QSharedPointer<IPlaylist>)),
        SLOT(onReplacedWatchPlaylist(QSharedPointer<IPlaylist>, QSharedPointer<IPlaylist>)) },
    { SIGNAL(watchDiskSpaceChanged(QString, qlonglong, qlonglong)),
        SLOT(onWatchDiskSpaceChanged(QString, qlonglong, qlonglong)) },
    { SIGNAL(gotWatchStorage()), SLOT(onGotWatchStorage()) },
    { SIGNAL(lostWatchStorage()), SLOT(onLostWatchStorage()) },
    { SIGNAL(writeQueueStarted()), SLOT(onWriteQueueStarted()) },
    { SIGNAL(writeQueueFinished()), SLOT(onWriteQueueFinished()) },
    { SIGNAL(startingRefreshPlaylists()), SLOT(onStartingScanningPlaylists()) },
    { SIGNAL(finishedRefreshPlaylists()), SLOT(onFinishedScanningPlaylists()) },
    { SIGNAL(allTracksMissingError()), SLOT(onAllTracksMissingError()) },
    { SIGNAL(someTracksMissingError()), SLOT(onSomeTracksMissingError()) },
    { SIGNAL(writePlaylistError(QString)), SLOT(onWritePlaylistError(QString)) },
    { SIGNAL(watchFullError()), SLOT(onWatchFullError()) },
    { SIGNAL(removePlaylistError(QString, MusicManager::RemoveFailure)),
        SLOT(onRemovePlaylistError(QString, MusicManager::RemoveFailure)) },
    { SIGNAL(maxWatchPlaylists(bool)), SLOT(onMaxWatchPlaylists(bool)) },
    { SIGNAL(ejectDone(bool)), SLOT(onEjectDone(bool)) },
    { SIGNAL(ejectFailed(int)), SLOT(onEjectFailed(int)) },
    { SIGNAL(playlistTooLargeError(QString, qlonglong, qlonglong, qlonglong)),
        SLOT(onPlaylistTooLargeError(QString, qlonglong, qlonglong, qlonglong)) },
    { SIGNAL(diskNotWritableError(QString, bool)), SLOT(onDiskNotWritableError(QString, bool)) },
};

// Signal and slot names do not always mirror each other: cancelling an addition goes to the slot
// that removes from the watch and the queue, and a scan request goes to onRefreshPlaylists. Pair
// them by this table, not by name.
const WireRow kControllerToManager[] = {
    { SIGNAL(addPlaylistToWatch(QSharedPointer<IPlaylist>)), SLOT(onAddPlaylistToWatch(QSharedPointer<IPlaylist>)) },
    { SIGNAL(cancelAddPlaylistToWatch(QSharedPointer<IPlaylist>)),
        SLOT(onRemovePlaylistFromWatchAndQueue(QSharedPointer<IPlaylist>)) },
    { SIGNAL(removePlaylistFromWatch(QSharedPointer<IPlaylist>)),
        SLOT(onRemovePlaylistFromWatch(QSharedPointer<IPlaylist>)) },
    { SIGNAL(refreshPlaylist(QSharedPointer<IPlaylist>, QSharedPointer<IPlaylist>)),
        SLOT(onRefreshPlaylistOnWatch(QSharedPointer<IPlaylist>, QSharedPointer<IPlaylist>)) },
    { SIGNAL(scanForPlaylists()), SLOT(onRefreshPlaylists()) },
    { SIGNAL(ejectStorage()), SLOT(onEjectStorage()) },
};

// Makes one direction of the music wiring from a table. N is deduced from the array, so a row can
// be added without changing a count.
template <size_t N>
void wire(const QObject *sender, const QObject *receiver, const WireRow (&rows)[N])
{
    // Drops every connection from this sender to this receiver before making new ones. Without it,
    // a second call with the same manager would connect each row twice, and each signal would run
    // its slot twice. Connections in the opposite direction stay.
    QObject::disconnect(sender, nullptr, receiver, nullptr);
    for (const WireRow &row : rows) {
        // The string form of connect reports a missing signal or slot through its result, so each
        // row is tested here.
        if (!QObject::connect(sender, row.signal, receiver, row.member)) {
            // A failed row is logged and the loop goes on, so one bad signature costs only its own
            // connection. Adding 1 skips the macro's code character, so the log shows
            // ejectDone(bool) without a digit in front.
            Logger::LogError(0, "WatchHandlerConnector::setMusic",
                QStringLiteral("Cannot connect %1 to %2").arg(QLatin1String(row.signal + 1), QLatin1String(row.member + 1)));
        }
    }
}

} // namespace

// The handler is kept as a raw pointer and used without a null check, so it must be valid and must
// stay alive while commands or responses can still arrive. The settings controller may be null.
WatchHandlerConnector::WatchHandlerConnector(
    IDeviceHandler *handler, const QString &id, const QSharedPointer<SettingsController> &settingsController)
    : HandlerConnector(id, settingsController)
    , m_handler(handler)
{
    // The command map is filled before the action signal is connected, so no command can meet an
    // empty map.
    addCommands(m_commands, kCommandRows);
    addStateMappings(kTagRows);
    // Indeterminate until the first state is entered.
    m_status->setProgress(-1);

    // The status belongs to the base class; this pointer is only a shorthand for the connections
    // below.
    WatchStatus *status = m_status.data();
    // Commands pass through a slot here because they must be looked up in m_commands first. The
    // handler's own notices need no lookup and go straight to the status.
    connect(status, &WatchStatus::action, this, &WatchHandlerConnector::onUIAction);
    connect(m_handler, &IDeviceHandler::stateTransitionPending, status, &WatchStatus::stateTransitionPending);
    connect(m_handler, &IDeviceHandler::requestInformation, status, &WatchStatus::requestInformation);
    connect(status, &WatchStatus::informationResponse, this, &WatchHandlerConnector::onInformationResponse);
    // Without a settings controller, no rename from the settings reaches this connector, and the
    // name comes from the watch preferences alone.
    if (m_settingsController) {
        connect(m_settingsController.data(), &SettingsController::changeWatchName, this,
            &WatchHandlerConnector::onSetWatchName);
    }
    connect(status, &WatchStatus::changeRegistrationURL, this, &WatchHandlerConnector::onSetRegistrationURL);
    // Relays this object's own signal, so whoever emits it needs no access to the status.
    connect(this, &WatchHandlerConnector::showMusicPage, status, &WatchStatus::showMusicPage);
}

// Releases this object's reference to the music controller; the handler is not deleted here.
WatchHandlerConnector::~WatchHandlerConnector() = default;

// Replaces the ranges of four stages with those of the watch's family. Until this runs, the ranges
// from kTagRows hold, and for these stages they equal the Zenthe/Vantor row. Only the percents
// change, not the status tied to each state.
void WatchHandlerConnector::updateProgressStages(const FitnessDeviceInfo &info)
{
    // The loop moves on while a row has a test and neither of its families matches. For a plain
    // fitness watch, the first two rows fail and the null test of the third stops the loop there,
    // so row always points at a valid entry.
    const FamilyRow *row = kFamilyRows;
    while (row->test && !(info.*row->test)() && !(row->orTest && (info.*row->orTest)()))
        ++row;
    // Logged under the name of the public method that calls this one.
    Logger::LogTrace("WatchHandlerConnector::setWatchDeviceInfo", QString::fromLatin1(row->trace));
    setProgressRange(WatchHandler::UPLOADSTEPS, row->steps[0], row->steps[1]);
    setProgressRange(WatchHandler::UPLOADWORKOUTS, row->workouts[0], row->workouts[1]);
    setProgressRange(WatchHandler::ISGOLF, row->golf[0], row->golf[1]);
    setProgressRange(WatchHandler::PROCESSCOURSESUMMARY, row->courseSummary[0], row->courseSummary[1]);
}

// Copies what the device reports about itself to the status. The closing signal comes last, so its
// listeners find the music and golf flags, the type and the playlist limit already set.
void WatchHandlerConnector::setWatchDeviceInfo(const FitnessDeviceInfo &info)
{
    updateProgressStages(info);
    m_status->setIsMusic(info.isMusicDevice());
    m_status->setIsGolf(info.isGolfDevice());
    // Mundro is asked before Gravik, so it wins if both are true; a device that is neither counts
    // as a Watch.
    const WatchStatus::DeviceType type = info.isMundroDevice() ? WatchStatus::Band
        : info.isGravikDevice()                                 ? WatchStatus::Puck
                                                                : WatchStatus::Watch;
    m_status->setDeviceType(type);
    // The model is there only if setMusic ran first. If it runs later, setMusic takes the limit
    // from its own info argument, so the two calls may come in either order.
    if (const QSharedPointer<MusicViewModel> model = m_status->getMusicViewModel())
        model->setMaximumPlaylists(info.getMaximumPlaylists());
    emit m_status->gotWatchInfo();
}

// As with the device information, the signal follows the setters, so a listener reads the new
// name, address and declined flag together.
void WatchHandlerConnector::setWatchPrefsInfo(const Preferences &prefs)
{
    m_status->setWatchName(prefs.GetWatchName());
    m_status->setConfigUrl(prefs.getConfigUrl());
    m_status->setDeclinedRegistration(prefs.GetDeclinedRegistration());
    emit m_status->gotWatchPrefs();
}

// Unlike the two methods above, this one emits no closing signal of its own.
void WatchHandlerConnector::setWatchConfigInfo(const QMap<QString, QString> &supportLinks, const QString &homePageUrl)
{
    m_status->setSupportLinks(supportLinks);
    m_status->setUserHomePageURL(homePageUrl);
}

// This setter and those down to setRetriedAt keep nothing here; the value goes straight to the
// status.
void WatchHandlerConnector::setFirmwareUpdateAvailable(bool available)
{
    m_status->setFirmwareUpdateAvailable(available);
}

void WatchHandlerConnector::setWaitingUploads(int count)
{
    m_status->setWaitingUploads(count);
}

void WatchHandlerConnector::noteOutcome(WatchStatus::Outcome outcome, const QString &detail, int count)
{
    m_status->noteOutcome(outcome, detail, count);
}

void WatchHandlerConnector::clearOutcome(WatchStatus::Outcome outcome)
{
    m_status->clearOutcome(outcome);
}

void WatchHandlerConnector::clearOutcomes()
{
    m_status->clearOutcomes();
}

void WatchHandlerConnector::setRetriedAt(const QDateTime &when)
{
    m_status->setRetriedAt(when);
}

// A null info leaves the model's own playlist limit in place. The argument counts only in the call
// that creates the model; later changes to the limit come through setWatchDeviceInfo.
void WatchHandlerConnector::setMusic(const QSharedPointer<MusicManager> &manager, QSharedPointer<FitnessDeviceInfo const> info)
{
    // Guards everything that must happen once. The model's two connections are made inside it, so
    // repeated calls cannot double them.
    if (!m_musicController) {
        const QSharedPointer<MusicViewModel> model(new MusicViewModel);
        if (info)
            model->setMaximumPlaylists(info->getMaximumPlaylists());
        m_musicController.reset(new MusicController(model));
        // The status gets the model before the signal below is emitted, so a listener that asks
        // the status for its model finds it.
        m_status->setMusicViewModel(model);
        connect(model.data(), &MusicViewModel::storageConnectedChanged, m_status.data(),
            &WatchStatus::storageConnectedChanged);
        connect(model.data(), &MusicViewModel::errorStateChanged, m_status.data(), &WatchStatus::musicErrorChanged);
        // Without a model the status had no disk: the first disk is news to the window too,
        // whichever page it shows then.
        emit m_status->storageConnectedChanged();
    }
    // With a null manager the music page still has its model and controller; a later call with a
    // manager adds the wiring.
    if (!manager)
        return;
    // Each call clears only its own direction before connecting, so the second does not undo the
    // first.
    wire(manager.data(), m_musicController.data(), kManagerToController);
    wire(m_musicController.data(), manager.data(), kControllerToManager);
}

// The lookup is left to the base class, so a new command without arguments needs a row in
// kCommandRows and no branch here.
void WatchHandlerConnector::onUIAction(WatchStatus::Command command)
{
    raiseCommand(m_handler, m_commands, command, "WatchHandlerConnector::onUIAction");
}

// Changes the name held by the status and sends nothing to the handler. It uses the same setter as
// setWatchPrefsInfo, so the later of the two calls decides the name.
void WatchHandlerConnector::onSetWatchName(QString name)
{
    m_status->setWatchName(name);
}

// Stores the address in the status only; starting a registration is a separate command.
void WatchHandlerConnector::onSetRegistrationURL(QString url)
{
    m_status->setRegistrationURL(url);
}

// Called directly because the answer carries a JSON object, which the argument-free members in
// m_commands cannot take.
void WatchHandlerConnector::onInformationResponse(QJsonObject response)
{
    m_handler->onInformationResponse(response);
}
