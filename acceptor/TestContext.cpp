/*
 * Runs the application in the test process and lets the steps watch it by polling: a wait runs an
 * event slice, then tests its condition again. The deviceAdded and deviceRemoved signals create
 * and retire the records in iHandlers, status changes extend their state histories, and the
 * connection and state waits read them. Captured https pages collect in iWebPages for the page
 * wait and registerWatch(). waitForTests() has to store the arguments before the before-all hook
 * starts the application, and after quitApplication() app() and ui() return null again.
 */
#include "TestContext.h"

#include "AppController.h"
#include "AppHandler.h"
#include "ConfigService.h"
#include "HandlerErrors.h"
#include "IDeviceHandler.h"
#include "INetworkRequest.h"
#include "AjaxRequest.h"
#include "Locales.h"
#include "Logger.h"
#include "MusicManager.h"
#include "MusicViewModel.h"
#include "NetworkProxyFactoryOrvane.h"
#include "PlaylistViewModel.h"
#include "PlaylistsListModel.h"
#include "ServiceKeys.h"
#include "SystemConfig.h"
#include "UIFactory.h"
#include "WatchHandler.h"
#include "WatchStatistics.h"
#include "WireProtocol.h"
#include "WireServer.h"
#include "StepRegistry.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

const QString TestContext::kApplicationHandlerId = QStringLiteral("Application");

TestContext gTestContext;

namespace {

// How many entries of iWebPages earlier waits have already accounted for; it lets a wait tell a
// new page from an old one.
int sWebPagesSeen = 0;
// 10 * 1024 * 1024 bytes, that is 10 MiB.
constexpr unsigned int kLogWrapBytes = 10485760;
// Limits a single QSignalSpy wait, not a whole operation: registerWatch() makes up to three such
// waits in a row.
constexpr int kSpyWaitMs = 5000;

WIRE_BEFORE_ALL()
{
    gTestContext.startApplication();
}

WIRE_AFTER_ALL()
{
    gTestContext.quitApplication();
}

QString stateName(WatchStatus::State state)
{
    return WatchStatus::stateToQString(state);
}

} // namespace

TestContext::TestContext() = default;

// Never deletes the application: only the after-all hook does, before main returns.
TestContext::~TestContext() = default;

void TestContext::waitForTests(int argc, char **argv, const OrvaneMain::Parameters &parameters)
{
    // Stored before serving begins, because startApplication() is called from a hook that has no
    // arguments to pass on.
    iArgc = argc;
    iArgv = argv;
    iParameters = parameters;
    StepWire::WireProtocol protocol(StepWire::StepRegistry::global());
    StepWire::WireServer::serveOnce(protocol);
    protocol.finish();
}

AppController *TestContext::app() const
{
    return iOrvaneMain ? iOrvaneMain->iController : nullptr;
}

UIFactory *TestContext::ui() const
{
    return iOrvaneMain ? iOrvaneMain->iUIFactory : nullptr;
}

// The strong reference keeps the handler alive while the caller uses it; the result is null when
// the application is not running or the handler is gone.
QSharedPointer<IDeviceHandler> TestContext::handlerFor(const QString &watchId) const
{
    if (iLookups.handler)
        return iLookups.handler(watchId);
    return app() ? app()->getHandlerForId(watchId).toStrongRef() : nullptr;
}

// The window stays the application's, so a caller that runs event slices must hold it in a
// QPointer or look it up again.
QWindow *TestContext::windowFor(const QString &watchId) const
{
    if (iLookups.window)
        return iLookups.window(watchId);
    return ui() ? ui()->getQWindowForWatch(watchId) : nullptr;
}

