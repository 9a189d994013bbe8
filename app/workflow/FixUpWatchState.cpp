/*
 * Works as a chain of signal handlers around one settings object. Entry first deals with a
 * leftover firmware package, which ends the visit early; otherwise it builds a settings handler
 * and starts a read. The finished read leads to the first-use values and the clock, then to a time
 * query, whose answer gives the offset and starts the write back. The handler and the settings
 * last from entry to exit, while the repair flag is carried over to the next visit.
 */
#include "FixUpWatchState.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "ISettings.h"
#include "Logger.h"
#include "SettingsHandler.h"
#include "StateHelpers.h"
#include "Time.h"
#include "WatchData.h"

#include <QDateTime>

namespace {

// Integer settings of the watch settings library.
constexpr int kTimeOffsetId = 0;
// Zero means the first-use values are still to be filled in; processFirstUseDevice sets it to 1 as
// it does so.
constexpr int kFirstUseCompleteId = 1;
constexpr int kUseHeartRateId = 2;
constexpr int kLanguageId = 3;
constexpr int kVoiceLanguageId = 4;
// Raised to 1 together with kVoiceLanguageId, once that has been given a value.
constexpr int kVoiceLanguageSetId = 5;

} // namespace

FixUpWatchState::FixUpWatchState(QState* parent, const QSharedPointer<IFilteredSessionManager>& sessionManager,
    const QSharedPointer<WatchData>& watchData, const QSharedPointer<QStringList>& shownProblems)
    : QState(parent)
    , mSessionManager(sessionManager)
    , mWatchData(watchData)
    , mShownProblems(shownProblems)
{
}

FixUpWatchState::~FixUpWatchState() = default;

// A package still in the file list is taken as the sign of an upgrade that did not finish. A null
// session gives false here, and onEntry then reports it with its later check.
bool FixUpWatchState::hasFailedUpgrade() const
{
    return mSessionManager && mSessionManager->getFitnessFiles().contains(FitnessFileInfo::getFirmwarePkgName());
}

void FixUpWatchState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    const char category[] = "FixUpWatchState::onEntry";
    if (hasFailedUpgrade()) {
        // The flag limits the repair to one try. First visit: package found, flag false, so
        // delete, set the flag and ask for a reboot. Next visit with the package still there: flag
        // true, so WatchError ends it instead of another reboot.
        if (mFixingFailedUpgrade) {
            Logger::LogInformation(category, QStringLiteral("ERROR: Failed upgrade still present"));
            emit WatchError();
            return;
        }
        Logger::LogInformation(category, QStringLiteral("Fixing failed upgrade"));
        mFixingFailedUpgrade = true;
        mSessionManager->onDeleteFile(FitnessFileInfo::getFirmwarePkgName());
        emit RebootWatch();
        return;
    }
    // The package is gone after the reboot. Clearing the flag gives a later failed upgrade its own
    // delete and reboot.
    if (mFixingFailedUpgrade) {
        Logger::LogInformation(category, QStringLiteral("Fixed failed upgrade"));
        mFixingFailedUpgrade = false;
    }

    const QSharedPointer<FitnessDeviceInfo> device
        = mWatchData ? mWatchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    if (!device || !mSessionManager) {
        // Settings of a guessed model could be read from the wrong place and written over.
        Logger::LogError(0, category, QStringLiteral("No device information"));
        emit WatchError();
        return;
    }
    // The one place where mSettings can be filled; onExit empties it again, so the handlers below
    // read a null mSettings as "no visit in progress".
    mSettingsHandler = StateHelpers::settingsHandlerFor(*device, mSessionManager, mSettings);
    SettingsHandler* handler = mSettingsHandler.data();
    connect(handler, &SettingsHandler::Read, this, &FixUpWatchState::onReadSettings);
    connect(handler, &SettingsHandler::WatchError, this, &FixUpWatchState::onWatchError);
    connect(handler, &SettingsHandler::WatchResponseError, this, &FixUpWatchState::onWatchResponseError);
    connect(handler, &SettingsHandler::NoSettings, this, &FixUpWatchState::onNoSettings);
    connect(handler, &SettingsHandler::Written, this, &FixUpWatchState::onWrittenSettings);
    // Started only after all five connections are made, so that an answer given inside the call is
    // not lost.
    handler->ReadFromWatch();
}

void FixUpWatchState::onExit(QEvent* event)
{
    // Disconnected before the reset, because the reset drops only this state's reference and
    // another holder could keep the handler alive and signalling.
    if (mSettingsHandler)
        disconnect(mSettingsHandler.data(), nullptr, this, nullptr);
    mSettingsHandler.reset();
    mSettings.reset();
    // Cuts off a time answer still outstanding when the state is left.
    if (mSessionManager)
        disconnect(mSessionManager.data(), nullptr, this, nullptr);
    QState::onExit(event);
}

