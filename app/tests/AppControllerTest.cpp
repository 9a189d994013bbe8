/*
 * Drives AppController with a window factory that records its calls, so the tests can read which
 * windows are created, switched, activated and closed, and in what order. The fixture keeps the
 * configuration in one temporary folder and the simulated watches in another; a test fills them as
 * needed and then calls make(). Constructing the controller already deals with the splash and the
 * tray, so the recorded calls begin there. Watches can be added only after onOrvaneCompatible(),
 * and as plugging in and out goes through the event loop, those tests wait for deviceAdded and
 * deviceRemoved.
 */
#include "AppController.h"
#include "AppHandler.h"
#include "DeviceMaintainer.h"
#include "ExportHelper.h"
#include "FitnessDeviceInfo.h"
#include "IDeviceHandler.h"
#include "IUIFactory.h"
#include "LogCapture.h"
#include "PendingUploadsStore.h"
#include "QmlTestSupport.h"
#include "Preferences.h"
#include "RetryUtils.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"
#include "WatchHandler.h"
#include "WatchStatus.h"
#include "WatchWindow.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QQmlEngine>
#include <QTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

using TestSupport::waitBound;

namespace {

// Windows by id, and every call in order: "create W1", "switch Application W1" ...
class RecordingUIFactory : public IUIFactory
{
public:
    RecordingUIFactory()
        : IUIFactory(nullptr)
    {
    }

    bool containsWatchWindow(const QString &id) const override { return windows.contains(id); }
    QSharedPointer<WatchWindow> createWatchWindow(const QWeakPointer<const WatchStatus> &status) override
    {
        // The status comes as a weak pointer; one that has expired files the window under an empty
        // id.
        const QSharedPointer<const WatchStatus> strong = status.toStrongRef();
        const QString id = strong ? strong->getMuID() : QString();
        calls.append("create " + id);
        QSharedPointer<WatchWindow> window(new WatchWindow(status));
        windows.insert(id, window);
        return window;
    }
    void closeWatchWindow(const QString &id) override
    {
        calls.append("close " + id);
        windows.remove(id);
    }
    void closeAllWatchWindows() override
    {
        calls.append("closeAll");
        windows.clear();
    }
    void switchWatchWindow(const QString &oldId, const QString &newId, const QWeakPointer<const WatchStatus> &) override
    {
        calls.append("switch " + oldId + " " + newId);
        // The same window object moves to its new id, so a switch creates nothing. For an unknown
        // old id take() gives a null pointer, which is then what the new id holds.
        windows.insert(newId, windows.take(oldId));
    }
    void activateWindow(const QString &id) override { calls.append("activate " + id); }
    void activateAllWindows() override { calls.append("activateAll"); }
    void updateBackgroundForegroundState() override { calls.append("backgroundForeground"); }
    bool createSystemTray() override
    {
        calls.append("tray");
        return trayAvailable;
    }

    // What createSystemTray() answers; the call is recorded whatever the answer.
    bool trayAvailable = true;
    QStringList calls;
    QMap<QString, QSharedPointer<WatchWindow>> windows;
};

class AppControllerTest : public ::testing::Test
{
protected:
    AppControllerTest()
    {
        // Members are built before this body runs, so dir already has its path, and no test can
        // have made a controller yet.
        SystemConfig::SetTestPath(dir.path());
    }
    ~AppControllerTest() override
    {
        // The controller goes while the factory and the folders it was given still exist. Objects
        // left to deleteLater are then really deleted, before the test path is taken back.
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SystemConfig::SetTestPath(QString());
    }

    void make(bool hideSplash = false)
    {
        controller.reset(new AppController(&factory, watches.path(), hideSplash));
    }

    // A simulated watch is a folder named by its id inside the folder the controller was given;
    // tests create it before addTestWatch() plugs it in.
    void addWatchFolder(const QString &name)
    {
        QDir().mkpath(watches.filePath(name));
    }

    TestSupport::LogCapture log;
    TestSupport::TempDir dir;
    TestSupport::TempDir watches;
    RecordingUIFactory factory;
    // Declared after the factory, whose address it holds, so it is destroyed first in any case.
    std::unique_ptr<AppController> controller;
};

} // namespace

