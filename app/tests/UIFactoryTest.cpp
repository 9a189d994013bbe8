/*
 * Exercises the factory that keeps one window per watch id, along with its tray menu and its fatal
 * message for a broken installation. The fixture makes a fresh factory for each test, finds the
 * QML engine among the factory's children to collect warnings, and replaces the fatal message by a
 * counter. Tests open windows with open() and judge the outcome by the factory's log and by the
 * QWindow objects themselves. The fixture's destructor closes what is left and compares the
 * collected warnings with an empty list, so a test that provokes warnings must ignore or clear
 * them before it ends.
 */
#include "LogCapture.h"
#include "OrvaneMain.h"
#include "PostedEvents.h"
#include "QmlTestSupport.h"
#include "TempDir.h"
#include "UIFactory.h"
#include "UILocale.h"
#include "WatchStatus.h"
#include "WatchWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace {

// The factories and windows of these tests are the program's: their environment is prepared as
// the program's start prepares it, before main and so before any thread.
[[maybe_unused]] const bool kEnvironmentPrepared = (OrvaneMain::prepareEnvironment({}), true);

// The returned pointer is the sole strong reference, so a test that needs the status alive keeps
// it in a variable.
QSharedPointer<WatchStatus> statusOf(const QString &muid)
{
    QSharedPointer<WatchStatus> status(new WatchStatus);
    status->setMuID(muid);
    return status;
}

// Sends the window page to a document that does not build, as a broken installation would.
class BrokenPage : public QQmlAbstractUrlInterceptor
{
public:
    // The document lacks its closing brace, so the engine reports a syntax error instead of
    // building a window.
    BrokenPage()
    {
        dir.write("Orvane.qml", "import QtQuick 2.15\nWindow {\n");
        broken = QUrl::fromLocalFile(dir.filePath("Orvane.qml"));
    }
    // Other addresses come back unchanged, so the engine's remaining loads go on as usual while
    // the interceptor is installed.
    QUrl intercept(const QUrl &url, DataType) override
    {
        // The engine has made "qrc:///qml/..." into "qrc:/qml/..." by now.
        return url.scheme() == QLatin1String("qrc") && url.path() == QLatin1String("/qml/Orvane.qml") ? broken : url;
    }

    // Holds the file that broken points to, so it must live as long as the interceptor is in use.
    TestSupport::TempDir dir;
    QUrl broken;
};

// A factory of the test's own, its windows' warnings collected; the fatal message is recorded
// instead of ending the process.
class UIFactoryTest : public ::testing::Test
{
protected:
    UIFactoryTest()
    {
        QmlTest::prepare();
        // The handler captures this fixture and is stored outside it, which is why the destructor
        // sets an empty one.
        UIFactory::setBadInstallHandler([this] { ++badInstallMessages; });
        factory = std::make_unique<UIFactory>();
        // The factory owns the engine; this pointer dangles once the factory is reset.
        engine = factory->findChild<QQmlEngine *>();
        // The fatal ASSERT macros cannot be used in a constructor, as they return from the
        // function.
        EXPECT_TRUE(engine);
        warnings = std::make_unique<QmlTest::WarningGuard>(*engine);
        // The windows raise themselves; the offscreen platform cannot.
        warnings->ignore(QStringLiteral("does not support"));
    }
    // The order matters. Windows are closed and their deferred deletes delivered while the guard
    // still listens, so that warnings given during destruction count too. The null checks serve
    // tests that have already reset the guard or the factory themselves.
    ~UIFactoryTest() override
    {
        if (factory)
            factory->closeAllWatchWindows();
        TestSupport::deliverPostedEvents();
        if (warnings) {
            EXPECT_EQ(warnings->messages(), QStringList());
        }
        // The guard was made over the factory's engine and so goes before the factory.
        warnings.reset();
        factory.reset();
        UIFactory::setBadInstallHandler({});
        // Both hooks are static and would otherwise carry over into the next test's factory.
        UIFactory::setSystemTrayCheck({});
    }

    // A null result is recorded as a failure but does not stop the test; callers that go on to use
    // the window add their own ASSERT_TRUE.
    QSharedPointer<WatchWindow> open(const QSharedPointer<WatchStatus> &status)
    {
        QSharedPointer<WatchWindow> window = factory->createWatchWindow(status);
        EXPECT_TRUE(window) << status->getMuID().toStdString();
        return window;
    }