void FixUpWatchState::onReadSettings()
{
    const char category[] = "FixUpWatchState::onSessionFileReady";
    if (!mSettings)
        return;
    mSettings->prepare();
    // Done before the time query, so that these values are in place when the write at the end of
    // the chain sends the settings back.
    if (mSettings->getUserProfile().isFirstUse()) {
        Logger::LogInformation(category, QStringLiteral("Set-up first-use device"));
        processFirstUseDevice();
    }

    if (mSettings->getDeviceInfo().updateRTC()) {
        // Stays 0 when there is no configured service, which leaves the clock at
        // Util::Time::now(). With now at 1700000000 and a service difference of 120, the watch is
        // set to 1700000120.
        int serviceOffset = 0;
        if (mWatchData && mWatchData->isConfigured()) {
            if (const QSharedPointer<ConfigService> service = mWatchData->getConfigService().toStrongRef())
                serviceOffset = service->getServerTimeDiff();
        }
        // The watch takes its clock as a 32-bit count of seconds.
        const int clock = static_cast<int>(Util::Time::now().getSecs() + serviceOffset);
        // Has to go out before the time query below: the offset must be measured against the clock
        // as set here, not against the old one.
        mSessionManager->onSetTime(clock);
        Logger::LogInformation(category, QStringLiteral("Setting RTC to %1 (%2)")
                                             .arg(QString::fromStdString(Util::Time(clock).toISO8601(false)))
                                             .arg(clock));
    }

    Logger::LogInformation(category, QStringLiteral("Get current watch time"));
    // Connected before asking: a watch view may answer inside the call.
    connect(mSessionManager.data(), &IFilteredSessionManager::sessionGotSettings, this, &FixUpWatchState::onGotTime,
        Qt::UniqueConnection);
    SessionSettings request;
    request.retrieveTime();
    mSessionManager->onGetSettings(request);
}

void FixUpWatchState::processFirstUseDevice()
{
    const char category[] = "FixUpWatchState::processFirstUseDevice";
    int complete = 0;
    // A flag that cannot be read is treated like one already set, so nothing is changed in either
    // case.
    if (!mSettings->getValue(kFirstUseCompleteId, &complete) || complete != 0) {
        Logger::LogInformation(category, QStringLiteral("FIRSTUSECOMPLETE flag already set"));
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Set FIRSTUSECOMPLETE"));
    Logger::LogInformation(category, QStringLiteral("Settings FIRSTUSECOMPLETE"));
    mSettings->setValue(kFirstUseCompleteId, 1);
    if (mSettings->getDeviceInfo().isCardioDevice()) {
        Logger::LogInformation(category, QStringLiteral("Setting USE HR to '2'"));
        mSettings->setValue(kUseHeartRateId, 2);
    }
    int language = 0;
    // The voice language starts out as a copy of the language setting. If that cannot be read,
    // both voice settings stay as they were, so the "set" mark is not raised without a value
    // behind it.
    if (mSettings->getValue(kLanguageId, &language)) {
        mSettings->setValue(kVoiceLanguageId, language);
        mSettings->setValue(kVoiceLanguageSetId, 1);
        Logger::LogInformation(category, QStringLiteral("Set voice lang = %1").arg(static_cast<unsigned int>(language)));
    }
}

void FixUpWatchState::onGotTime(SessionSettings aSettings)
{
    const char category[] = "FixUpWatchState::onGotTime";
    // The one answer this state asked for; a later one (another component's question) is not.
    disconnect(mSessionManager.data(), &IFilteredSessionManager::sessionGotSettings, this, &FixUpWatchState::onGotTime);
    if (!mSettings)
        return;
    if (aSettings.hasTime()) {
        // The watch shows local time: its offset is the local wall clock's distance from UTC.
        QDateTime pcTime = QDateTime::currentDateTime();
        // Relabels the local clock reading as UTC without shifting it, so the subtraction yields
        // the zone offset plus any error of the watch's clock. At 14:00 local time in a UTC+2
        // zone, a watch at 12:00:00 UTC gives 7200 seconds, and one running five seconds slow
        // gives 7205.
        pcTime.setTimeSpec(Qt::UTC);
        const QDateTime watchTime = QDateTime::fromSecsSinceEpoch(aSettings.getTime(), Qt::UTC);
        const int offset = static_cast<int>(watchTime.secsTo(pcTime));
        Logger::LogInformation(category, QStringLiteral("PC time: %1").arg(pcTime.toString(Qt::TextDate)));
        Logger::LogInformation(category, QStringLiteral("Watch time: %1").arg(watchTime.toString(Qt::TextDate)));
        Logger::LogInformation(category, QStringLiteral("Offset: %1").arg(offset));
        mSettings->setValue(kTimeOffsetId, offset);
    } else {
        Logger::LogError(0, category, QStringLiteral("Time not present"));
    }
    // Reached with or without a time in the answer. When it is missing, the stored offset is left
    // alone and the other changes are still written.
    writeSettings();
}

void FixUpWatchState::writeSettings()
{
    Logger::LogInformation("FixUpWatchState::writeSettings", QStringLiteral("Write back settings if updated"));
    // The handler is used unchecked because onGotTime has just seen mSettings set, and onExit
    // drops the two together. The result comes back through the signals connected in onEntry.
    mSettingsHandler->WriteToWatch();
}

void FixUpWatchState::onWrittenSettings()
{
    Logger::LogInformation("FixUpWatchState::onWittenSettings", QStringLiteral("Updated Settings => done"));
    emit Done();
}

void FixUpWatchState::onWatchError()
{
    Logger::LogError(0, "FixUpWatchState::onWatchError", QStringLiteral("Error getting Settings"));
    // Separates a read that the watch refused from the remaining errors. With no handler to ask,
    // the general WatchError is sent.
    if (mSettingsHandler && mSettingsHandler->readRefused())
        emit WatchRefused();
    else
        emit WatchError();
}

void FixUpWatchState::onWatchResponseError()
{
    const char category[] = "FixUpWatchState::onWatchResponseError";
    Logger::LogError(0, category, QStringLiteral("Error, watch rejected settings changes"));
    // An empty text means there is nothing to show, so the workflow goes on just as after a
    // successful write. The settings are still held at this point, as onExit has not run yet.
    const QString detail = StateHelpers::settingsProblemToShow(mShownProblems, mSettings.data(), category);
    if (detail.isEmpty())
        emit Done();
    else
        emit WatchResponseError(detail);
}

void FixUpWatchState::onNoSettings()
{
    Logger::LogError(0, "FixUpWatchState::onNoSettings", QStringLiteral("No settings file"));
    emit NoSettings();
}