void TestContext::startApplication()
{
    if (iOrvaneMain)
        return;
    // Comes before the application is constructed, so that a page opened during its start is
    // captured as well.
    captureWebPages();
    // The pointer is set before the check below. If initialisation fails, the assertion leaves
    // this method without connecting anything, yet quitApplication() still finds the object and
    // deletes it.
    iOrvaneMain = new OrvaneMain(iArgc, iArgv, iParameters);
    // googletest is not prepared for steps yet: the failure is printed and fails no step.
    ASSERT_TRUE(iOrvaneMain->isInitialised());

    connect(app(), &AppController::deviceAdded, this, &TestContext::startRecordWatch);
    connect(app(), &AppController::deviceRemoved, this, &TestContext::stopRecordWatch);
    const QSharedPointer<const WatchStatus> status = app()->appHandler()->getStatus().toStrongRef();
    if (status) {
        // The application's record shares the map with the watches but has no handler and never
        // sets isRecording. Its states can therefore be waited for, while isWatchConnected() is
        // false and getUploadStat() is -1 for its id.
        HandlerData record;
        record.states << status->getState();
        iHandlers.insert(kApplicationHandlerId, record);
        connect(status.data(), &WatchStatus::statusChanged, this, &TestContext::onWatchStatusChanged);
    }
    Logger::GetInstance()->SetWrapSize(kLogWrapBytes);
}

void TestContext::quitApplication()
{
    if (!iOrvaneMain)
        return;
    // As the program's own quit: its windows close before the loop ends (no loop runs here to
    // say it is about to quit), then the work left queued (window closes, deferred deletes,
    // renders) is done before the teardown.
    if (app())
        app()->onAboutToQuit();
    eventSlice(200);
    // Clearing the pointer afterwards makes a second quit do nothing.
    delete iOrvaneMain;
    iOrvaneMain = nullptr;
}

void TestContext::slicePass(int maxMs)
{
    // waitForWatchWindow() passes what is left of its budget, which can drop below zero between
    // its check and this call, hence the clamp.
    QCoreApplication::processEvents(QEventLoop::AllEvents, qMax(0, maxMs));
    // Only a running loop delivers these by itself, and none runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Without the pause, a wait on an idle application would spin at full processor load.
    QThread::msleep(10);
}

namespace {
// Two separate sums: eventSlice() adds to the first, while the activation loop in
// waitForWatchWindow() calls slicePass() directly and is accounted for in the second.
std::atomic<qint64> sSlicedMs { 0 };
std::atomic<qint64> sActivationBudgetsMs { 0 };
}

qint64 TestContext::slicedMs()
{
    return sSlicedMs.load();
}

qint64 TestContext::activationBudgetsMs()
{
    return sActivationBudgetsMs.load();
}

// Runs at least one pass, even for 0 ms. Each pass may use the full ms again rather than the
// remainder, so a busy application can make the slice last longer than asked.
void TestContext::eventSlice(int ms)
{
    sSlicedMs += ms;
    QElapsedTimer timer;
    timer.start();
    do {
        slicePass(ms);
    } while (timer.elapsed() < ms);
}

// The watch added last becomes the current one, which steps that name no watch work on.
// removeWatch() leaves that id in place.
void TestContext::addWatch(const QString &watchId)
{
    if (app())
        app()->addTestWatch(watchId);
    iCurrentWatchId = watchId;
}

void TestContext::removeWatch(const QString &watchId)
{
    if (app())
        app()->removeTestWatch(watchId);
}

// Needs both a handler and a record that is recording. During a reboot stopRecordWatch() keeps the
// record but clears its flag, so the watch counts as disconnected even while its handler still
// exists.
bool TestContext::isWatchConnected(const QString &watchId) const
{
    if (!handlerFor(watchId))
        return false;
    const auto record = iHandlers.constFind(watchId);
    return record != iHandlers.constEnd() && record->isRecording;
}

// The budget counts 100 per slice, whatever time a slice took.
bool TestContext::waitWhile(int timeoutSecs, const std::function<bool()> &condition)
{
    int budget = timeoutSecs * 1000;
    while (condition() && budget > 0) {
        eventSlice(100);
        budget -= 100;
    }
    // Asked once more, so a condition that ended during the last slice still counts. With 5
    // seconds the loop runs at most 50 slices of 100 ms.
    return !condition();
}

bool TestContext::waitForWatchConnected(const QString &watchId, int timeoutSecs)
{
    return waitWhile(timeoutSecs, [&] { return !isWatchConnected(watchId); });
}

bool TestContext::waitForWatchDisconnected(const QString &watchId, int timeoutSecs)
{
    return waitWhile(timeoutSecs, [&] { return isWatchConnected(watchId); });
}