    // Takes the first QMenu among the application's top-level widgets, so the result is the tray's
    // menu only while no other menu exists. Null means that there is none.
    static QMenu *trayMenu()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *menu = qobject_cast<QMenu *>(widget))
                return menu;
        }
        return nullptr;
    }
    // Writes a separator as "-", so that texts and positions can be compared in one list.
    static QStringList texts(QMenu *menu)
    {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Declared before the factory, so it already listens when the constructor body makes the
    // factory and is destroyed after it.
    TestSupport::LogCapture log;
    std::unique_ptr<UIFactory> factory;
    QQmlEngine *engine = nullptr;
    std::unique_ptr<QmlTest::WarningGuard> warnings;
    int badInstallMessages = 0;
};

} // namespace

// The refused call returns null, and the id must still lead to the same QWindow, still visible: a
// refusal neither replaces nor hides the window that is there.
TEST_F(UIFactoryTest, secondWindowForAnIdIsRefusedAndTheFirstStays)
{
    const QSharedPointer<WatchStatus> status = statusOf("MUID-1");
    const QSharedPointer<WatchWindow> first = open(status);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->window());
    EXPECT_TRUE(factory->containsWatchWindow("MUID-1"));
    EXPECT_EQ(factory->getQWindowForWatch("MUID-1"), first->window());
    EXPECT_EQ(first->window()->title(), "Marlek Strandel");

    EXPECT_FALSE(factory->createWatchWindow(status));
    EXPECT_EQ(factory->getQWindowForWatch("MUID-1"), first->window());
    EXPECT_TRUE(first->window()->isVisible());
    // A log line reads "level|message". The second call adds its own line and no second "Create
    // WatchWindow".
    EXPECT_EQ(log.linesOf("UIFactory::createWatchWindow"),
        QStringList({ "Information|Create WatchWindow: MUID-1", "Information|WatchWindow already exists: MUID-1" }));

    // A status already gone makes nothing.
    QWeakPointer<const WatchStatus> gone = statusOf("MUID-2");
    // The temporary returned by statusOf was the last strong reference, so the weak pointer has
    // expired by the time of this call.
    EXPECT_FALSE(factory->createWatchWindow(gone));
    EXPECT_TRUE(log.linesOf("UIFactory::createWatchWindow").contains("Information|No watch status info"));
    EXPECT_FALSE(factory->containsWatchWindow("MUID-2"));
}

// A switch gives the existing window a new key instead of closing it and opening another: the
// QWindow found under "Application" before must be the one found under "MUID-7" after.
TEST_F(UIFactoryTest, switchingMovesTheSameWindowToTheNewId)
{
    const QSharedPointer<WatchStatus> application = statusOf("Application");
    const QSharedPointer<WatchStatus> watch = statusOf("MUID-7");
    ASSERT_TRUE(open(application));
    // A QPointer turns null when its object is destroyed, so the comparison below cannot succeed
    // with the stale address of a deleted window.
    QPointer<QWindow> splash = factory->getQWindowForWatch("Application");
    ASSERT_TRUE(splash);

    factory->switchWatchWindow("Application", "MUID-7", watch);
    EXPECT_FALSE(factory->containsWatchWindow("Application"));
    EXPECT_TRUE(factory->containsWatchWindow("MUID-7"));
    EXPECT_EQ(factory->getQWindowForWatch("MUID-7"), splash.data());
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(log.linesOf("UIFactory::switchWatchWindow"),
        QStringList({ "Information|switching WatchWindow from: Application, to: MUID-7" }));

    // The watch's id is taken now.
    EXPECT_FALSE(factory->createWatchWindow(watch));

    // From an id without a window: the error, and nothing moves.
    log.clear();
    // "Application" was given up by the switch above, so the source is missing now. The attempt is
    // logged first and the error second, and the target id gets no entry.
    factory->switchWatchWindow("Application", "MUID-8", application);
    EXPECT_EQ(log.linesOf("UIFactory::switchWatchWindow"),
        QStringList({ "Information|switching WatchWindow from: Application, to: MUID-8",
            "Error|WatchWindow for: Application does not exist" }));
    EXPECT_FALSE(factory->containsWatchWindow("MUID-8"));
    EXPECT_TRUE(factory->containsWatchWindow("MUID-7"));
}

