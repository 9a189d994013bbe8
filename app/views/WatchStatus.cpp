/*
 * Keeps the display data of one handler and decides when a change is worth telling. The setters
 * that signal first compare with the stored value and stay silent on a repeat. State, progress and
 * page data are reported through announce(), which records the error just told and then emits
 * statusChanged(). Leaving the error page drops the error, so setError() has to come before the
 * setState() that shows it. Changes for a resting page go through announceAtRest() and wait
 * silently in other states.
 */
#include "WatchStatus.h"

#include "Logger.h"
#include "MusicViewModel.h"
#include "SettingsViewModel.h"
#include "ViewProperties_p.h"

WatchStatus::WatchStatus(QObject *parent)
    : QObject(parent)
{
    // Signals and slots that name the type by its short name (action(Command)) resolve it.
    static const int commandType = qRegisterMetaType<WatchStatus::Command>("Command");
    Q_UNUSED(commandType)
}

WatchStatus::~WatchStatus() = default;

bool WatchStatus::getStorageConnected() const
{
    return m_musicViewModel && m_musicViewModel->storageConnected();
}

void WatchStatus::setState(State state, int progress)
{
    Logger::LogTrace("WatchStatus::setState",
                     QStringLiteral("%1 - %2 -> %3, %4 -> %5")
                         .arg(m_muid, stateToQString(m_state), stateToQString(state),
                              QString::number(m_progress), QString::number(progress)));
    // With ERROR_STATE at 0 already shown, setError() with a new detail and then
    // setState(ERROR_STATE, 0) changes neither state nor progress; this comparison is what lets
    // the new error through.
    const bool newError = state == ERROR_STATE
        && (m_errorType != m_shownErrorType || m_errorInfo != m_shownErrorInfo || m_errorFailure != m_shownErrorFailure
            || m_errorCount != m_shownErrorCount);
    if (state == m_state && progress == m_progress && !newError)
        return;
    m_state = state;
    m_progress = progress;
    // Cleared before announce(), so that a listener never reads an old error beside a normal
    // state.
    if (state != ERROR_STATE) {
        m_errorType = HandlerErrors::E_NO_ERROR;
        m_errorInfo.clear();
        m_errorFailure = RequestFailure();
        m_errorCount = 0;
    }
    announce();
}

void WatchStatus::setProgress(int progress)
{
    Logger::LogTrace("WatchStatus::setProgress",
                     QStringLiteral("%1 - %2, %3 -> %4")
                         .arg(m_muid, stateToQString(m_state), QString::number(m_progress),
                              QString::number(progress)));
    if (progress == m_progress)
        return;
    m_progress = progress;
    announce();
}

// The error is recorded ahead of the emit, so a listener that calls back into setState() is
// compared with what it was just told.
void WatchStatus::announce()
{
    m_shownErrorType = m_errorType;
    m_shownErrorInfo = m_errorInfo;
    m_shownErrorFailure = m_errorFailure;
    m_shownErrorCount = m_errorCount;
    emit statusChanged();
}

void WatchStatus::setWatchName(const QString &name)
{
    Logger::LogInformation("WatchStatus::setWatchName",
                           QStringLiteral("New: %1 (cur:%2)").arg(name, m_watchName));
    if (name == m_watchName)
        return;
    m_watchName = name;
    emit watchNameChanged(name);
}

// The id itself has no signal; a name that is already set is kept.
void WatchStatus::setMuID(const QString &muid)
{
    m_muid = muid;
    if (m_watchName.isEmpty())
        setWatchName(muid);
}

// The flag makes a first empty map count as news, though it equals the initial one.
void WatchStatus::setSupportLinks(const QMap<QString, QString> &links)
{
    if (m_supportLinksKnown && links == m_supportLinks)
        return;
    m_supportLinksKnown = true;
    m_supportLinks = links;
    emit supportLinksChanged();
}

void WatchStatus::setError(HandlerErrors::Type type, const QString &detail, int count, const RequestFailure &failure)
{
    m_errorType = type;
    m_errorInfo = detail;
    m_errorFailure = failure;
    m_errorCount = count;
}

void WatchStatus::announceAtRest()
{
    if (m_state == CHARGING || m_state == CHARGED)
        announce();
}

void WatchStatus::setWaitingUploads(int count)
{
    if (count == m_waitingUploads)
        return;
    m_waitingUploads = count;
    announceAtRest();
}

void WatchStatus::setWaitingForAccount(bool waiting)
{
    if (waiting == m_waitingForAccount)
        return;
    m_waitingForAccount = waiting;
    announce();
}

void WatchStatus::setFirmwareUpdateAvailable(bool available)
{
    if (available == m_firmwareUpdateAvailable)
        return;
    m_firmwareUpdateAvailable = available;
    announceAtRest();
}

// Detail and count are compared too: NOT_KEPT with count 2 and then 3 is told again, a second 3 is
// not.
void WatchStatus::noteOutcome(Outcome outcome, const QString &detail, int count)
{
    if (m_outcomes.contains(outcome) && m_outcomes.value(outcome) == detail && m_outcomeCounts.value(outcome) == count)
        return;
    m_outcomes.insert(outcome, detail);
    m_outcomeCounts.insert(outcome, count);
    announceAtRest();
}

void WatchStatus::clearOutcome(Outcome outcome)
{
    // Both maps hold the same keys, so the count goes along with the detail.
    m_outcomeCounts.remove(outcome);
    if (m_outcomes.remove(outcome))
        announceAtRest();
}

void WatchStatus::clearOutcomes()
{
    if (m_outcomes.isEmpty())
        return;
    m_outcomes.clear();
    m_outcomeCounts.clear();
    announceAtRest();
}

void WatchStatus::setMusicViewModel(const QSharedPointer<MusicViewModel> &model)
{
    m_musicViewModel = model;
}

void WatchStatus::setSettingsViewModel(const QSharedPointer<SettingsViewModel> &model)
{
    m_settingsViewModel = model;
}

QString WatchStatus::stateToQString(State state)
{
    return enumKeyName(state);
}

QString WatchStatus::commandToQString(Command command)
{
    return enumKeyName(command);
}
