/*
 * Asks for a watch name and acts on it when it is one of the reserved names, or else reports
 * NameProcessed. The answer is looked up in a fixed table whose row says whether to deregister, to
 * register with a custom configuration or to move to another environment. Only the last changes
 * anything here: it finds the environment's URL in the config service, stores the environment,
 * updates the shared preferences and has a PreferencesHandler write them to the watch.
 */
#include "ProcessWatchNameState.h"

#include "ConfigService.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "Preferences.h"
#include "PreferencesHandler.h"
#include "ServiceKeys.h"
#include "StateHelpers.h"
#include "SystemConfig.h"
#include "WatchData.h"

namespace {

// Deregister and CustomConfig end in a signal alone; Reregister also needs the row's key and
// environment, which are null in the other rows.
enum class Command { Deregister, CustomConfig, Reregister };

// One reserved name. A prefix row is a beta: the rest of the name carries the beta digit.
struct NameRow
{
    const char *name;
    bool prefix;
    Command command;
    // Re-registration only: the configuration key of the environment's URL and the
    // environment's name (a beta's is followed by the rest of the name in lower case).
    const char *key;
    const char *environment;
};

// In the order they are tried; the first that matches decides.
const QVector<NameRow> &nameRows()
{
    using PH = PreferencesHandler;
    // No reserved name below begins with another row's prefix, so the order does not yet affect
    // the result; a new prefix that extends an existing one would have to stand before it. The
    // last two rows share one URL key but not the environment name: a digit 3 gives "prod-beta3"
    // or "beta3".
    static const QVector<NameRow> rows {
        { PH::kDEREGISTER_WATCH, false, Command::Deregister, nullptr, nullptr },
        { PH::kREREGISTER_CUSTOM, false, Command::CustomConfig, nullptr, nullptr },
        { PH::kREREGISTER_TEST, false, Command::Reregister, CSKey::cfg_serv_test, "test" },
        { PH::kREREGISTER_PREPROD, false, Command::Reregister, CSKey::cfg_serv_preprod, "preprod" },
        { PH::kREREGISTER_PROD, false, Command::Reregister, CSKey::cfg_serv_prod, "prod" },
        { PH::kREREGISTER_EVAL, false, Command::Reregister, CSKey::cfg_serv_eval, "eval" },
        { PH::kREREGISTER_TEST_BETA, true, Command::Reregister, CSKey::cfg_serv_test_beta, "test-beta" },
        { PH::kREREGISTER_PREPROD_BETA, true, Command::Reregister, CSKey::cfg_serv_preprod_beta, "preprd-beta" },
        { PH::kREREGISTER_PROD_BETA, true, Command::Reregister, CSKey::cfg_serv_prod_beta, "prod-beta" },
        { PH::kREREGISTER_BETA, true, Command::Reregister, CSKey::cfg_serv_prod_beta, "beta" },
    };
    return rows;
}

bool matches(const NameRow &row, const QString &name)
{
    const QString reserved = QString::fromLatin1(row.name);
    return row.prefix ? name.startsWith(reserved, Qt::CaseSensitive) : name == reserved;
}

// The row pointer stays valid after the return, because the table is static and is not changed
// once built. Null means an ordinary name.
const NameRow *findRow(const QString &name)
{
    for (const NameRow &row : nameRows()) {
        if (matches(row, name))
            return &row;
    }
    return nullptr;
}

QString environmentOf(const NameRow &row, const QString &name)
{
    QString environment = QString::fromLatin1(row.environment);
    // "BLO-MUZY-DUFE" has 13 characters, so "BLO-MUZY-DUFE3" leaves "3" and gives "test-beta3".
    // Whole-name rows skip this, as nothing can follow their name.
    if (row.prefix)
        environment += name.mid(int(qstrlen(row.name))).toLower();
    return environment;
}

} // namespace

ProcessWatchNameState::ProcessWatchNameState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
{ }

ProcessWatchNameState::~ProcessWatchNameState() = default;

void ProcessWatchNameState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    Logger::LogInformation("ProcessWatchNameState::onEntry", QStringLiteral("Request watch name"));
    emit requestInformation(QJsonObject { { QStringLiteral("watchName"), 1 } });
}

void ProcessWatchNameState::onExit(QEvent *event)
{
    if (m_session)
        m_session->disconnect(this);
    if (m_preferencesHandler) {
        // The handler is only scheduled for deletion, so its signals to this state are cut at
        // once.
        m_preferencesHandler->disconnect(this);
        m_preferencesHandler.reset();
    }
    QState::onExit(event);
}

void ProcessWatchNameState::onInformationResponse(QJsonObject resp)
{
    // Anything but text under the key is no name.
    const QString name = resp.value(QStringLiteral("watchName")).toString();
    Logger::LogInformation("ProcessWatchNameState::onInformationResponse", QStringLiteral("Process : %1").arg(name));
    const NameRow *row = findRow(name);
    if (row && row->command == Command::Deregister) {
        deregisterWatch();
        return;
    }
    if (row && row->command == Command::CustomConfig) {
        customRegisterWatch();
        return;
    }
    QString url;
    // False covers an ordinary name, a beta name without its digit and an empty URL alike; all of
    // them end in NameProcessed.
    if (getReregisterConfigUrl(name, url)) {
        reregisterWatch(name, url);
        return;
    }
    emit NameProcessed();
}