TEST_F(UIFactoryTest, closeAllClosesInAscendingIdOrder)
{
    // With no window open, not even one close is logged.
    factory->closeAllWatchWindows();
    EXPECT_TRUE(log.linesOf("UIFactory::closeWatchWindow").isEmpty());

    QList<QSharedPointer<WatchStatus>> statuses;
    QList<QPointer<QWindow>> windows;
    // Opened as c, a, b, so that the expected a, b, c can be neither the order of opening nor its
    // reverse.
    for (const char *id : { "c-watch", "a-watch", "b-watch" }) {
        statuses.append(statusOf(id));
        // The returned window pointer is dropped at once; from here on the factory keeps the
        // window alive. The status stays alive in the list.
        ASSERT_TRUE(open(statuses.last()));
        windows.append(factory->getQWindowForWatch(id));
    }
    // A lookup of an id without a window adds none.
    EXPECT_EQ(factory->getQWindowForWatch("z-watch"), nullptr);
    EXPECT_FALSE(factory->containsWatchWindow("z-watch"));

    factory->closeAllWatchWindows();
    EXPECT_EQ(log.linesOf("UIFactory::closeWatchWindow"),
        QStringList({ "Information|Close WatchWindow: a-watch", "Information|Close WatchWindow: b-watch",
            "Information|Close WatchWindow: c-watch" }));
    // Closing hides a window at once but does not destroy it yet, so the pointers are still set
    // here.
    for (const QPointer<QWindow> &window : windows) {
        ASSERT_TRUE(window);
        EXPECT_FALSE(window->isVisible());
    }
    // Nobody holds them any more: they go with the deferred deletes.
    TestSupport::deliverPostedEvents();
    for (const QPointer<QWindow> &window : windows)
        EXPECT_TRUE(window.isNull());

    log.clear();
    // The id was closed above, so the call finds nothing and leaves just the one log line.
    factory->closeWatchWindow("a-watch");
    EXPECT_EQ(log.linesOf("UIFactory::closeWatchWindow"), QStringList({ "Information|WatchWindow not found: a-watch" }));
}

TEST_F(UIFactoryTest, activatingShowsAndRaisesTheWindows)
{
    const QSharedPointer<WatchStatus> first = statusOf("MUID-a");
    const QSharedPointer<WatchStatus> second = statusOf("MUID-b");
    ASSERT_TRUE(open(first));
    ASSERT_TRUE(open(second));
    QWindow *a = factory->getQWindowForWatch("MUID-a");
    QWindow *b = factory->getQWindowForWatch("MUID-b");
    // One window is hidden and the other minimized, so activation has to undo both conditions.
    a->hide();
    b->showMinimized();
    warnings->ignore("This plugin does not support raise()");

    factory->activateWindow("MUID-a");
    EXPECT_TRUE(a->isVisible());
    // Focus changes arrive through the event loop, so the active state is waited for instead of
    // read at once.
    EXPECT_TRUE(QmlTest::waitFor([a] { return a->isActive(); }));
    // No window has this id; the call has nothing to do but return.
    factory->activateWindow("MUID-missing");

    a->hide();
    // At this point a is hidden again and b has not been touched since it was minimized, so one
    // call has to restore both. The active window afterwards is b, the higher id.
    factory->activateAllWindows();
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(b->windowState(), Qt::WindowNoState);
    EXPECT_TRUE(QmlTest::waitFor([b] { return b->isActive(); }));
}

TEST_F(UIFactoryTest, windowsLeftOpenGoAfterTheFactory)
{
    const QSharedPointer<WatchStatus> status = statusOf("MUID-9");
    ASSERT_TRUE(open(status));
    QPointer<QWindow> window = factory->getQWindowForWatch("MUID-9");
    ASSERT_TRUE(window);
    // Same order as in the fixture's destructor, guard before factory. The destructor then finds
    // both pointers null and skips them.
    warnings.reset();
    factory.reset();
    // The table let go of the window; its deferred delete takes it, the status survives.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(window.isNull());
    // The test still holds the status, so reading it after the factory and the window are gone is
    // valid.
    EXPECT_EQ(status->getMuID(), "MUID-9");
}

