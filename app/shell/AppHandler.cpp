/*
 * Runs the application's start-up as a state machine built from three tables: the states, the
 * gated transitions between them and the plain signal connections. The constructor builds and
 * starts the machine and waits for its first state; the handler's start() signal then sets the
 * sequence going. States report their results by signal, and the user's choices arrive as signals
 * of the handler itself, so both drive the same tables. On a state's entry onStateEntered passes
 * it to the connector, which shows it. The roads that may go on meet in WAITING, whose entry is
 * announced as orvaneCompatible().
 */
#include "AppHandler.h"

#include "AppHandlerConnector.h"
#include "CheckLegalState.h"
#include "ConfigService.h"
#include "CrashReportUploader.h"
#include "CrashReporterState.h"
#include "CrashReporterUploadState.h"
#include "ErrorSignaller.h"
#include "ErrorState.h"
#include "GetAppConfigState.h"
#include "HandlerErrors.h"
#include "HandlerState.h"
#include "Locales.h"
#include "Logger.h"
#include "NetworkProxyFactoryOrvane.h"
#include "OrvaneUpdateAvailableState.h"
#include "OrvaneUpdateCheckState.h"
#include "OrvaneUpdateDownloadState.h"
#include "OrvaneUpdateManager.h"
#include "OrvaneUpdateOSUnsupportedState.h"
#include "ServiceKeys.h"
#include "SettingsController.h"
#include "SystemConfig.h"
#include "WatchStatus.h"

#include <QEventLoop>
#include <QMetaEnum>
#include <QTimer>