TEST_F(AppControllerTest, startShowsTheSplashThenTheTrayAndBeforeCompatibilityAnswersEmpty)
{
    make();
    // What the application's machine asks for once started comes after.
    EXPECT_EQ(factory.calls.mid(0, 2), QStringList({ "create " + AppHandler::getId(), "tray" }));
    EXPECT_EQ(log.linesOf("AppController::showSplashScreen").value(0), "Information|Splash window created");

    // Before compatibility there is no device maintainer, so the watch queries have to answer
    // empty or false without one.
    EXPECT_FALSE(controller->deviceMaintainer());
    EXPECT_TRUE(controller->appHandler());
    EXPECT_FALSE(controller->getHandlerForId("SYSTEST1"));
    EXPECT_TRUE(controller->listHandlerIds().isEmpty());
    EXPECT_TRUE(controller->listTestWatchIds().isEmpty());
    EXPECT_FALSE(controller->addTestWatch("SYSTEST1"));
    EXPECT_FALSE(controller->removeTestWatch("SYSTEST1"));
    EXPECT_FALSE(controller->isWatchRebooting("SYSTEST1"));
}

TEST_F(AppControllerTest, hiddenSplashUpdatesTheBackgroundStateAndStillMakesTheTray)
{
    make(true);
    EXPECT_EQ(factory.calls.mid(0, 2), QStringList({ "backgroundForeground", "tray" }));
}