TEST_F(UIFactoryTest, closingFromTheWindowNamesItsWatch)
{
    const QSharedPointer<WatchStatus> status = statusOf("MUID-3");
    const QSharedPointer<WatchWindow> window = open(status);
    ASSERT_TRUE(window && window->window());
    QSignalSpy closed(window.data(), &WatchWindow::closeWindow);
    // Invoked by name because closeWindow belongs to the page's root object and not to the QWindow
    // class.
    QMetaObject::invokeMethod(window->window(), "closeWindow");
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.first().first().toString(), "MUID-3");

    // Rebound to another status, the window names that one.
    const QSharedPointer<WatchStatus> other = statusOf("MUID-4");
    window->switchWatchStatus(other);
    // The window was rebound directly, not through the factory, so the factory still lists it
    // under "MUID-3". Closing under that key makes the window emit the id of its present status,
    // "MUID-4".
    factory->closeWatchWindow("MUID-3");
    ASSERT_EQ(closed.count(), 2);
    EXPECT_EQ(closed.last().first().toString(), "MUID-4");
}

TEST_F(UIFactoryTest, aPageThatDoesNotLoadEndsInTheFatalMessage)
{
    BrokenPage broken;
    engine->setUrlInterceptor(&broken);
    const QSharedPointer<WatchStatus> status = statusOf("MUID-5");
    EXPECT_FALSE(factory->createWatchWindow(status));
    // The engine keeps a plain pointer to the interceptor, so it is withdrawn before broken goes
    // out of scope.
    engine->setUrlInterceptor(nullptr);

    // The fixture's handler counted the message; with the real one the process would have ended
    // here.
    EXPECT_EQ(badInstallMessages, 1);
    // A window that fails to initialize must not keep its id occupied.
    EXPECT_FALSE(factory->containsWatchWindow("MUID-5"));
    const QStringList lines = log.linesOf("UIFactory::createWatchWindow");
    EXPECT_EQ(lines.last(), "Information|Failed to init -> closing: MUID-5");
    const QStringList init = log.linesOf("WatchWindow::init");
    ASSERT_EQ(init.size(), 1);
    EXPECT_TRUE(init.first().startsWith("Error|Failed to load qml: ")) << init.first().toStdString();
    // The page's error went to the Qt warning log as well.
    EXPECT_FALSE(warnings->messages().isEmpty());
    // These warnings were expected and have been checked; left in place they would fail the
    // comparison in the destructor.
    warnings->clear();
}

TEST_F(UIFactoryTest, withoutATrayNothingIsMade)
{
    // Replaces the query for a tray, so the result does not depend on the desktop that runs the
    // tests.
    UIFactory::setSystemTrayCheck([] { return false; });
    EXPECT_FALSE(factory->createSystemTray());
    EXPECT_EQ(log.linesOf("UIFactory::createSystemTray"),
        QStringList({ "Information|", "Information|No system tray support" }));
    EXPECT_EQ(trayMenu(), nullptr);
    // There is no menu to translate again; the call only has to return.
    factory->onLanguageChanged();
}

TEST_F(UIFactoryTest, trayMenuFollowsTheLanguage)
{
    QmlTest::IdTranslator translator(
        { { "ORVANE_APP_SYS_TRAY_OPEN", "Open Strandel" }, { "ORVANE_APP_SYS_TRAY_EXIT", "Exit" } });
    QCoreApplication::installTranslator(&translator);
    UIFactory::setSystemTrayCheck([] { return true; });
    // Qt's own tray looks for a signal that only a desktop's platform has.
    warnings->ignore("systemTrayWindowChanged");
    ASSERT_TRUE(factory->createSystemTray());
    QMenu *menu = trayMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(texts(menu), QStringList({ "Open Strandel", "-", "Exit" }));

    QSignalSpy open(factory.get(), &IUIFactory::openClient);
    QSignalSpy quit(factory.get(), &IUIFactory::quitClient);
    // The positions follow the list compared above: 0 is open, 1 the separator, 2 exit.
    menu->actions().at(0)->trigger();
    menu->actions().at(2)->trigger();
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(quit.count(), 1);

    translator.set("ORVANE_APP_SYS_TRAY_OPEN", "Strandel öffnen");
    translator.set("ORVANE_APP_SYS_TRAY_EXIT", "Beenden");
    // New texts in the translator change nothing by themselves. Setting the locale to its present
    // value still sends the change notification, on which the menu reads its texts again.
    UILocale::getInstance()->setLocale(UILocale::getInstance()->locale());
    // The same menu pointer is read as before: the entries are renamed in place and the menu is
    // not rebuilt.
    EXPECT_EQ(texts(menu), QStringList({ "Strandel öffnen", "-", "Beenden" }));
    QCoreApplication::removeTranslator(&translator);

    // QSystemTrayIcon::Trigger has the value 3, as the log line shows. This activation is only
    // logged here: the count stays at the 1 that came from the menu entry.
    factory->onSystemTrayActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(log.linesOf("UIFactory::onSystemTrayActivated").contains("Information|Reason: 3"));
    EXPECT_EQ(open.count(), 1);
}