namespace {

// How long the constructor waits for the machine to enter INITIAL.
constexpr int kStartWaitMs = 1000;

// The states of the machine; each error page is a state of its own.
enum Node : int {
    // Stands for the AppHandler object in the tables, not for a state. Being -1, it must not be
    // used as an index into kNodes or the array of states.
    Handler = -1,
    Initial,
    CheckLegal,
    GetAppConfig,
    CrashReport,
    CrashReportUpload,
    CheckingOrvane,
    OrvaneAvailable,
    OrvaneDownloading,
    // buildStateMachine creates the nodes from Initial up to this one in advance, and kConnections
    // relies on that. The nodes after it are created by the edges that name them.
    Waiting,
    NotCompatible1,
    OSUnsupported,
    NotCompatible2,
    NotCompatible3,
    NetworkError,
    ConfigUnavailable,
    ConfigUnavailableTime,
    DownloadFailed,
    DownloadFailedBelowMinimum,
    CrashReportNotSent,
    NodeCount
};

// The object name of a state and the tag it is reported under. The error pages share ERRORSTATE,
// so the tag alone does not tell them apart. A node without a row in kNodes would get a null label
// and the tag INITIAL, since missing array elements are zeroed.
struct NodeRow
{
    const char *label;
    AppHandler::StateTag tag;
};

// Indexed by Node.
const NodeRow kNodes[NodeCount] = {
    { "INITIAL", AppHandler::INITIAL },
    { "CHECKLEGAL", AppHandler::CHECKLEGAL },
    { "GETAPPCONFIG", AppHandler::GETAPPCONFIG },
    { "CRASHREPORT", AppHandler::CRASHREPORT },
    { "CRASHREPORTUPLOAD", AppHandler::CRASHREPORTUPLOAD },
    { "CHECKINGORVANE", AppHandler::CHECKINGORVANE },
    { "ORVANEAVAILABLE", AppHandler::ORVANEAVAILABLE },
    { "ORVANEDOWNLOADING", AppHandler::ORVANEDOWNLOADING },
    { "WAITING", AppHandler::WAITING },
    { "NOT_COMPATIBLE_1", AppHandler::ERRORSTATE },
    { "OS_UNSUPPORTED", AppHandler::ERRORSTATE },
    { "NOT_COMPATIBLE_2", AppHandler::ERRORSTATE },
    { "NOT_COMPATIBLE_3", AppHandler::ERRORSTATE },
    { "NETWORK_ERROR", AppHandler::ERRORSTATE },
    { "CONFIG_UNAVAILABLE", AppHandler::ERRORSTATE },
    { "CONFIG_UNAVAILABLE_TIME", AppHandler::ERRORSTATE },
    { "DOWNLOAD_FAILED", AppHandler::ERRORSTATE },
    { "DOWNLOAD_FAILED_BELOW_MINIMUM", AppHandler::ERRORSTATE },
    { "CRASH_REPORT_NOT_SENT", AppHandler::ERRORSTATE },
};

// The gated edges in the order they are made; a Handler sender is the handler's own signal,
// any other is the source state's.
struct EdgeRow
{
    Node from;
    // Even when the handler sends the signal, the transition belongs to the state in from. That is
    // how one continueFromError() can serve several pages: from NETWORK_ERROR it leads to
    // GETAPPCONFIG, from DOWNLOAD_FAILED to WAITING.
    bool byHandler;
    const char *signal;
    Node to;
};

// A start with the terms accepted, no crash data and a compatible version runs start(),
// AcceptLegal(), ConfigOK(), Continue(), orvaneCompatible(), which leads from INITIAL through
// CHECKLEGAL, GETAPPCONFIG, CRASHREPORT and CHECKINGORVANE to WAITING. The three NOT_COMPATIBLE
// pages and DOWNLOAD_FAILED_BELOW_MINIMUM have no edge leading out, so start-up ends there.
const EdgeRow kEdges[] = {
    { Initial, true, SIGNAL(start()), CheckLegal },
    { CheckLegal, false, SIGNAL(AcceptLegal()), GetAppConfig },
    { GetAppConfig, false, SIGNAL(ConfigOK()), CrashReport },
    { CrashReport, false, SIGNAL(Continue()), CheckingOrvane },
    { CrashReport, false, SIGNAL(DontSend()), CheckingOrvane },
    { CrashReport, true, SIGNAL(sendCrashReport()), CrashReportUpload },
    { CrashReportUpload, false, SIGNAL(Done()), CheckingOrvane },
    { CheckingOrvane, false, SIGNAL(orvaneCompatible()), Waiting },
    { CheckingOrvane, false, SIGNAL(orvaneUpdateRequired()), OrvaneAvailable },
    { OrvaneAvailable, false, SIGNAL(downloadStarted()), OrvaneDownloading },
    { CheckingOrvane, false, SIGNAL(orvaneNotCompatible(QString)), NotCompatible1 },
    { CheckingOrvane, false, SIGNAL(orvaneUnsupportedOS()), OSUnsupported },
    { OSUnsupported, true, SIGNAL(continueFromError()), Waiting },
    { OSUnsupported, false, SIGNAL(Continue()), Waiting },
    { OrvaneAvailable, false, SIGNAL(orvaneNotCompatible(QString)), NotCompatible2 },
    { OrvaneDownloading, false, SIGNAL(orvaneNotCompatible(QString)), NotCompatible3 },
    { GetAppConfig, false, SIGNAL(ConfigFail()), NetworkError },
    { NetworkError, true, SIGNAL(continueFromError()), GetAppConfig },
    { GetAppConfig, false, SIGNAL(ConfigUnavailable()), ConfigUnavailable },
    { ConfigUnavailable, true, SIGNAL(continueFromError()), GetAppConfig },
    { GetAppConfig, false, SIGNAL(ConfigUnavailableTime(QString)), ConfigUnavailableTime },
    { ConfigUnavailableTime, true, SIGNAL(continueFromError()), GetAppConfig },
    // A report that did not go is kept for the next start; a failed download leaves this
    // version in use unless it is below the minimum. An update it can do without is declined.
    { CrashReportUpload, false, SIGNAL(NotSent(QString)), CrashReportNotSent },
    { CrashReportNotSent, true, SIGNAL(continueFromError()), CheckingOrvane },
    { OrvaneDownloading, false, SIGNAL(orvaneUpdateDownloadFailed(QString)), DownloadFailed },
    { DownloadFailed, true, SIGNAL(continueFromError()), Waiting },
    { OrvaneDownloading, false, SIGNAL(orvaneUpdateDownloadFailedBelowMinimum(QString)), DownloadFailedBelowMinimum },
    { OrvaneAvailable, false, SIGNAL(wentOn()), Waiting },
};

// The plain connections, made after every edge so that a signal reaches its gate first.
struct ConnectionRow
{
    // Unlike an edge, a connection is not tied to the current state: the member is called whenever
    // the sender emits the signal.
    Node sender;
    const char *signal;
    Node receiver;
    const char *member;
};

// A row whose member is a SIGNAL forwards one signal as another, as rejectLegal() becomes
// requestQuit(). The names are strings checked only at run time, so a misspelt one compiles and
// shows up as an error logged by buildStateMachine.
const ConnectionRow kConnections[] = {
    { Handler, SIGNAL(acceptLegal()), CheckLegal, SLOT(onAcceptLegal()) },
    { Handler, SIGNAL(rejectLegal()), Handler, SIGNAL(requestQuit()) },
    { Handler, SIGNAL(performOrvaneUpdate()), OrvaneAvailable, SLOT(onPerformOrvaneUpdate()) },
    { Handler, SIGNAL(continueFromError()), OrvaneAvailable, SLOT(onGoOn()) },
    { Handler, SIGNAL(quitOrvaneUpdate()), Handler, SIGNAL(requestQuit()) },
    { OrvaneDownloading, SIGNAL(orvaneInstallerLaunched()), Handler, SIGNAL(requestQuit()) },
    { GetAppConfig, SIGNAL(ConfigOK()), Handler, SLOT(onConfigured()) },
    // Every road to WAITING goes on with this version: after the check, the system notice, a
    // declined update or a failed download.
    { Waiting, SIGNAL(entered()), Handler, SIGNAL(orvaneCompatible()) },
    { Handler, SIGNAL(continueFromError()), CrashReport, SLOT(onDontSend()) },
    { CheckLegal, SIGNAL(Waiting()), Handler, SIGNAL(showWindow()) },
    { GetAppConfig, SIGNAL(ConfigFail()), Handler, SIGNAL(showWindow()) },
    { GetAppConfig, SIGNAL(ConfigUnavailable()), Handler, SIGNAL(showWindow()) },
    { GetAppConfig, SIGNAL(ConfigUnavailableTime(QString)), Handler, SIGNAL(showWindow()) },
    { CrashReport, SIGNAL(Waiting()), Handler, SIGNAL(showWindow()) },
    { CheckingOrvane, SIGNAL(orvaneUpdateRequired()), Handler, SIGNAL(showWindow()) },
    { CheckingOrvane, SIGNAL(orvaneNotCompatible(QString)), Handler, SIGNAL(showWindow()) },
    { OrvaneDownloading, SIGNAL(progress()), Handler, SLOT(onProgress()) },
};

} // namespace

