/*
 * Turns a handler's state tags, percentages and errors into what its WatchStatus shows, by way of
 * a table that derived connectors fill. A tag is checked against that table before a state or
 * progress reaches the status; an unknown one is logged and dropped. Failure details noted earlier
 * wait in two members until the next state is entered, which uses them for an error and then
 * clears them. Percentages are scaled into their tag's stretch, so several states can share one
 * progress bar.
 */
#include "HandlerConnector.h"

#include "ErrorState.h"
#include "HandlerState.h"
#include "Logger.h"
#include "OrvaneUpdateAvailableState.h"
#include "SettingsController.h"
#include "SettingsViewModel.h"

namespace {

// How the service badge and the environment text follow from the configured environment.
enum class Badge { Eval, BetaProgram, Test };
enum class EnvironmentText { SameAsBadge, EnvValue };

struct BadgeRow
{
    // Null: any other environment.
    const char *environment;
    Badge badge;
    EnvironmentText text;
};

const BadgeRow kBadgeRows[] = {
    { "eval", Badge::Eval, EnvironmentText::SameAsBadge },
    { "prod", Badge::BetaProgram, EnvironmentText::SameAsBadge },
    { "preprod", Badge::BetaProgram, EnvironmentText::EnvValue },
    { nullptr, Badge::Test, EnvironmentText::EnvValue },
};

} // namespace

// Without a settings controller no model is created, and the status is left without one.
HandlerConnector::HandlerConnector(const QString &id, const QSharedPointer<SettingsController> &settingsController)
    : m_status(new WatchStatus)
    , m_settingsController(settingsController)
{
    m_status->setMuID(id);
    if (m_settingsController) {
        // The controller and the status hold the model; the connector needs none of its own.
        const QSharedPointer<SettingsViewModel> model(new SettingsViewModel);
        m_settingsController->setSettingsViewModel(model);
        m_status->setSettingsViewModel(model);
    }
}

HandlerConnector::~HandlerConnector() = default;

QSharedPointer<WatchStatus> HandlerConnector::getStatus() const
{
    return m_status;
}

bool HandlerConnector::validState(int tag) const
{
    if (m_stateMappings.contains(tag))
        return true;
    Logger::LogError(0, "HandlerConnector::validState", QStringLiteral("State tag %1 not handled").arg(tag));
    return false;
}

// Linear: on a row from 20 to 60, 50 percent gives 20 + 0.5 * 40 = 40. A -1, -1 row gives -1 at
// any percent, since its stretch is 0 wide. An unknown tag reads a default row and gives 0.
double HandlerConnector::calculateProgress(int tag, int percent) const
{
    const StateMapping row = m_stateMappings.value(tag);
    return row.from + (percent / 100.0) * (row.to - row.from);
}

void HandlerConnector::logUnmappedCommand(const char *category, WatchStatus::Command command)
{
    Logger::LogError(0, category, QStringLiteral("No signal for UI command %2").arg(int(command)));
}

int HandlerConnector::progressOf(int tag, int percent) const
{
    // A state that waits (-1) on a row of a whole page's progress shows that it works: on a
    // 1 to 100 row (a download's) the scaled value would be 0, a page without its progress.
    const StateMapping row = m_stateMappings.value(tag);
    // A partial row such as 20 to 60 is scaled even for -1: 20 - 0.4 = 19.6, shown as 19.
    if (percent < 0 && row.from >= 0 && row.from <= 1 && row.to == 100)
        return -1;
    // Truncated toward zero and never clamped.
    return static_cast<int>(calculateProgress(tag, percent));
}

void HandlerConnector::setState(int tag, int percent)
{
    if (!validState(tag))
        return;
    m_status->setState(static_cast<WatchStatus::State>(m_stateMappings.value(tag).state), progressOf(tag, percent));
}

int HandlerConnector::showEnteredState(int tag, const QAbstractState *state, QString &errorText)
{
    const auto *error = qobject_cast<const ErrorState *>(state);
    if (error && error->getError() != HandlerErrors::E_NO_ERROR) {
        // The error must reach the status before the two members are cleared below. The log text
        // is read back from the status, because the words may come from the failure and not from
        // the state.
        m_status->setError(error->getError(), error->getErrorInfo(), m_failedCount, m_failure);
        errorText = QStringLiteral("%1 %2").arg(HandlerErrors::toString(error->getError()), m_status->getErrorInfo());
    }
    // Cleared on every entered state, error or not and even with an unmapped tag, so that an old
    // failure can't explain a later error.
    m_failure = RequestFailure();
    m_failedCount = 0;
    if (const auto *offer = qobject_cast<const OrvaneUpdateAvailableState *>(state))
        m_status->setOrvaneUpdateRequired(offer->isRequired());
    const auto *handlerState = qobject_cast<const HandlerState *>(state);
    const int progress = handlerState ? handlerState->getProgress() : 0;
    setState(tag, progress);
    return progress;
}

void HandlerConnector::noteFailure(const RequestFailure &failure)
{
    m_failure = failure;
}

void HandlerConnector::setProgress(int tag, int percent)
{
    if (!validState(tag))
        return;
    m_status->setProgress(progressOf(tag, percent));
}

void HandlerConnector::setProgressRange(int tag, int from, int to)
{
    if (!validState(tag))
        return;
    // validState has to pass first: operator[] would add a default row for an unknown tag, which
    // would then count as handled. The new range applies from the next state or progress call;
    // nothing is shown again here.
    StateMapping &row = m_stateMappings[tag];
    row.from = from;
    row.to = to;
}

void HandlerConnector::noteFailedCount(int count)
{
    m_failedCount = count;
}

void HandlerConnector::setError(HandlerErrors::Type type, const QString &detail, int count)
{
    m_status->setError(type, detail, count);
}

void HandlerConnector::setErrorInfoURL(const QString &url)
{
    m_status->setErrorInfoURL(url);
}

void HandlerConnector::setServerFlags(const QString &environment, const QString &program, const QString &envValue)
{
    const BadgeRow *row = kBadgeRows;
    // The null row ends the search and catches any unlisted environment, so it has to stay last.
    while (row->environment && environment != QLatin1String(row->environment))
        ++row;
    QString badge;
    switch (row->badge) {
    case Badge::Eval:
        badge = QStringLiteral("eval");
        break;
    case Badge::BetaProgram:
        // Otherwise the badge stays empty. "prod" with program "beta2" gives "beta" as badge and
        // text, with "stable" both are empty; "preprod" has envValue as its text either way.
        if (program.startsWith(QLatin1String("beta")))
            badge = QStringLiteral("beta");
        break;
    case Badge::Test:
        badge = QStringLiteral("test");
        break;
    }
    m_status->setServerFlag(badge);
    m_status->setServerEnvironment(row->text == EnvironmentText::SameAsBadge ? badge : envValue);
}
