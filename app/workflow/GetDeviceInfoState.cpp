/*
 * Sends one device-information request on entry and turns the answer into a decision. The answer
 * goes into the watch data first; decide then looks at recovery mode, the volume actions and first
 * use, in that order, and names the signal to emit. Choosing is kept apart from emitting, so the
 * chosen text can be logged after the signal has gone out. Session errors and disconnects leave by
 * signals of their own.
 */
#include "GetDeviceInfoState.h"

#include "FitnessDeviceInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "WatchData.h"

namespace {

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// Couples a signal of the state, held as a member function pointer, with the text logged for it.
// onSessionDeviceInfo calls the pointer on itself, which emits the signal.
struct Decision
{
    void (GetDeviceInfoState::*signal)();
    const char *text;
};

// 0 nothing to do, 1 try a reboot, 2 format, 3 broken.
bool volumeDecision(int action, bool internal, Decision &decision)
{
    switch (action) {
    case 1:
        decision = { &GetDeviceInfoState::TryReboot, internal ? "Internal TryReboot" : "External TryReboot" };
        return true;
    case 2:
        // Only formatting has a signal for each volume. The reboot and broken cases share one
        // signal, and just the logged text tells the volumes apart.
        decision = internal ? Decision { &GetDeviceInfoState::FormatInternalVolume, "Internal Format" }
                            : Decision { &GetDeviceInfoState::FormatExternalVolume, "External Format" };
        return true;
    case 3:
        decision = { &GetDeviceInfoState::VolumeBroken, internal ? "Internal BROKEN" : "External BROKEN" };
        return true;
    default:
        // Leaves `decision` untouched, so the caller's default survives an action of 0 or a value
        // not listed above.
        return false;
    }
}

// The first test that matches wins.
Decision decide(const FitnessDeviceInfo &info, bool firstUse)
{
    // The outcome when no test below matches.
    Decision decision { &GetDeviceInfoState::DeviceOK, "DeviceOK" };
    if (info.inRecoveryMode())
        return { &GetDeviceInfoState::RecoveryMode, "RecoveryMode" };
    // The internal volume goes first, and || stops at the first match: internal action 2 with
    // external action 1 gives FormatInternalVolume, and the external action is not looked at for
    // this answer.
    if (volumeDecision(info.getIntVolAction(), true, decision) || volumeDecision(info.getExtVolAction(), false, decision))
        return decision;
    // Tested after the volumes, so a new watch whose volume needs a format or reboot gets that
    // signal instead of FirstTimeUse.
    if (firstUse)
        return { &GetDeviceInfoState::FirstTimeUse, "FirstTimeUse" };
    return decision;
}

} // namespace

GetDeviceInfoState::GetDeviceInfoState(
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
{ }

GetDeviceInfoState::~GetDeviceInfoState() = default;

void GetDeviceInfoState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    setProgress(-1);
    if (!m_watchData || !m_session) {
        Logger::LogError(0, "GetDeviceInfoState::onEntry", QStringLiteral("Shared pointer is NULL."));
        return;
    }
    IFilteredSessionManager *view = m_session.data();
    connect(view, &IFilteredSessionManager::sessionDeviceInfo, this, &GetDeviceInfoState::onSessionDeviceInfo);
    connect(view, &IFilteredSessionManager::sessionError, this, &GetDeviceInfoState::onSessionError);
    connect(view, &IFilteredSessionManager::sessionDisconnected, this, &GetDeviceInfoState::SessionDisconnected);
    // Asked for only once the connections are in place, so an answer given inside the call is
    // received.
    m_session->onGetDeviceInfo();
}

void GetDeviceInfoState::onExit(QEvent *event)
{
    // Drops all three connections, which also lets the next entry connect again without doubled
    // signals.
    if (m_session)
        m_session->disconnect(this);
    HandlerState::onExit(event);
}

void GetDeviceInfoState::onSessionDeviceInfo(FitnessDeviceInfo aInfo)
{
    const char category[] = "GetDeviceInfoState::onSessionDeviceInfo";
    if (!m_watchData)
        return;
    m_watchData->seedFitnessDeviceInfo(aInfo);
    setProgress(100);

    // The stored copy decides, so every later state sees what this decision saw.
    const QSharedPointer<FitnessDeviceInfo> stored = m_watchData->getFitnessDeviceInfo().toStrongRef();
    // Falls back to the answer itself if the watch data has no stored copy. The first-use flag is
    // taken from the answer in both cases.
    const Decision decision = decide(stored ? *stored : aInfo, aInfo.isFirstUse());
    (this->*decision.signal)();

    // Directly connected receivers of the decision signal have already run when this is logged, so
    // their own log lines can come before it.
    Logger::LogInformation(
        category, QStringLiteral("%1: %2").arg(m_watchData->getMUID(), QString::fromLatin1(decision.text)));
    Logger::LogInformation(category,
        QStringLiteral("PID:%1 (%2)").arg(text(aInfo.getProductId()), text(aInfo.getProductIdSwapped())));
    Logger::LogInformation(category, QStringLiteral("HW :%1").arg(text(aInfo.getHwRevision())));
    Logger::LogInformation(category, QStringLiteral("SW :%1").arg(text(aInfo.getSwVersion())));
    Logger::LogInformation(category, QStringLiteral("BLE:%1").arg(aInfo.getBLEVersion()));
    Logger::LogInformation(category, QStringLiteral("INT:%1").arg(aInfo.getIntVolStatus()));
    Logger::LogInformation(category, QStringLiteral("EXT:%1").arg(aInfo.getExtVolStatus()));
    Logger::LogInformation(category, QStringLiteral("1st:%1").arg(flag(aInfo.isFirstUse())));
    Logger::LogInformation(category, QStringLiteral("REC:%1").arg(flag(aInfo.inRecoveryMode())));
    emit GotDeviceInfo();
}

void GetDeviceInfoState::onSessionError(::SessionError aError)
{
    // The watch data serves only the log line here, so its absence does not hold back the error
    // signal.
    const QString muid = m_watchData ? m_watchData->getMUID() : QString();
    Logger::LogInformation(
        "GetDeviceInfoState::onSessionError", QStringLiteral("%1: Session error: %2").arg(muid, aError.toString()));
    // Type 2 alone is reported as CannotConnect; every other type becomes the plain SessionError
    // signal.
    if (aError.mType == 2)
        emit CannotConnect();
    else
        emit SessionError();
}