const QString AppHandler::mId = QStringLiteral("Application");
// The constructor copies this into the timer. A later change alters the number that
// onConnectionTimer logs, but not an interval already set.
int AppHandler::sContactingServerMs = 10000;

// Blocks for up to kStartWaitMs, because buildStateMachine runs a nested event loop; other events
// can therefore be handled before the constructor returns. The settings controller is declared
// ahead of the connector in the class, since the connector's constructor is given it.
AppHandler::AppHandler(const QSharedPointer<OrvaneUpdateManager> &updateManager, const QString &configUrl)
    : m_settingsController(new SettingsController(QSharedPointer<IFilteredSessionManager>(), false, nullptr))
    , m_connector(new AppHandlerConnector(this, mId, m_settingsController), &QObject::deleteLater)
    , m_updateManager(updateManager)
    , m_crashReportUploader(new CrashReportUploader)
    , m_connectionTimer(new QTimer)
{
    // Connected before the machine is built and started, so that the entry into INITIAL is
    // reported as well.
    connect(&m_machine, &TaggedStateMachineBase::enteredState, this, &AppHandler::onStateEntered);
    connect(&m_machine, &TaggedStateMachineBase::stateTransitionPending, this, &AppHandler::stateTransitionPending);
    connect(&Locales::instance(), &Locales::localeReady, this, &AppHandler::onLocaleChanged);
    // The application's own requests report without a watch's MUID; a page shows the failure
    // as a person reads it.
    connect(&ErrorSignaller::instance(), &ErrorSignaller::errorReport, this,
        [this](const QString &muid, int, const QString &, const RequestFailure &failure) {
            if (muid.isEmpty())
                m_connector->noteFailure(failure);
        });

    m_configUrl = configUrl.isEmpty() ? SystemConfig::GetDefaultConfigUrl() : configUrl;

    // No fixed proxy: the service follows the user's proxy settings.
    m_configService.reset(new ConfigService(
        ConfigService::Params(SystemConfig::ApplicationVersion(), Locales::instance().getLocale()),
        new NetworkProxyFactoryOrvane()));

    // Armed at the end of buildStateMachine and stopped by onConfigured.
    m_connectionTimer->setInterval(sContactingServerMs);
    m_connectionTimer->setSingleShot(true);
    connect(m_connectionTimer.data(), &QTimer::timeout, this, &AppHandler::onConnectionTimer);

    // The states are handed the configuration service, its URL and the uploader while they are
    // created, so all three have to be set by now.
    buildStateMachine();

    // The support links come with the configuration; until then the help panel says so.
    m_connector->setConfigUrl(m_configUrl);
    if (m_updateManager)
        m_updateManager->registerId(mId);
}