// The start-up logo is the splash: a run that starts with its splash shows the logo first, one
// that starts without it opens a window later (a second start, the tray) on its page at once.
TEST_F(AppControllerTest, aHiddenSplashLeavesNoLogoForTheWindowOpenedLater)
{
    QmlTest::prepare();
    // The visible run comes first and shows that the probe can find the logo; otherwise its
    // absence in the hidden run would prove nothing.
    for (bool hidden : { false, true }) {
        SCOPED_TRACE(hidden);
        QQmlEngine engine;
        // As at the start of a process.
        WatchWindow::setStartupLogoDue(true);
        make(hidden);
        // In the visible run the window exists since make(); in the hidden run it is created only
        // by this signal.
        emit factory.openClient();
        const QSharedPointer<WatchWindow> window = factory.windows.value(AppHandler::getId());
        ASSERT_TRUE(window);
        bool logoWaited = false;
        QTimer look;
        // The look has to be taken while init() is running, so a timer polls every 20 ms; one
        // sighting is enough, as the flag is never set back within a run.
        QObject::connect(&look, &QTimer::timeout, [&] {
            logoWaited = logoWaited || window->findChild<QTimer *>(QStringLiteral("logoWait")) != nullptr;
        });
        look.start(20);
        ASSERT_TRUE(window->init(&engine));
        look.stop();
        EXPECT_EQ(logoWaited, !hidden);
        // This drops the controller and the factory's reference to the window. The local reference
        // goes at the end of the pass, still before the engine, which was declared earlier.
        controller.reset();
        factory.windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(AppControllerTest, noTrayIconCommandLeavesTheTrayOut)
{
    // Written before make(), because the controller decides about the tray while it is being
    // constructed.
    SystemConfig::setKeyValue("App", "ForceCommands", "NO-TRAY-ICON");
    make();
    EXPECT_EQ(factory.calls.value(0), "create " + AppHandler::getId());
    EXPECT_FALSE(factory.calls.contains("tray"));
    EXPECT_EQ(log.linesOf("AppController::createSystemTray"),
        QStringList({ "Information|", "Information|NO-TRAY-ICON set => don't create" }));
    // Without a tray the factory's quit signal is not passed on, whereas
    // trayExitAndHandlerQuitEmitQuitAndAboutToQuitClosesTheWindows sees it arrive when there is
    // one.
    QSignalSpy quit(controller.get(), &AppController::quit);
    emit factory.quitClient();
    EXPECT_EQ(quit.count(), 0);
}

TEST_F(AppControllerTest, splashReopenedIsActivated)
{
    make();
    controller->showSplashScreen();
    EXPECT_EQ(factory.calls.last(), "activate " + AppHandler::getId());
    EXPECT_EQ(log.linesOf("AppController::showSplashScreen").last(), "Information|Splash window re-opened");
}

TEST_F(AppControllerTest, trayExitAndHandlerQuitEmitQuitAndAboutToQuitClosesTheWindows)
{
    make();
    QSignalSpy quit(controller.get(), &AppController::quit);
    emit factory.quitClient();
    emit controller->appHandler()->requestQuit();
    // One from the tray's exit and one from the handler.
    EXPECT_EQ(quit.count(), 2);
    controller->onAboutToQuit();
    EXPECT_EQ(factory.calls.last(), "closeAll");
}

TEST_F(AppControllerTest, openWithNoWatchShowsTheSplash)
{
    make();
    // Cleared so that the exact comparison below covers the open entry alone, not the calls of the
    // start.
    factory.calls.clear();
    emit factory.openClient();
    EXPECT_EQ(factory.calls, QStringList({ "activate " + AppHandler::getId(), "activateAll" }));
    EXPECT_TRUE(log.linesOf("AppController::onOpenClient").contains("Information|No connected devices => Open splash window"));
}

TEST_F(AppControllerTest, theSplashBecomesTheFirstWatchsWindowAndTheSecondGetsItsOwn)
{
    addWatchFolder("SYSTEST1");
    addWatchFolder("SYSTEST2");
    make();
    controller->onOrvaneCompatible();
    ASSERT_TRUE(controller->deviceMaintainer());
    QSignalSpy added(controller.get(), &AppController::deviceAdded);

    ASSERT_TRUE(controller->addTestWatch("SYSTEST1"));
    // QSignalSpy::wait() counts only what is emitted during the wait, so deviceAdded has to come
    // from the event loop and not from within addTestWatch().
    ASSERT_TRUE(added.wait(waitBound()));
    // The splash is handed over instead of closed: its window moves from the id Application to
    // SYSTEST1, so nothing is left for the second watch to take over.
    EXPECT_TRUE(factory.calls.contains("switch Application SYSTEST1")) << factory.calls.join('\n').toStdString();
    EXPECT_TRUE(factory.windows.contains("SYSTEST1"));
    EXPECT_FALSE(factory.windows.contains(AppHandler::getId()));

    ASSERT_TRUE(controller->addTestWatch("SYSTEST2"));
    ASSERT_TRUE(added.wait(waitBound()));
    EXPECT_EQ(factory.calls.last(), "create SYSTEST2");
    EXPECT_EQ(added.at(0).at(0).toString(), "SYSTEST1");
    EXPECT_EQ(added.at(1).at(0).toString(), "SYSTEST2");

    // Both connected: the tray's open entry shows both and raises everything.
    const QDeadlineTimer deadline(waitBound());
    // deviceAdded may come before a watch counts as connected, so this polls. If the deadline runs
    // out, the checks below fail instead of the loop hanging.
    while (controller->connectedWatchIds().size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    factory.calls.clear();
    emit factory.openClient();
    EXPECT_EQ(factory.calls.last(), "activateAll");
    const QStringList opened = log.linesOf("AppController::onOpenClient");
    EXPECT_TRUE(opened.contains("Information|SYSTEST1 => OPENED"));
    EXPECT_TRUE(opened.contains("Information|SYSTEST2 => OPENED"));

    QSignalSpy removed(controller.get(), &AppController::deviceRemoved);
    ASSERT_TRUE(controller->removeTestWatch("SYSTEST2"));
    ASSERT_TRUE(removed.wait(waitBound()));
    // An ordinary unplug closes the window; the next test covers the rebooting watch, whose window
    // stays.
    EXPECT_TRUE(factory.calls.contains("close SYSTEST2"));
    EXPECT_FALSE(factory.windows.contains("SYSTEST2"));
}

TEST_F(AppControllerTest, aRebootingWatchKeepsItsWindowThroughTheUnplugAndGetsNoSecondOne)
{
    // Nothing of the watch's road may reach a service beyond this machine.
    SystemConfig::setKeyValue("App", "PalloURL", "https://127.0.0.1:1/config.json");
    // A watch whose internal volume asks for a reboot: its error page offers one.
    addWatchFolder("SYSTEST1");
    watches.write("SYSTEST1/devinfo", R"({"hwRev":1,"swVer":"1.2.3","productId":2017,"recoveryMode":0})");
    watches.write("SYSTEST1/volumeStatus", "18 0");
    make();
    controller->onOrvaneCompatible();
    QSignalSpy added(controller.get(), &AppController::deviceAdded);
    QSignalSpy removed(controller.get(), &AppController::deviceRemoved);
    ASSERT_TRUE(controller->addTestWatch("SYSTEST1"));
    ASSERT_TRUE(added.wait(waitBound()));

    // The strong reference is held to the end of the test, so the watch pointer taken from it
    // stays valid through the unplug, whatever the controller does with its own.
    const QSharedPointer<IDeviceHandler> handler = controller->getHandlerForId("SYSTEST1").toStrongRef();
    auto *watch = qobject_cast<WatchHandler *>(handler.data());
    ASSERT_TRUE(watch);
    // Runs the event loop in slices of up to 20 ms until the state is reached. The comparison
    // after the loop gives the right answer even when it was the deadline that ended it.
    const auto reachState = [&](WatchHandler::StateTag tag) {
        const QDeadlineTimer deadline(waitBound());
        while (watch->getState() != tag && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return watch->getState() == tag;
    };
    ASSERT_TRUE(reachState(WatchHandler::ERRORSTATE)) << WatchHandler::enumToString(watch->getState()).toStdString();
    factory.calls.clear();

    // The simulated watch marks its reboot in its folder, which unplugs it and 2 s later plugs it in.
    emit watch->performDeviceReboot();
    ASSERT_TRUE(removed.wait(waitBound()));
    EXPECT_EQ(removed.at(0).at(0).toString(), "SYSTEST1");
    // The controller reports the removal as usual, yet remembers that the watch is rebooting and
    // leaves its window open for the return.
    EXPECT_TRUE(controller->isWatchRebooting("SYSTEST1"));
    EXPECT_FALSE(factory.calls.contains("close SYSTEST1")) << factory.calls.join('\n').toStdString();
    EXPECT_TRUE(factory.windows.contains("SYSTEST1"));

    ASSERT_TRUE(added.wait(waitBound()));
    // The first plugging in and the return after the reboot.
    EXPECT_EQ(added.count(), 2);
    EXPECT_FALSE(factory.calls.contains("create SYSTEST1")) << factory.calls.join('\n').toStdString();
    EXPECT_TRUE(log.linesOf("AppController::displayWindowForDevice").contains("Information|SYSTEST1: WatchWindow already exists"));
    // The one window is still the former splash, which was switched to this id when the watch
    // first came.
    EXPECT_EQ(factory.windows.keys(), QStringList({ "SYSTEST1" }));
}

TEST_F(AppControllerTest, aWatchWithStoredFilesGetsItsHandlerAtCompatibilityButNoWindow)
{
    SystemConfig::setKeyValue("App", "PalloURL", "https://127.0.0.1:1/config.json");
    // The home path is process-wide, so the old one is kept and set again in the last line.
    const QString savedHome = ExportHelper::getHomePath();
    TestSupport::TempDir home;
    ExportHelper::setHomePath(home.path());
    {
        // A workout left from an earlier run, with the watch's descriptions beside it.
        PendingUploadsStore stored(ExportHelper::getBaseDir());
        // The surrounding block ends this store before the controller is made, leaving only its
        // files behind. An id of 0 counts as a file that was not stored.
        ASSERT_NE(stored.addFile(PendingUploadsStore::File("STORED1", "0x00910003", "workout")), 0u);
        const QString folder = ExportHelper::getBaseDir() + "/STORED1/";
        ASSERT_TRUE(RetryUtils::saveFitnessDeviceInfo(folder + RetryUtils::devInfoFilename(), FitnessDeviceInfo()));
        ASSERT_TRUE(RetryUtils::savePreferences(folder + RetryUtils::prefsDataFilename(), Preferences("STORED1")));
    }
    make();
    QSignalSpy added(controller.get(), &AppController::deviceAdded);
    factory.calls.clear();

    controller->onOrvaneCompatible();
    // Read straight after the call, without running events: the handler for stored files has to
    // exist when onOrvaneCompatible() returns.
    EXPECT_EQ(controller->listHandlerIds(), QList<QString>({ "STORED1" }));
    EXPECT_TRUE(controller->getHandlerForId("STORED1"));
    EXPECT_TRUE(controller->connectedWatchIds().isEmpty());
    EXPECT_EQ(added.count(), 0);
    EXPECT_FALSE(factory.calls.contains("create STORED1")) << factory.calls.join('\n').toStdString();
    EXPECT_FALSE(factory.windows.contains("STORED1"));

    // The temporary home is local to this test and ends before the fixture's destructor runs, so
    // the controller and its deferred deletions have to be finished here, while that home is still
    // set.
    controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ExportHelper::setHomePath(savedHome);
}