TEST_F(UIFactoryTest, regularFaceAtThirteenPixelsIsTheDefaultFont)
{
    // No window is opened first: the font must be in place once the application is prepared and
    // the factory made.
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    EXPECT_EQ(QApplication::font().family(), "Lato");
}

TEST_F(UIFactoryTest, moduleHoldsEveryTypeOfThePages)
{
    // qmlTypeId gives -1 for a name that the module does not hold.
    for (const char *type : { "SettingsViewModel", "MusicViewModel", "PlaylistsListModel", "Playlist",
             "WindowDragArea", "UILocale", "OrvExtensions", "LocalWebView" })
        EXPECT_GE(qmlTypeId("Orvane", 1, 0, type), 0) << type;
    QString error;
    // Being registered is not enough: the ordinary types are instantiated here, and the two
    // singletons, UILocale and OrvExtensions, are read through a property.
    std::unique_ptr<QObject> object(QmlTest::createInQmlFolder(*engine,
        "import QtQuick 2.15\nimport Orvane 1.0\n"
        "Item {\n"
        "  property var settings: SettingsViewModel {}\n"
        "  property var music: MusicViewModel {}\n"
        "  property var playlists: PlaylistsListModel {}\n"
        "  property var playlist: Playlist {}\n"
        "  property bool nativeText: UILocale.useNativeTextRendering\n"
        "  property real ratio: OrvExtensions.devicePixelRatio\n"
        "  WindowDragArea {}\n"
        "  LocalWebView {}\n"
        "}\n",
        &error));
    ASSERT_TRUE(object) << error.toStdString();
    EXPECT_EQ(object->property("settings").value<QObject *>()->objectName(), "orvaneSettings");
    EXPECT_DOUBLE_EQ(object->property("ratio").toDouble(), 1.0);
}

// The real message: a modal warning box, then exit status 1 once the user closes it.
TEST(UIFactoryDeathTest, badInstallMessageEndsTheProcessWithStatusOne)
{
    // In this style the child process runs the test program anew up to this statement instead of
    // going on from a bare fork, which suits a program that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QmlTest::IdTranslator translator({ { "ORVANE_APP_BAD_INSTALL_TITLE", "Broken" },
                { "ORVANE_APP_BAD_INSTALL_MESSAGE", "Please reinstall" } });
            QCoreApplication::installTranslator(&translator);
            UIFactory factory;
            QTimer::singleShot(0, [] {
                // Runs inside the message box's own event loop. It has to be queued before
                // ShowBadInstallMessage, which blocks until the box is closed.
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                // The exit status tells the roads apart: 3 when no message box is up, 2 when the
                // message returns to its caller, 1 for the expected end.
                if (!box)
                    std::_Exit(3);
                // EXPECT_EXIT matches its pattern against the child's standard error, so what the
                // box shows is passed to the parent this way.
                std::cerr << "box: " << box->windowTitle().toStdString() << " / " << box->text().toStdString()
                          << " / " << (box->icon() == QMessageBox::Warning ? "warning" : "other") << std::endl;
                box->button(QMessageBox::Close)->click();
            });
            factory.ShowBadInstallMessage();
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(1), "box: Broken / Please reinstall / warning");
}