AppHandler::~AppHandler()
{
    // The timer has no parent and a QPointer does not own its target, so it has to be deleted
    // here.
    delete m_connectionTimer.data();
}

// Creates the states up to WAITING, then the edges with the error states they need, then the
// connections, and starts the machine. The connections must come last, both for the order in which
// signals arrive and because their lookup expects the states to exist.
void AppHandler::buildStateMachine()
{
    QAbstractState *states[NodeCount] = {};
    // A node without a case would give null, which the state lambda goes on to dereference. There
    // is no default label, so compilers that check switches over enums can point out a missing
    // case.
    const auto make = [&](Node node) -> QAbstractState * {
        switch (node) {
        case Initial:
        case Waiting:
            return new HandlerState(0);
        case CheckLegal:
            return new CheckLegalState;
        case GetAppConfig:
            return new GetAppConfigState(m_configService, m_configUrl);
        case CrashReport:
            return new CrashReporterState(m_crashReportUploader);
        case CrashReportUpload:
            return new CrashReporterUploadState(m_crashReportUploader, m_configService);
        case CheckingOrvane:
            return new OrvaneUpdateCheckState(mId, m_configService, m_updateManager);
        case OrvaneAvailable:
            return new OrvaneUpdateAvailableState(m_updateManager);
        case OrvaneDownloading:
            return new OrvaneUpdateDownloadState(m_updateManager);
        case NotCompatible1:
        case NotCompatible2:
        case NotCompatible3:
            // The three nodes share one error, and their labels tell where it arose: 1 in the
            // check, 2 on the page offering the update, 3 during the download.
            return new ErrorState(HandlerErrors::E_ORVANE_NOT_COMPATIBLE, mId, m_updateManager);
        case DownloadFailed:
            return new ErrorState(HandlerErrors::E_ORVANE_DOWNLOAD_FAILED, mId, m_updateManager);
        case DownloadFailedBelowMinimum:
            return new ErrorState(HandlerErrors::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM, mId, m_updateManager);
        case CrashReportNotSent:
            return new ErrorState(HandlerErrors::E_CRASH_REPORT_NOT_SENT, mId, m_updateManager);
        case OSUnsupported:
            return new OrvaneUpdateOSUnsupportedState(mId, m_updateManager);
        case NetworkError:
            return new ErrorState(HandlerErrors::E_NETWORK_ERROR, mId, m_updateManager);
        case ConfigUnavailable:
            return new ErrorState(HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM, mId, m_updateManager);
        case ConfigUnavailableTime:
            return new ErrorState(HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, mId, m_updateManager);
        case Handler:
        case NodeCount:
            break;
        }
        return nullptr;
    };
    // Returns the state of a node, and on the first call creates, names and registers it, so that
    // all the edges of a node meet in the same object. Must not be called with Handler.
    const auto state = [&](Node node) {
        if (!states[node]) {
            states[node] = make(node);
            states[node]->setObjectName(QString::fromLatin1(kNodes[node].label));
            m_machine.addTaggedState(states[node], kNodes[node].tag);
        }
        return states[node];
    };
    // The error states come into being just before their first edge.
    for (int node = Initial; node <= Waiting; ++node)
        state(static_cast<Node>(node));

    for (const EdgeRow &edge : kEdges) {
        // The cast is unchecked: transitions start from a QState, so a node in the from column
        // must not be created as another kind of QAbstractState.
        auto *source = static_cast<QState *>(state(edge.from));
        QAbstractState *target = state(edge.to);
        m_machine.gatedTransition(source, edge.byHandler ? static_cast<QObject *>(this) : source, edge.signal, target);
    }

    for (const ConnectionRow &row : kConnections) {
        // Reads the array directly and creates nothing: a row naming an error state that no edge
        // has made would find null here.
        QObject *sender = row.sender == Handler ? static_cast<QObject *>(this) : states[row.sender];
        QObject *receiver = row.receiver == Handler ? static_cast<QObject *>(this) : states[row.receiver];
        // A failed row is logged and skipped; the rest of the start-up goes on without that
        // connection.
        if (!connect(sender, row.signal, receiver, row.member)) {
            Logger::LogError(0, "AppHandler::AppHandler",
                QStringLiteral("Cannot connect %1 to %2").arg(QLatin1String(row.signal), QLatin1String(row.member)));
        }
    }

    // A Qt state machine enters its initial state only once the event loop runs, so a local loop
    // waits for it here. Whichever comes first ends the wait, the entry into INITIAL or the 1000
    // ms; running out of time is not treated as an error.
    QEventLoop loop;
    QTimer::singleShot(kStartWaitMs, &loop, &QEventLoop::quit);
    connect(states[Initial], &QAbstractState::entered, &loop, &QEventLoop::quit);
    m_machine.setInitialState(states[Initial]);
    m_machine.start();
    loop.exec();
    // Started only now, so the wait above does not count towards the limit.
    m_connectionTimer->start();
}