// Takes the presence of a device maintainer as the sign of compatibility; an application that is
// not running keeps the wait going.
bool TestContext::waitForApplicationCompatible(int timeoutSecs)
{
    return waitWhile(timeoutSecs, [&] { return !app() || !app()->deviceMaintainer(); });
}

bool TestContext::waitForWatchWindow(const QString &watchId, int timeoutSecs)
{
    // The application may delete the window inside any slice (a closed watch window, the
    // splash window handed over).
    QPointer<QWindow> window = windowFor(watchId);
    int remaining = timeoutSecs;
    if (!window) {
        // The search gets one slice fewer than the seconds given. With 5, tries starts at 4 and up
        // to four one-second slices run; with 0 or 1, a missing window fails at once.
        int tries = timeoutSecs - 1;
        if (tries <= 0)
            return false;
        while (!window) {
            eventSlice(1000);
            window = windowFor(watchId);
            if (!window && --tries == 0)
                return false;
        }
        // What the search left over becomes the activation budget. With 5 seconds and a window
        // found in the second slice, tries went from 4 to 3, so 3000 ms remain.
        remaining = tries;
    }
    window->requestActivate();
    // With a timeout of 0 the budget is 0: activation is requested, but the loop below does not
    // run, so the answer is whether the window is active now.
    const int budget = remaining * 1000;
    // Added in full even if the window is active at once, since it sums budgets and not time used.
    sActivationBudgetsMs += budget;
    QElapsedTimer timer;
    timer.start();
    while (window && !window->isActive() && timer.elapsed() < budget)
        slicePass(int(budget - timer.elapsed()));
    if (window && window->isActive()) {
        // Position (0, 0) is taken as not placed yet. The passes are bounded, 301 for a budget of
        // 3000 ms and one for 0, and a window that really stays at (0, 0) is still reported as
        // active when they run out.
        for (int pass = 0; window && window->position() == QPoint(0, 0) && pass < budget / 10 + 1; ++pass)
            eventSlice(10);
    }
    return window && window->isActive();
}

// The visual tree, not the object tree: a stack view's pages are its items' visual children
// but not their object children.
QQuickItem *TestContext::findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

bool TestContext::clickItem(const QString &watchId, const QString &itemName)
{
    // Only a Qt Quick window has items to search; a missing window or one of another kind gives
    // false.
    auto *quickWindow = qobject_cast<QQuickWindow *>(windowFor(watchId));
    if (!quickWindow)
        return false;
    // The visual tree first (a stack view's pages), then the window's own object descendants
    // (the items a window declares are its children, not its content item's).
    QQuickItem *item = findItem(quickWindow->contentItem(), itemName);
    if (!item) {
        for (QQuickItem *candidate : quickWindow->findChildren<QQuickItem *>()) {
            if (candidate->objectName() == itemName) {
                item = candidate;
                break;
            }
        }
    }
    if (!item)
        return false;
    // Called by name through the meta-object, so the concrete item type need not be known. No
    // mouse event is sent, so the item's position and visibility play no part.
    QMetaObject::invokeMethod(item, "clicked");
    return true;
}

void TestContext::captureWebPages()
{
    // Qt calls the handler by its name, so openWebPage() must remain an invokable slot that takes
    // one QUrl.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openWebPage");
}

void TestContext::openWebPage(const QUrl &url)
{
    iWebPages << url.toString();
}

bool TestContext::waitForWebPageToBeOpened(int timeoutSecs)
{
    // A page captured before the call counts at once if no earlier wait has seen it. Otherwise up
    // to timeoutSecs - 1 slices of a second run, four for a timeout of 5.
    int count = iWebPages.size();
    for (int i = 0; count <= sWebPagesSeen && i < timeoutSecs - 1; ++i) {
        eventSlice(1000);
        count = iWebPages.size();
    }
    const int seen = sWebPagesSeen;
    // Accounts for all pages so far, not just one: with none seen and two captured, this call
    // succeeds and the next one needs a third page.
    sWebPagesSeen = count;
    return count > seen;
}