void ProcessWatchNameState::deregisterWatch()
{
    Logger::LogInformation("ProcessWatchNameState::deregisterWatch", QString());
    emit DeregisterWatch();
}

void ProcessWatchNameState::customRegisterWatch()
{
    Logger::LogInformation("ProcessWatchNameState::customRegisterWatch", QString());
    emit RegisterCustomConfig();
}

// True only when url ends up non-empty; a missing config service or an empty configured value
// therefore gives false, like a name that is not reserved for re-registration.
bool ProcessWatchNameState::getReregisterConfigUrl(const QString &name, QString &url) const
{
    const char category[] = "ProcessWatchNameState::getReregisterConfigUrl";
    Logger::LogInformation(category, QStringLiteral("Get config url for name: %1").arg(name));
    const NameRow *row = findRow(name);
    if (!row || row->command != Command::Reregister) {
        url.clear();
        Logger::LogInformation(category, QStringLiteral("Name not special => no config change"));
        return false;
    }
    const QSharedPointer<ConfigService> service
        = m_watchData ? m_watchData->getConfigService().toStrongRef() : QSharedPointer<ConfigService>();
    url = Util::assertNotNull(QString::fromLatin1(category), service) ? service->getConfigValue(QString::fromLatin1(row->key))
                                                                       : QString();
    if (row->prefix) {
        const QChar beta = name.isEmpty() ? QChar() : name.at(name.size() - 1);
        // The last character alone is the beta digit, and only '0' to '9' pass. "BLO-MUZY-DUFE3"
        // turns a configured "beta%1" into "beta3"; the bare prefix ends in 'E', so its URL is
        // cleared and the method returns false.
        if (beta < QLatin1Char('0') || beta > QLatin1Char('9')) {
            Logger::LogInformation(category, QStringLiteral("Invalid BETA name: %1").arg(name));
            url.clear();
        } else {
            url.replace(QStringLiteral("%1"), QString(beta));
            Logger::LogInformation(category, QStringLiteral("Register to BETA%1 (%2)").arg(QString(beta), url));
        }
    } else {
        Logger::LogInformation(category, QStringLiteral("Register to %1").arg(url));
    }
    return !url.isEmpty();
}

void ProcessWatchNameState::reregisterWatch(const QString &name, const QString &configUrl)
{
    const char category[] = "ProcessWatchNameState::reregisterWatch";
    const QSharedPointer<Preferences> preferences
        = m_watchData ? m_watchData->getPreferences().toStrongRef() : QSharedPointer<Preferences>();
    const NameRow *row = findRow(name);
    // Non-null preferences can only have come from m_watchData, so that pointer needs no test
    // below this point.
    if (!Util::assertNotNull(QString::fromLatin1(category), preferences) || !row) {
        emit NameProcessed();
        return;
    }
    const QString muid = m_watchData->getMUID();
    // An unchanged URL ends here, before the environment is stored or the exporter disabled, and
    // causes no write.
    if (preferences->getConfigUrl() == configUrl) {
        Logger::LogInformation(category, QStringLiteral("%1: Watch already using: %2").arg(muid, configUrl));
        emit NameProcessed();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("%1: Update config url: %2").arg(muid, configUrl));
    const QString environment = environmentOf(*row, name);
    Logger::LogInformation(category, QStringLiteral("Change env to: %1").arg(environment));
    // This visit goes on in it; only a start after a stored change does.
    if (!SystemConfig::SetPalloURL(environment))
        Logger::LogWarning(category, QStringLiteral("Environment %1 not stored: the next start uses the one before").arg(environment));
    // Changed before the write, since WriteToWatch serialises the object that WatchData holds at
    // that moment.
    preferences->setConfigUrl(configUrl);
    preferences->DisableExporter(Preferences::KivaloExporter);
    writePreferences(&ProcessWatchNameState::ReregisteredWatch);
}

// The caller picks the success outcome: signal is raised when the handler reports Written, while
// the two failure signals are the same for every caller.
void ProcessWatchNameState::writePreferences(void (ProcessWatchNameState::*signal)())
{
    // Uses deleteLater since one of the handler's own signals can lead to onExit, which drops the
    // handler while it is still emitting.
    m_preferencesHandler.reset(new PreferencesHandler(m_session, m_watchData), &QObject::deleteLater);
    PreferencesHandler *handler = m_preferencesHandler.data();
    connect(handler, &PreferencesHandler::Written, this, signal);
    connect(handler, &PreferencesHandler::Error, this, &ProcessWatchNameState::PreferenceError);
    connect(handler, &PreferencesHandler::SessionDisconnected, this, &ProcessWatchNameState::SessionDisconnected);
    Logger::LogInformation("ProcessWatchNameState::writePreferences", QStringLiteral("Write preferences file"));
    // Comes last, because a missing session or missing preferences makes it emit Error before it
    // returns.
    handler->WriteToWatch();
}