QWeakPointer<const WatchStatus> AppHandler::getStatus() const
{
    const QWeakPointer<const WatchStatus> status = m_connector->getStatus();
    return status;
}

QString AppHandler::getId()
{
    return mId;
}

AppHandler::StateTag AppHandler::getState() const
{
    return m_machine.currentStateTag();
}

// A value outside the enum has no key and gives an empty string. The lookup depends on the Q_ENUM
// declaration in the class.
QString AppHandler::enumToString(StateTag tag)
{
    return QString::fromLatin1(QMetaEnum::fromType<StateTag>().valueToKey(tag));
}

// Takes the state from the machine and not from the signal, so it can also be called directly:
// onConnectionTimer does so to report GETAPPCONFIG again under its other tag.
void AppHandler::onStateEntered()
{
    StateTag tag = m_machine.currentStateTag();
    // Applies to each entry until onConfigured clears the flag, so a retry from an error page
    // reads as CONTACTINGSERVER at once.
    if (m_timedOut && tag == GETAPPCONFIG)
        tag = CONTACTINGSERVER;
    // The crash-report pages say how many reports they speak of.
    const auto *error = qobject_cast<const ErrorState *>(m_machine.currentState());
    // The counts are set before showEnteredState, so that they are in place when the page is
    // shown. With NotSentCount() 2 and SentCount() 1 the connector gets 2 and 1; on the two
    // earlier pages the second number is fixed at 0.
    if (tag == CRASHREPORT || tag == CRASHREPORTUPLOAD)
        m_connector->setCrashReports(m_crashReportUploader->reports().size(), 0);
    else if (error && error->getError() == HandlerErrors::E_CRASH_REPORT_NOT_SENT)
        m_connector->setCrashReports(m_crashReportUploader->NotSentCount(), m_crashReportUploader->SentCount());
    QString errorText;
    const int progress = m_connector->showEnteredState(tag, m_machine.currentState(), errorText);
    Logger::LogInformation("AppHandler::onStateEntered",
        QStringLiteral("%1, %2 %3").arg(enumToString(tag), QString::number(progress), errorText));
}

// Depends on sender(), so it has an effect only when called through a signal of a HandlerState; a
// direct call outside any slot does nothing. The tag comes from the machine, only the progress
// from the sender.
void AppHandler::onProgress()
{
    const auto *state = qobject_cast<const HandlerState *>(sender());
    if (state)
        m_connector->setProgress(m_machine.currentStateTag(), state->getProgress());
}

// Runs on ConfigOK() and passes the links and flags of the fresh configuration to the connector.
// configured() is emitted last, so its listeners find all of this in place.
void AppHandler::onConfigured()
{
    Logger::LogInformation("AppHandler::onConfigured", QStringLiteral("Applicaton CONFIGURED"));
    m_connector->setErrorInfoURL(m_configService->getServiceUrl(CSKey::orvane_error_info));
    m_connector->setServerFlags(m_configService->getEnvironment(), m_configService->getProgram(),
        m_configService->getConfigValue(QStringLiteral("env")));
    m_connector->setConfigInfo(m_configUrl, m_configService->getSupportLinks());
    m_settingsController->setConfigService(m_configService);
    // After this the CONTACTINGSERVER reading does not return: the timer fires once at most and is
    // started only in buildStateMachine.
    m_connectionTimer->stop();
    m_timedOut = false;
    emit configured();
}

// Sets the flag whatever the current state is. If the user takes 15 s over the terms, nothing is
// reported when the 10 s are up, but GETAPPCONFIG then reads as CONTACTINGSERVER from the moment
// it is entered.
void AppHandler::onConnectionTimer()
{
    m_timedOut = true;
    Logger::LogInformation("AppHandler::onConnectionTimer",
        QStringLiteral("No configuration %1 ms after the start: its request reads as contacting the server")
            .arg(sContactingServerMs));
    // The timer counts from the start, the terms page included: only the configuration's own
    // report changes; any other state stays as it was entered.
    if (m_machine.currentStateTag() == GETAPPCONFIG)
        onStateEntered();
}

// The service got its locale as a construction parameter, so a later change has to be passed on to
// it.
void AppHandler::onLocaleChanged()
{
    m_configService->setLocale(Locales::instance().getLocale());
}