void TestContext::startRecordWatch(QString watchId)
{
    Logger::LogInformation("TestContext::startRecordWatch", QStringLiteral("Start recording watch %1").arg(watchId));
    const QSharedPointer<IDeviceHandler> handler = handlerFor(watchId);
    const QSharedPointer<const WatchStatus> status = handler ? handler->getWatchStatus().toStrongRef() : nullptr;
    if (!handler || !status) {
        Logger::LogError(0, "TestContext::startRecordWatch", QStringLiteral("Watch status not expected to be null when call record watch."));
        return;
    }
    auto record = iHandlers.find(watchId);
    // Returning here also avoids connecting the status a second time. The history stays empty
    // until the next status change, unlike that of a new watch, which starts with the current
    // state.
    if (record != iHandlers.end()) {
        // A rebooting watch is back: same handler, same status connection, a fresh history.
        record->isRecording = true;
        record->states.clear();
        return;
    }
    HandlerData data;
    data.states << status->getState();
    data.handler = handler;
    data.isRecording = true;
    iHandlers.insert(watchId, data);
    connect(status.data(), &WatchStatus::statusChanged, this, &TestContext::onWatchStatusChanged);
}

void TestContext::stopRecordWatch(QString watchId)
{
    Logger::LogInformation("TestContext::stopRecordWatch", QStringLiteral("Stop recording watch %1").arg(watchId));
    auto record = iHandlers.find(watchId);
    if (record == iHandlers.end())
        return;
    record->isRecording = false;
    const QSharedPointer<IDeviceHandler> handler = record->handler.toStrongRef();
    // A rebooting watch keeps its record so that startRecordWatch() can resume it. In the other
    // cases, a vanished handler included, the record goes and a later connection starts a new one.
    if (!handler || !handler->isRebooting()) {
        iHandlers.erase(record);
        Logger::LogInformation("TestContext::stopRecordWatch", QStringLiteral("Removed watch %1").arg(watchId));
    }
}

void TestContext::onWatchStatusChanged()
{
    const auto *status = qobject_cast<const WatchStatus *>(sender());
    if (!status)
        return;
    const WatchStatus::State state = status->getState();
    const QString muid = status->getMuID();
    // The record is found by the id the status reports, so that id must equal the key it was
    // stored under: the watch id, or kApplicationHandlerId for the application. isRecording is not
    // consulted; states added during a reboot are dropped when the watch returns.
    auto record = iHandlers.find(muid);
    if (record == iHandlers.end()) {
        Logger::LogInformation("TestContext::onWatchStatusChanged", QStringLiteral("Didn't record %1, status %2").arg(muid, stateName(state)));
        return;
    }
    // Only direct repeats are dropped: A, A, B, A is kept as A, B, A.
    if (record->states.isEmpty() || record->states.last() != state)
        record->states << state;
    Logger::LogInformation("TestContext::onWatchStatusChanged",
                           QStringLiteral("Watch %1, status %2 (%3)").arg(muid, stateName(state)).arg(record->states.size()));
}

// Searches the whole recorded history, so a state the watch has already left still counts. An id
// without a record returns false at once and leaves lastState untouched.
bool TestContext::waitForWatchToReachState(const QString &watchId, const QString &stateName, int timeoutSecs, QString &lastState)
{
    Logger::LogInformation("TestContext::waitForWatchToReachState", QStringLiteral("Waiting for state %1").arg(stateName));
    bool reached = false;
    QStringList history;
    if (iHandlers.contains(watchId)) {
        bool known = false;
        // The name has to be the enum key, such as ERROR_STATE. An unknown name never hits, so the
        // wait uses its full time and then returns false.
        const int value = QMetaEnum::fromType<WatchStatus::State>().keyToValue(stateName.toLatin1().constData(), &known);
        // Looks the record up anew each time, because a slice can erase it; value() then yields an
        // empty history instead of a dangling reference.
        const auto hit = [&] { return known && iHandlers.value(watchId).states.contains(WatchStatus::State(value)); };
        reached = hit();
        for (int i = 0; !reached && i < timeoutSecs; ++i) {
            eventSlice(1000);
            reached = hit();
        }
        const QList<WatchStatus::State> states = iHandlers.value(watchId).states;
        // The leading :: is needed because the stateName parameter hides the function of that
        // name.
        lastState = states.isEmpty() ? QString() : ::stateName(states.last());
        for (WatchStatus::State state : states)
            history << ::stateName(state);
    }
    Logger::LogInformation("TestContext::waitForWatchToReachState",
                           QStringLiteral("%1 state %2 (%3)").arg(reached ? QStringLiteral("Reached") : QStringLiteral("Didn't reach"), stateName, history.join(QStringLiteral(", "))));
    return reached;
}

// Returns -1 when the record, handler or statistics are missing, which keeps that apart from a
// real count of 0. Any type other than Step is read as workouts.
int TestContext::getUploadStat(const QString &watchId, const QString &type, bool successful)
{
    const auto record = iHandlers.constFind(watchId);
    if (record == iHandlers.constEnd())
        return -1;
    const QSharedPointer<IDeviceHandler> handler = record->handler.toStrongRef();
    auto *watch = dynamic_cast<WatchHandler *>(handler.data());
    if (!watch)
        return -1;
    const QSharedPointer<WatchStatistics> statistics = watch->getWatchStatistics().toStrongRef();
    if (!statistics)
        return -1;
    if (type == QLatin1String("Step"))
        return statistics->get(successful ? WatchStatistics::StepsUploaded : WatchStatistics::StepsFailed);
    return statistics->get(successful ? WatchStatistics::WorkoutsUploaded : WatchStatistics::WorkoutsFailed);
}

// Gives an error name only while the watch is in ERROR_STATE; in any other state, or without a
// record or status, the string is empty.
QString TestContext::getWatchErrorType(const QString &watchId)
{
    const auto record = iHandlers.constFind(watchId);
    if (record == iHandlers.constEnd())
        return QString();
    const QSharedPointer<IDeviceHandler> handler = record->handler.toStrongRef();
    const QSharedPointer<const WatchStatus> status = handler ? handler->getWatchStatus().toStrongRef() : nullptr;
    if (!status || status->getState() != WatchStatus::ERROR_STATE)
        return QString();
    return QString::fromLatin1(QMetaEnum::fromType<HandlerErrors::Type>().valueToKey(status->getErrorType()));
}

MusicViewModel *TestContext::musicViewModel(const QString &watchId)
{
    QWindow *window = windowFor(watchId);
    QObject *page = window ? window->findChild<QObject *>(QStringLiteral("musicPage")) : nullptr;
    if (!page) {
        // The page can hang below the content item instead of the window object itself, and
        // findChild() follows object parents only, so both roots are tried.
        if (auto *quickWindow = qobject_cast<QQuickWindow *>(window))
            page = quickWindow->contentItem()->findChild<QObject *>(QStringLiteral("musicPage"));
    }
    auto *model = page ? qvariant_cast<MusicViewModel *>(page->property("musicModel")) : nullptr;
    const bool musicModelView = model != nullptr;
    // Marks the running step as failed but does not stop it, so callers still have to check for
    // null.
    EXPECT_TRUE(musicModelView);
    return model;
}

PlaylistViewModel *TestContext::findPlaylistByName(const QString &watchId, const QString &name)
{
    MusicViewModel *model = musicViewModel(watchId);
    if (!model || !model->playlists())
        return nullptr;
    PlaylistsListModel *list = model->playlists();
    for (int row = 0; row < list->rowCount(); ++row) {
        PlaylistViewModel *playlist = list->get(row);
        if (playlist && playlist->name() == name)
            return playlist;
    }
    return nullptr;
}

bool TestContext::waitForPlaylistToReachState(const QString &watchId, const QString &name, const QString &stateName, int timeoutSecs,
                                              QString &lastState)
{
    // A playlist missing from the start returns false at once, with lastState untouched.
    PlaylistViewModel *playlist = findPlaylistByName(watchId, name);
    if (!playlist)
        return false;
    QString current = PlaylistViewModel::stateToQString(playlist->state());
    // The budget counts 11 per pass, not the time really spent.
    for (int budget = timeoutSecs * 1000; current != stateName && budget >= 1; budget -= 11) {
        eventSlice(10);
        // Fetched again after every slice, since the application may have replaced the playlist
        // objects. If it is gone, the loop ends and the last state read is reported. One second
        // allows at most 91 passes.
        playlist = findPlaylistByName(watchId, name);
        if (!playlist)
            break;
        current = PlaylistViewModel::stateToQString(playlist->state());
    }
    lastState = current;
    return current == stateName;
}

bool TestContext::scanForPlaylists(const QString &watchId)
{
    MusicViewModel *model = musicViewModel(watchId);
    if (!model)
        return false;
    // The scan is followed through the enabled flag: wait until it is on, ask for a scan, wait for
    // a change, then wait until it is on again. spy.wait() runs an event loop, so the application
    // keeps working meanwhile.
    QSignalSpy spy(model, &MusicViewModel::scanForPlaylistsEnabledChanged);
    while (!model->scanForPlaylistsEnabled())
        spy.wait(kSpyWaitMs);
    emit model->scanForPlaylists();
    spy.wait(kSpyWaitMs);
    while (!model->scanForPlaylistsEnabled())
        spy.wait(kSpyWaitMs);
    return model->scanForPlaylistsEnabled();
}

QSet<QString> TestContext::compareMassStorageWithWatchPlaylists(const QString &watchId)
{
    const QSharedPointer<IDeviceHandler> handler = handlerFor(watchId);
    auto *watch = dynamic_cast<WatchHandler *>(handler.data());
    const QSharedPointer<MusicManager> music = watch ? watch->getMusicManager().toStrongRef() : nullptr;
    // Without a WatchHandler or its music manager the result is the empty set as well.
    return music ? music->compareMassStorageWithWatchPlaylists() : QSet<QString>();
}

bool TestContext::registerWatch(const QString &watchId, const QString &user, const QString &password)
{
    // The signed address comes from the page captured last, so the application must have opened
    // this watch's page, and no other after it, before registration.
    if (iWebPages.isEmpty() || !iWebPages.last().contains(watchId))
        return false;
    const QString signedUrl = iWebPages.last();

    // No fixed proxy: the user's proxy settings are read at each query. The service's access
    // manager takes the factory over.
    const QSharedPointer<ConfigService> service(
        new ConfigService(ConfigService::Params(SystemConfig::ApplicationVersion(), Locales::instance().getLocale()),
                          new NetworkProxyFactoryOrvane()),
        &QObject::deleteLater);
    QSignalSpy configured(service.data(), &ConfigService::configServiceReply);
    service->getConfiguration(SystemConfig::GetDefaultConfigUrl());
    // The three exchanges build on each other: configuration, login, registration. Each reply is
    // awaited for up to 5 seconds, and a missing one, or one whose first argument is false, ends
    // the registration with false.
    if (!configured.wait(kSpyWaitMs) || !configured.first().first().toBool())
        return false;

    // The password goes only into the request body, never into a log line.
    QJsonObject login;
    login.insert(QStringLiteral("email"), user);
    login.insert(QStringLiteral("password"), password);
    login.insert(QStringLiteral("remember_me"), QStringLiteral("true"));
    AjaxRequest loginRequest(service.data(), CSKey::auth_user, QString::fromUtf8(QJsonDocument(login).toJson(QJsonDocument::Compact)), 1,
                             INetworkRequest::getRetryCountDefault(), INetworkRequest::getTimeoutSecsDefault());
    QSignalSpy loggedIn(&loginRequest, &INetworkRequest::reply);
    if (!loggedIn.wait(kSpyWaitMs) || !loggedIn.first().first().toBool())
        return false;

    QJsonObject registration;
    registration.insert(QStringLiteral("signed_url"), signedUrl);
    // Goes through the same service object as the login, so both requests share its access
    // manager.
    AjaxRequest registerRequest(service.data(), CSKey::register_device,
                                QString::fromUtf8(QJsonDocument(registration).toJson(QJsonDocument::Compact)), 1,
                                INetworkRequest::getRetryCountDefault(), INetworkRequest::getTimeoutSecsDefault());
    QSignalSpy registered(&registerRequest, &INetworkRequest::reply);
    return registered.wait(kSpyWaitMs) && registered.first().first().toBool();
}
