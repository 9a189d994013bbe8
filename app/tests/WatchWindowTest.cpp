/*
 * Opens real watch windows on a QML engine and compares what their page shows and sends with
 * tables of expected texts, pictures, buttons and commands. The fixture owns one status, one music
 * model and the engine; a test stores values in the status, moves it with setState, and reads the
 * page's properties. Answers travel back as signals of the status, mainly its action signal. A
 * window has to be opened before its page is read, and some tests look into the waits that run
 * while init has not yet returned. Teardown also fails a test that caused unexpected QML warnings.
 */
#include "InformationReq.h"
#include "EnglishLocales.h"
#include "Locales.h"
#include "LogCapture.h"
#include "MusicController.h"
#include "MusicViewModel.h"
#include "OpenedUrls.h"
#include "PostedEvents.h"
#include "QmlTestSupport.h"
#include "StateTransitionBlocker.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"
#include "WatchStatus.h"
#include "WatchWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

namespace {

using S = WatchStatus;

// The page of each state as the window must draw it.
struct ExpectedPage
{
    S::State state;
    // Middle part of the text ids: "CHARGING" stands for ORVANE_WATCHWINDOW_CHARGING_T as the
    // title and the same id ending in _D as the text below it. It can differ from the state's key,
    // as in EXPORTING with "SYNCING".
    const char *stem;
    const char *illustration;
    // With true the page must show blank.svg as its own picture, whatever illustration the row
    // names. PREPARING names il_updating and still expects the blank one.
    bool container;
    bool settings;
    // Also the expectation for the eject button, since the fixture's music model starts with its
    // storage connected.
    bool music;
    bool textInput;
    const char *watchIcon;
    // Start of three class names: "green" is expected as greenstroke, greenfill and greenlead.
    const char *colour;
};

// Holds for the fixture's status as it stands: a music watch of unknown device type, without an
// error, before any gotWatchInfo. Other devices, golf watches and errors replace parts of these
// rows and have tests of their own. Each state has exactly one row, and the size is compared with
// the window's table.
const ExpectedPage expectedPages[] = {
    { S::NOT_CONNECTED, "NOTCONNECTED", "il_connect_device", false, true, false, false, "usb", "green" },
    { S::CONNECTED, "CONNECTED", "blank", false, true, true, false, "usb", "green" },
    { S::PREPARING, "PREPARING", "il_updating", true, true, true, false, "transfer", "blue" },
    { S::TRANSFERING, "TRANSFERRING", "il_updating", true, false, false, false, "transfer", "blue" },
    { S::EXPORTING, "SYNCING", "il_updating", true, false, false, false, "transfer", "blue" },
    { S::UPDATING_QUICKFIX, "UPDATING_QUICKFIX", "il_updating", true, false, false, false, "transfer", "blue" },
    { S::FINISHING, "TIDYINGUP", "il_updating", true, false, false, false, "transfer", "blue" },
    { S::CHARGING, "CHARGING", "il_ready", true, true, true, false, "charge", "yellow" },
    { S::CHARGED, "CHARGED", "il_ready", true, true, true, false, "tick", "yellow" },
    { S::ORVANE_UPDATE_AVAILABLE, "ORVANE_UPDATE_AVAILABLE", "il_desktop_update", false, true, true, false, "vdownload", "purple" },
    { S::ORVANE_UPDATE_DOWNLOADING, "ORVANE_UPDATE_DOWNLOADING", "il_updating", true, false, false, false, "vdownload", "purple" },
    { S::WATCH_UPDATE_AVAILABLE, "WATCH_UPDATE_AVAILABLE", "il_watch_update", false, true, true, false, "download", "purple" },
    { S::WATCH_UPDATE_REQUIRED, "WATCH_UPDATE_REQUIRED", "il_watch_update", false, true, true, false, "download", "purple" },
    { S::WATCH_UPDATING, "WATCH_UPDATING", "il_updating", true, false, false, false, "download", "purple" },
    { S::REBOOTING_AFTER_UPDATE, "WATCH_UPDATE_ONGOING", "il_updating", true, false, false, false, "transfer", "purple" },
    { S::REGISTRATION_REQUIRED, "REGISTRATION_REQUIRED", "il_get_started", false, true, true, false, "usb", "yellow" },
    { S::REGISTRATION_INPROGRESS, "REGISTRATION_INPROGRESS", "blank", false, true, true, false, "blank", "yellow" },
    { S::WAIT_ON_REBOOT, "WAIT_ON_REBOOT", "il_updating", true, false, false, false, "transfer", "purple" },
    { S::FACTORY_RESET, "FACTORY_RESET", "il_updating", true, false, false, false, "transfer", "purple" },
    { S::REBOOTING_AFTER_RESET, "FACTORY_RESET_ONGOING", "il_updating", true, false, false, false, "transfer", "purple" },
    { S::MUSIC_FIRST_TIME_USE, "MUSIC_FIRST_TIME_USE", "il_playlist", true, false, false, false, "transfer", "purple" },
    { S::MUSIC_SCANNING_PLAYLST, "MUSIC_SCANNING_PLAYLST", "il_playlist", true, false, false, false, "music", "purple" },
    { S::MUSIC_LOST_STORAGE, "LOST_STORAGE", "il_music", false, false, false, false, "transfer", "blue" },
    { S::GET_CUSTOM_CONFIG, "REGISTER_CUSTOM_CONFIG", "il_updating", false, false, false, true, "vdownload", "blue" },
    { S::REGISTERING_CUSTOM_CONFIG, "REGISTERING_CUSTOM_CONFIG", "il_updating", false, false, false, false, "vdownload", "blue" },
    { S::GOLF_PROCESS_COURSES, "GOLF_PROCESS_COURSES", "blank", false, false, false, false, "transfer", "blue" },
    { S::CONFIRM_GOLF_GLOBALUPDATE, "CONFIRM_GOLF_GLOBALUPDATE", "il_reset-golfwatch", false, false, false, false, "transfer", "purple" },
    { S::GOLF_GLOBAL_UPDATE, "GOLF_GLOBAL_UPDATE", "blank", false, false, false, false, "transfer", "blue" },
    { S::CHECK_LEGAL, "CHECK_LEGAL", "il_licenseAgreement", false, false, false, false, "usb", "green" },
    { S::CRASH_REPORT, "CRASH_REPORT", "il_desktop_error", false, true, false, false, "usb", "green" },
    { S::CRASH_REPORT_UPLOAD, "CRASH_REPORT_UPLOAD", "blank", false, true, false, false, "transfer", "green" },
    { S::CONFIRM_RESET, "CONFIRM_RESET", "il_desktop_error", false, false, false, false, "transfer", "purple" },
    { S::HARDWARE_RESET, "TURNING_OFF", "il_updating", true, false, false, false, "transfer", "purple" },
    { S::HARDWARE_RESET_READY, "TURNED_OFF", "il_desktop_error", false, false, false, false, "transfer", "purple" },
    { S::ERROR_STATE, "ERROR_STATE", "il_desktop_error", false, true, true, false, "transfer", "purple" },
    { S::CONTACTING_SERVER, "CONTACTING_SERVER", "blank", false, true, true, false, "transfer", "blue" },
    { S::REGISTRATION_DECLINED, "REGISTRATION_DECLINED", "il_get_started", false, true, true, false, "usb", "yellow" },
};

// A state without a row here must show no button texts and send NO_COMMAND from each button.
struct ExpectedButtons
{
    S::State state;
    const char *action;
    S::Command actionCommand;
    // An empty text does not mean that there is no command. REGISTRATION_REQUIRED has no cancel
    // button text but does have a cancel command, which its footer button sends.
    const char *cancel;
    S::Command cancelCommand;
};

const ExpectedButtons expectedButtons[] = {
    { S::ORVANE_UPDATE_AVAILABLE, "ORVANE_WATCHWINDOW_DO_SW_UPDATE_BUTTON", S::PERFORM_ORVANE_UPDATE, "ORVANE_WATCHWINDOW_QUIT_BUTTON", S::QUIT_ORVANE_UPDATE },
    { S::WATCH_UPDATE_AVAILABLE, "ORVANE_WATCHWINDOW_DO_SW_UPDATE_BUTTON", S::PERFORM_WATCH_UPDATE, "ORVANE_WATCHWINDOW_SKIP_BUTTON", S::SKIP_WATCH_UPDATE },
    { S::WATCH_UPDATE_REQUIRED, "ORVANE_WATCHWINDOW_DO_SW_UPDATE_BUTTON", S::PERFORM_WATCH_UPDATE, "", S::NO_COMMAND },
    { S::REGISTRATION_REQUIRED, "ORVANE_WATCHWINDOW_REGISTER_BUTTON", S::START_REGISTRATION, "", S::DECLINE_REGISTRATION },
    { S::REGISTRATION_INPROGRESS, "", S::NO_COMMAND, "ORVANE_WATCHWINDOW_STARTAGAIN_BUTTON", S::RESUME_REGISTRATION },
    { S::MUSIC_FIRST_TIME_USE, "ORVANE_WATCHWINDOW_DO_MUSIC_SCAN_BUTTON", S::PERFORM_MUSIC_SCAN, "ORVANE_WATCHWINDOW_NOTNOW_BUTTON", S::SKIP_MUSIC_SCAN },
    { S::MUSIC_LOST_STORAGE, "ORVANE_WATCHWINDOW_OK_BUTTON", S::SKIP_TO_CHARGING, "", S::NO_COMMAND },
    { S::GET_CUSTOM_CONFIG, "ORVANE_WATCHWINDOW_DO_CUSTOM_REGISTER_BUTTON", S::PERFORM_CUSTOM_REGISTER, "ORVANE_WATCHWINDOW_QUIT_CUSTOM_REGISTER_BUTTON", S::QUIT_CUSTOM_REGISTER },
    { S::CONFIRM_GOLF_GLOBALUPDATE, "ORVANE_WATCHWINDOW_FIX_GOLF_MAPS_BUTTON", S::FIX_GOLF_MAPS, "ORVANE_WATCHWINDOW_NOTNOW_BUTTON", S::CONTINUE_FROM_ERROR },
    { S::CHECK_LEGAL, "ORVANE_WATCHWINDOW_ACCEPT_LEGAL_BUTTON", S::ACCEPT_LEGAL, "ORVANE_WATCHWINDOW_REJECT_LEGAL_BUTTON", S::REJECT_LEGAL },
    { S::CRASH_REPORT, "ORVANE_WATCHWINDOW_SEND_BUTTON", S::SEND_CRASH_REPORT, "ORVANE_WATCHWINDOW_NOTNOW_BUTTON", S::CONTINUE_FROM_ERROR },
    { S::CONFIRM_RESET, "ORVANE_WATCHWINDOW_RESET_BUTTON", S::PERFORM_FACTORY_RESET, "ORVANE_WATCHWINDOW_NOTNOW_BUTTON", S::CONTINUE_FROM_ERROR },
    { S::REGISTRATION_DECLINED, "ORVANE_WATCHWINDOW_REGISTER_BUTTON", S::START_REGISTRATION, "ORVANE_WATCHWINDOW_NOTHANKS_BUTTON", S::CONFIRM_DECLINE_REGISTRATION },
};

// Returns a pointer into the constant table, or null for a state without buttons; callers have to
// handle null.
const ExpectedButtons *buttonsOf(S::State state)
{
    for (const ExpectedButtons &row : expectedButtons) {
        if (row.state == state)
            return &row;
    }
    return nullptr;
}

// States whose progress picture is the laptop for any device. The device tests confirm it:
// CONTACTING_SERVER keeps laptop_device for a band, while CHARGING changes to band_device.
bool laptopState(S::State state)
{
    return state == S::ORVANE_UPDATE_AVAILABLE || state == S::ORVANE_UPDATE_DOWNLOADING
        || state == S::REGISTRATION_INPROGRESS || state == S::GET_CUSTOM_CONFIG
        || state == S::REGISTERING_CUSTOM_CONFIG || state == S::CONTACTING_SERVER || state == S::CRASH_REPORT_UPLOAD;
}

// Points the progress view at a picture that does not exist, so it never reports loaded.
class NoProgressView : public QQmlAbstractUrlInterceptor
{
public:
    // Only the path is compared and every other address goes through unchanged, so the rest of the
    // page loads as usual.
    QUrl intercept(const QUrl &url, DataType) override
    {
        return url.path() == QLatin1String("/resources/loader.svg") ? QUrl("qrc:///resources/no-loader.svg") : url;
    }
};

// A window of a music watch's status, made as the factory makes it.
class WatchWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Adds German beside English, because the locale test needs a second language to switch
        // to.
        TestLocales::chooseEnglish(R"(, {"locale": "de_DE", "country": "Deutschland", "language": "Deutsch", "deviceValue": "2"})");
    }

    WatchWindowTest()
    {
        // The chosen locale is stored in a prefs.ini of the user's folder: this test's own.
        SystemConfig::SetTestPath(userData.path());
        QmlTest::prepare();
        // Messages with this text are left out of the collected warnings. The destructor expects
        // that list to be empty, so any other warning fails the test.
        warnings.ignore(QStringLiteral("does not support"));
        status->setMuID(QStringLiteral("MUID-7"));
        status->setIsMusic(true);
        // The model is in place before a window exists, so a window opened by a test finds it from
        // the start.
        status->setMusicViewModel(music);
        // The address that the update button is expected to open, looked up by the key
        // RELEASENOTES.
        status->setSupportLinks({ { QStringLiteral("RELEASENOTES"), QStringLiteral("https://notes.test/fw") } });
    }
    ~WatchWindowTest() override
    {
        // The order matters: the window goes while engine and status still exist, and pending
        // events are delivered so that deferred deletions happen now. The warnings are compared
        // last, which includes those caused by closing the window.
        QCoreApplication::removeTranslator(&translator);
        window.reset();
        TestSupport::deliverPostedEvents();
        SystemConfig::SetTestPath(QString());
        EXPECT_EQ(warnings.messages(), QStringList());
    }

    bool open()
    {
        // The window gets only a weak reference, so the fixture stays the owner of the status and
        // has to keep it alive.
        window = std::make_unique<WatchWindow>(status.toWeakRef());
        if (!window->init(&engine))
            return false;
        // A raw pointer into the window just opened. After window.reset() it must not be used
        // until open() has succeeded again, and a second open() points it at the new page.
        page = QmlTest::find(window->window(), "Page");
        return page != nullptr;
    }

    // An unknown property gives an invalid value, which reads as "" or false. A misspelled name
    // would therefore satisfy an expectation of an empty text or a hidden button.
    QVariant pageValue(const char *name) const { return page->property(name); }

    // The translator is searched before the window's catalogues.
    void useCatalogue() { QCoreApplication::installTranslator(&translator); }

    void show(S::State state, int progress = 50)
    {
        // The same state at the same progress is not announced, unless the error has changed.
        // Tests that need a fresh drawing go through another page first.
        status->setState(state, progress);
    }

    void click(const char *name)
    {
        // A failed assertion leaves only this function and not the calling test, so callers check
        // the effect of the click afterwards.
        auto *item = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), name));
        ASSERT_TRUE(item) << name;
        ASSERT_TRUE(item->isVisible()) << name;
        auto *quickWindow = qobject_cast<QQuickWindow *>(window->window());
        // A window that is not yet on screen may lose mouse events, so the click waits until it is
        // exposed.
        ASSERT_TRUE(QmlTest::waitFor([&] { return quickWindow->isExposed(); }));
        // The centre is computed in the item's own coordinates and mapped to the scene: a button
        // of 80 by 30 is hit at its local point (40, 15), wherever the layout has put it.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(quickWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // The command a page button sends when its clicked() signal fires; NO_COMMAND for none.
    S::Command commandOf(const char *button)
    {
        // Works for hidden buttons too, since it fires clicked() directly and needs no mouse. The
        // spy lives only for this one call, so commands sent earlier are not counted, and the
        // answer must arrive before invokeMethod returns.
        QSignalSpy spy(status.data(), &WatchStatus::action);
        QMetaObject::invokeMethod(QmlTest::find(window->window(), button), "clicked");
        return spy.isEmpty() ? S::NO_COMMAND : spy.first().first().value<S::Command>();
    }

    // The hold timers of the window that have not fired yet.
    // A wait of init (the logo's, the progress view's) runs on a named child timer.
    QTimer *waitTimer(const char *name) const
    {
        // Gives null when the window has no such timer, which the tests read as "not waiting on
        // this". Only direct children are searched, so a timer of the same name deeper down is not
        // mistaken for it.
        return window->findChild<QTimer *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    }

    QList<QTimer *> runningHolds() const
    {
        QList<QTimer *> running;
        for (QTimer *timer : window->findChildren<QTimer *>(QStringLiteral("holdTimer"), Qt::FindDirectChildrenOnly)) {
            // A timer that has fired may still be a child of the window, so being found is not
            // enough; it has to be active.
            if (timer->isActive())
                running.append(timer);
        }
        return running;
    }

    bool logged(const QString &text) const
    {
        // Searches all lines since the fixture was built, so a match does not say when the text
        // was logged.
        for (const QString &line : log.lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    // Members are destroyed in reverse order. A window that is still open goes before the status,
    // the music model and the engine it uses, and this folder goes last, after anything that might
    // still write to it.
    TestSupport::TempDir userData;
    TestSupport::LogCapture log;
    QQmlEngine engine;
    QmlTest::WarningGuard warnings { engine };
    // Takes effect only after useCatalogue(). Without it the pages show bare text ids, and those
    // are what many expectations compare.
    QmlTest::IdTranslator translator;
    // Collects the addresses that are opened, so a test can compare them without starting a
    // browser.
    OpenedUrls opened;
    QSharedPointer<WatchStatus> status { new WatchStatus };
    QSharedPointer<MusicViewModel> music { new MusicViewModel };
    std::unique_ptr<WatchWindow> window;
    QObject *page = nullptr;
};

} // namespace

TEST_F(WatchWindowTest, everyStateDrawsItsRowOfThePageTable)
{
    ASSERT_TRUE(open());
    // A state added to the window's table without a row here would otherwise go unchecked; the
    // sizes differ and the test stops.
    ASSERT_EQ(window->pageTable().size(), int(std::size(expectedPages)));
    for (const ExpectedPage &row : expectedPages) {
        SCOPED_TRACE(S::stateToQString(row.state).toStdString());
        // Successive rows have different states, so each call is a change and redraws the page.
        // The first row only changes the progress, from 0 to 50.
        show(row.state);
        const QString stem = QStringLiteral("ORVANE_WATCHWINDOW_") + row.stem;
        EXPECT_EQ(pageValue("message").toString(), stem + "_T");
        EXPECT_EQ(pageValue("subMessage").toString(), stem + "_D");
        const QString url = QStringLiteral("qrc:///resources/%1.svg").arg(row.illustration);
        EXPECT_EQ(pageValue("illustrationUrl1").toString(), row.container ? "qrc:///resources/blank.svg" : url);
        EXPECT_EQ(pageValue("showSettingsButton").toBool(), row.settings);
        EXPECT_EQ(pageValue("showMusicButton").toBool(), row.music);
        // The fresh music model has its disk connected.
        EXPECT_EQ(pageValue("showEjectButton").toBool(), row.music);
        EXPECT_EQ(pageValue("showTextInput").toBool(), row.textInput);
        EXPECT_EQ(pageValue("footerButtonTextId").toString(),
            row.state == S::REGISTRATION_REQUIRED ? "ORVANE_WATCHWINDOW_NOTHANKS_BUTTON" : "");
        const bool charging = row.state == S::CHARGING || row.state == S::CHARGED;
        EXPECT_EQ(pageValue("additionalText").toString(), charging ? "ORVANE_WATCHWINDOW_KIVALOLINK_TEXT" : "");

        const ExpectedButtons *buttons = buttonsOf(row.state);
        EXPECT_EQ(pageValue("actionButtonTextId").toString(), buttons ? buttons->action : "");
        EXPECT_EQ(pageValue("cancelButtonTextId").toString(), buttons ? buttons->cancel : "");
        // One command for two buttons: the cancel button and the footer are both expected to send
        // it, whichever of them the page shows.
        const S::Command cancel = buttons ? buttons->cancelCommand : S::NO_COMMAND;
        EXPECT_EQ(commandOf("actionButton"), buttons ? buttons->actionCommand : S::NO_COMMAND);
        EXPECT_EQ(commandOf("cancelButton"), cancel);
        EXPECT_EQ(commandOf("footerButton"), cancel);

        // Device, icon and colours are read from the window's table and not from the page.
        const WatchWindow::PageData data = window->pageTable().value(row.state);
        EXPECT_STREQ(data.progressDevice, laptopState(row.state) ? "laptop_device" : "unknown_device");
        EXPECT_STREQ(data.watchIcon, row.watchIcon);
        EXPECT_EQ(QString(data.strokeClass), QString(row.colour) + "stroke");
        EXPECT_EQ(QString(data.fillClass), QString(row.colour) + "fill");
        EXPECT_EQ(QString(data.leadClass), QString(row.colour) + "lead");
    }
}

TEST_F(WatchWindowTest, deviceVariantsFollowTheTypeGolfAndMusic)
{
    ASSERT_TRUE(open());
    status->setDeviceType(S::Band);
    // setDeviceType only stores. This signal is what makes the window rework its table for the new
    // type.
    emit status->gotWatchInfo();
    show(S::WATCH_UPDATE_REQUIRED);
    // The row for this state names il_watch_update; for a band the picture is replaced, although
    // the state is the same.
    EXPECT_EQ(pageValue("illustrationUrl1").toString(), "qrc:///resources/il_band_update.svg");
    EXPECT_STREQ(window->pageTable().value(S::CONTACTING_SERVER).progressDevice, "laptop_device");
    EXPECT_STREQ(window->pageTable().value(S::CHARGING).progressDevice, "band_device");

    status->setDeviceType(S::Puck);
    emit status->gotWatchInfo();
    show(S::ERROR_STATE);
    // A puck gets il_watch_error in place of the il_desktop_error of the general row.
    EXPECT_EQ(pageValue("illustrationUrl1").toString(), "qrc:///resources/il_watch_error.svg");
    EXPECT_STREQ(window->pageTable().value(S::CHARGING).progressDevice, "puck_device");

    status->setDeviceType(S::Band);
    // The fixture's watch already has music, so from here on both kinds apply and the reset text
    // has to choose one.
    status->setIsGolf(true);
    emit status->gotWatchInfo();
    show(S::CONFIRM_RESET);
    EXPECT_EQ(pageValue("illustrationUrl1").toString(), "qrc:///resources/il_reset-golfwatch.svg");
    // Music and golf: golf wins.
    EXPECT_EQ(pageValue("message").toString(), "ORVANE_WATCHWINDOW_CONFIRM_RESET_GOLF_T");
    EXPECT_EQ(pageValue("subMessage").toString(), "ORVANE_WATCHWINDOW_CONFIRM_RESET_GOLF_D");
}

TEST_F(WatchWindowTest, aDeviceKnownBeforeInitIsAppliedAtOnce)
{
    // Set before the window exists and without gotWatchInfo, so init itself has to read the type.
    status->setDeviceType(S::Watch);
    ASSERT_TRUE(open());
    EXPECT_STREQ(window->pageTable().value(S::CHARGED).progressDevice, "watch_device");
    EXPECT_STREQ(window->pageTable().value(S::GET_CUSTOM_CONFIG).progressDevice, "laptop_device");
    // A music watch that is not golf: the music reset texts.
    show(S::CONFIRM_RESET);
    EXPECT_EQ(pageValue("message").toString(), "ORVANE_WATCHWINDOW_CONFIRM_RESET_MUSIC_T");
}

TEST_F(WatchWindowTest, declinedRegistrationShowsPreparingWhileTransferring)
{
    ASSERT_TRUE(open());
    status->setDeclinedRegistration(true);
    // The window learns of the changed flag through this signal, and the next page drawn uses it.
    // EXPORTING would otherwise show its SYNCING title.
    emit status->gotWatchPrefs();
    show(S::EXPORTING);
    EXPECT_EQ(pageValue("message").toString(), "ORVANE_WATCHWINDOW_PREPARING_T");
    status->setDeclinedRegistration(false);
    emit status->gotWatchPrefs();
    // With the flag taken back, the regular title returns, so the replacement must not have
    // overwritten it for good.
    show(S::TRANSFERING);
    EXPECT_EQ(pageValue("message").toString(), "ORVANE_WATCHWINDOW_TRANSFERRING_T");
}

TEST_F(WatchWindowTest, errorRowsReplaceTextsAndButtonsAndMayHideTheMenu)
{
    ASSERT_TRUE(open());
    // Error first, then the page: setState makes the window read the error, so the other order
    // would draw the page without it.
    status->setError(HandlerErrors::E_INT_VOLUME_PROBLEM, QString());
    show(S::ERROR_STATE);
    EXPECT_EQ(pageValue("message").toString(), "ORVANE_WATCHWINDOW_ERROR_INT_VOLUME_PROBLEM_T");
    EXPECT_EQ(pageValue("actionButtonTextId").toString(), "ORVANE_WATCHWINDOW_RESET_BUTTON");
    // The general ERROR_STATE row shows both of these buttons and this error hides them. Eject is
    // not affected.
    EXPECT_FALSE(pageValue("showSettingsButton").toBool());
    EXPECT_FALSE(pageValue("showMusicButton").toBool());
    EXPECT_TRUE(pageValue("showEjectButton").toBool());
    EXPECT_EQ(commandOf("actionButton"), S::PERFORM_FACTORY_RESET);

    // With no error type, the page must fall back to its general row: plain title, no action, menu
    // back. It shows that the first error left nothing behind in the table.
    status->setError(HandlerErrors::E_NO_ERROR, QString());
    show(S::ERROR_STATE, 60);
    EXPECT_EQ(pageValue("message").toString(), "ORVANE_WATCHWINDOW_ERROR_STATE_T");
    EXPECT_EQ(pageValue("actionButtonTextId").toString(), "");
    EXPECT_TRUE(pageValue("showSettingsButton").toBool());
    EXPECT_EQ(commandOf("actionButton"), S::NO_COMMAND);
}

TEST_F(WatchWindowTest, textsFallBackToTheDeviceFormAndFillTheParameterAsText)
{
    ASSERT_TRUE(open());
    // Only the form ending in _WATCH has a text, and the plain id has none. A watch therefore gets
    // the sentence, while for a band neither form exists and the id itself is shown.
    translator.set("ORVANE_WATCHWINDOW_CHARGING_D_WATCH", "Your watch is charging");
    translator.set("ORVANE_WATCHWINDOW_PREPARING_D", "Wait%1.");
    translator.set("ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_D", "Failed: %1");
    useCatalogue();

    // No gotWatchInfo is sent, so the text has to follow the type stored at the moment of drawing.
    status->setDeviceType(S::Watch);
    show(S::CHARGING);
    EXPECT_EQ(pageValue("subMessage").toString(), "Your watch is charging");
    status->setDeviceType(S::Band);
    // A step aside: going from CHARGING to CHARGING at the same progress would draw nothing new.
    show(S::CHARGED);
    show(S::CHARGING);
    EXPECT_EQ(pageValue("subMessage").toString(), "ORVANE_WATCHWINDOW_CHARGING_D");

    // This page has no parameter to give, so the placeholder must vanish: "Wait%1." becomes
    // "Wait." and not "Wait%1.".
    show(S::PREPARING);
    EXPECT_EQ(pageValue("subMessage").toString(), "Wait.");

    // Outside text goes into rich text as text.
    status->setError(HandlerErrors::E_NETWORK_ERROR, "<a href='https://x.test'>x</a> <img src='y'>");
    show(S::ERROR_STATE);
    // Angle brackets become &lt; and &gt;, so neither the link nor the picture of the detail comes
    // to life; single quotes stay as they are.
    EXPECT_EQ(pageValue("subMessage").toString(),
        "Failed: &lt;a href='https://x.test'&gt;x&lt;/a&gt; &lt;img src='y'&gt;");
}

// An error's detail completes its sentence; without one the sentence still reads whole.
TEST_F(WatchWindowTest, anErrorTextWithoutItsDetailReadsWhole)
{
    ASSERT_TRUE(open());
    struct Case
    {
        const char *text;
        const char *detail;
        const char *shown;
    };
    // An empty detail takes the colon before it along, with a space in front of the colon too. A
    // sentence left without an end gets a full stop and one that has its own keeps just that:
    // "Failed: %1" style texts end in ".", and "Nicht erreichbar : %1." does not end in "..". Text
    // after the placeholder stays.
    const Case cases[] = {
        { "Marlek Sports cannot be reached: %1", "Error 3 (HTTP=0), Host marlek.invalid not found",
            "Marlek Sports cannot be reached: Error 3 (HTTP=0), Host marlek.invalid not found" },
        { "Marlek Sports cannot be reached: %1", "", "Marlek Sports cannot be reached." },
        { "Nicht erreichbar : %1.", "", "Nicht erreichbar." },
        { "Failed: %1<br/>Try again later.", "", "Failed.<br/>Try again later." },
        { "Marlek Sports is back at %1. Your device charges meanwhile.", "17:05",
            "Marlek Sports is back at 17:05. Your device charges meanwhile." },
        // A reply body's worth of detail on one line, cut short.
        { "Failed: %1", "line one\n  line two", "Failed: line one line two" },
    };
    useCatalogue();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        translator.set("ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_D", c.text);
        // Leaving the error page clears the old error, so each case is drawn afresh. Two
        // neighbouring cases have the same type and the same empty detail, and without this step
        // the second would not count as a change.
        show(S::CHARGING);
        status->setError(HandlerErrors::E_NETWORK_ERROR, QString::fromUtf8(c.detail));
        show(S::ERROR_STATE, 0);
        EXPECT_EQ(pageValue("subMessage").toString().toStdString(), c.shown);
    }
    show(S::CHARGING);
    // The catalogue still holds the last case's text, "Failed: %1". Of 300 characters 199 are kept
    // and an ellipsis is added, so the detail takes 200 characters in all.
    status->setError(HandlerErrors::E_NETWORK_ERROR, QString(300, QLatin1Char('x')));
    show(S::ERROR_STATE, 0);
    EXPECT_EQ(pageValue("subMessage").toString(), "Failed: " + QString(199, QLatin1Char('x')) + QChar(0x2026));
}

// A link is drawn only where it leads somewhere; the update check's page gives its cause, and
// after a reset says that the software is still to be loaded.
TEST_F(WatchWindowTest, anErrorPageShowsItsCauseAndALinkOnlyWhereItLeadsSomewhere)
{
    ASSERT_TRUE(open());
    // Here the cause is %1 and the support address %2. The internal error's text has no cause, so
    // there the address is %1.
    translator.set("ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_D", "Not checked: %1 <a href='%2'>Support</a>");
    translator.set(
        "ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_ON_RESET_D", "Reset, not loaded: %1 <a href='%2'>Support</a>");
    translator.set("ORVANE_WATCHWINDOW_ERROR_INTERNAL_ERROR_D", "Went wrong. <a href='%1'>Support</a>");
    useCatalogue();
    // Writes the whole settings file anew, so nothing set earlier survives in it. The file is
    // closed when the lambda ends, before the page reads the address.
    const auto writeSupportUrl = [&](const char *url) {
        QFile prefs(userData.filePath("prefs.ini"));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        prefs.write(QByteArray("[Environment]\nCustomerSupportUrl=") + url + "\n");
    };
    const struct
    {
        const char *name;
        HandlerErrors::Type type;
        const char *detail;
        // Chooses the text ending in _ON_RESET_D for the same error type.
        bool afterReset;
        const char *supportUrl;
        // Without an address the link goes with its word and the space before it, so "Went wrong.
        // <a ...>Support</a>" becomes "Went wrong.". With one, an & in the address appears as
        // &amp; because it stands inside an attribute.
        const char *shown;
    } cases[] = {
        { "check failed, no support address", HandlerErrors::E_FIRMWARE_CHECK_FAILED,
            "the service did not find what was requested.", false, "",
            "Not checked: the service did not find what was requested." },
        { "check failed, no cause", HandlerErrors::E_FIRMWARE_CHECK_FAILED, "", false, "", "Not checked." },
        { "check failed, a support address", HandlerErrors::E_FIRMWARE_CHECK_FAILED,
            "the service did not find what was requested.", false, "https://help.test/?a=1&b=2",
            "Not checked: the service did not find what was requested. <a href='https://help.test/?a=1&amp;b=2'>Support</a>" },
        { "check failed after a reset", HandlerErrors::E_FIRMWARE_CHECK_FAILED,
            "the service did not find what was requested.", true, "",
            "Reset, not loaded: the service did not find what was requested." },
        { "internal error, no support address", HandlerErrors::E_INTERNAL_ERROR, "", false, "", "Went wrong." },
        { "internal error, a support address", HandlerErrors::E_INTERNAL_ERROR, "", false, "https://help.test/",
            "Went wrong. <a href='https://help.test/'>Support</a>" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The address changes between cases with the window still open, so it has to be read again
        // for each drawing and not once at the start.
        writeSupportUrl(c.supportUrl);
        show(S::CHARGING);
        status->setError(c.type, QString::fromUtf8(c.detail));
        status->setErrorAfterReset(c.afterReset);
        show(S::ERROR_STATE, 0);
        EXPECT_EQ(pageValue("subMessage").toString().toStdString(), c.shown);
    }
    status->setErrorAfterReset(false);
}

// A resting page says all is done only when it is, and each thing left undone in a sentence
// of its own with its detail; an error page that came back after a retry says when it ran.
TEST_F(WatchWindowTest, aRestingPageSaysWhatIsLeftAndARetriedPageWhenItRan)
{
    ASSERT_TRUE(open());
    // Only four ids get a text, namely those whose parameter should be visible. All others appear
    // as bare ids, which lets the cases show which sentences were chosen and in what order.
    translator.set("ORVANE_WATCHWINDOW_RESTING_NOT_KEPT_TEXT", "Not kept: %1.");
    translator.set("ORVANE_WATCHWINDOW_RESTING_NOT_KEPT_ONE_TEXT", "One not kept: %1.");
    translator.set("ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_UNTIL_TEXT", "Busy until %1.");
    translator.set("ORVANE_WATCHWINDOW_RETRIED_AT_TEXT", "Tried at %1.");
    useCatalogue();
    struct Case
    {
        S::State state;
        int waiting;
        // A map, so the outcomes are noted in the order of their enum values and not in the order
        // a case writes them.
        QMap<S::Outcome, QString> outcomes;
        const char *shown;
        // How many activities the outcomes are of.
        int count = 0;
    };
    // Sentences are joined with single spaces and end with the REST text of the page. With
    // something left undone, CHARGED begins with a LEAD text and CHARGING does not. With nothing
    // to tell, the page's ordinary _D text stands alone.
    const Case cases[] = {
        { S::CHARGING, 0, {}, "ORVANE_WATCHWINDOW_CHARGING_D" },
        { S::CHARGED, 0, {}, "ORVANE_WATCHWINDOW_CHARGED_D" },
        { S::CHARGING, 2, {}, "ORVANE_WATCHWINDOW_RESTING_WAITING_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT" },
        // One activity is told as one.
        { S::CHARGED, 1, {},
            "ORVANE_WATCHWINDOW_CHARGED_LEAD_TEXT ORVANE_WATCHWINDOW_RESTING_WAITING_ONE_TEXT "
            "ORVANE_WATCHWINDOW_CHARGED_REST_TEXT" },
        { S::CHARGING, 1, { { S::NOT_KEPT, "the folder /x<y> cannot be written to" } },
            "Not kept: the folder /x&lt;y&gt; cannot be written to. ORVANE_WATCHWINDOW_RESTING_WAITING_ONE_TEXT "
            "ORVANE_WATCHWINDOW_CHARGING_REST_TEXT", 3 },
        { S::CHARGING, 0, { { S::NOT_KEPT, "the folder /x cannot be written to" } },
            "One not kept: the folder /x cannot be written to. ORVANE_WATCHWINDOW_CHARGING_REST_TEXT", 1 },
        { S::CHARGING, 0, { { S::SENT_NOT_KEPT, "" } },
            "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_PLAIN_ONE_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT", 1 },
        { S::CHARGING, 0, { { S::SENT_NOT_KEPT, "" } },
            "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_PLAIN_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT", 2 },
        // Sent, and no name on this computer can hold them: told with their cause.
        { S::CHARGING, 0, { { S::SENT_KEPT_THERE_ONLY, "a cause" } },
            "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_ONE_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT", 1 },
        // A detail of its own for each sentence; a fact without one reads its plain form.
        { S::CHARGING, 0, { { S::NOT_SYNCED, "23:42" }, { S::GPS_NOT_UPDATED, "" } },
            "Busy until 23:42. ORVANE_WATCHWINDOW_RESTING_GPS_NOT_UPDATED_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT" },
        { S::CHARGED, 0, { { S::NOT_SYNCED, "" } },
            "ORVANE_WATCHWINDOW_CHARGED_LEAD_TEXT ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_TEXT "
            "ORVANE_WATCHWINDOW_CHARGED_REST_TEXT" },
        // Two facts of one cause in one sentence.
        { S::CHARGING, 0, { { S::NOT_SYNCED, "23:42" }, { S::SOFTWARE_NOT_UPDATED, "23:42" } },
            "ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_NOR_UPDATED_UNTIL_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT" },
        { S::CHARGING, 0, { { S::SOFTWARE_NOT_UPDATED, "" } },
            "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_NOT_UPDATED_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT" },
        // A chosen update that did not run: its cause when the road gave one.
        { S::CHARGING, 0, { { S::SOFTWARE_UPDATE_FAILED, "the service did not find what was requested." } },
            "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_UPDATE_FAILED_BECAUSE_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT" },
        { S::CHARGED, 0, { { S::SOFTWARE_UPDATE_FAILED, "" } },
            "ORVANE_WATCHWINDOW_CHARGED_LEAD_TEXT ORVANE_WATCHWINDOW_RESTING_SOFTWARE_UPDATE_FAILED_TEXT "
            "ORVANE_WATCHWINDOW_CHARGED_REST_TEXT" },
        // Told, not undone: all is done.
        { S::CHARGING, 0, { { S::GOLF_MAPS_UP_TO_DATE, "" } },
            "ORVANE_WATCHWINDOW_CHARGING_DONE_TEXT ORVANE_WATCHWINDOW_RESTING_GOLF_MAPS_UP_TO_DATE_TEXT "
            "ORVANE_WATCHWINDOW_CHARGING_REST_TEXT" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        // Moves away from the resting page before anything is changed, so that the next show is a
        // real change and draws the complete set of outcomes at once.
        show(S::PREPARING);
        status->setWaitingUploads(c.waiting);
        // Outcomes stay in the status until cleared; those of the previous case would add their
        // sentences to this one.
        status->clearOutcomes();
        for (auto it = c.outcomes.cbegin(); it != c.outcomes.cend(); ++it)
            status->noteOutcome(it.key(), it.value(), c.count);
        show(c.state, 100);
        EXPECT_EQ(pageValue("subMessage").toString().toStdString(), c.shown);
    }
    // The last activity sent while the page is up: it says so at once; so does a fact noted then.
    show(S::PREPARING);
    status->clearOutcomes();
    status->setWaitingUploads(1);
    show(S::CHARGING, 100);
    EXPECT_EQ(pageValue("subMessage").toString(),
        "ORVANE_WATCHWINDOW_RESTING_WAITING_ONE_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT");
    // No setState follows. The change itself has to redraw the page, which goes from the sentence
    // about one waiting activity to the ordinary text.
    status->setWaitingUploads(0);
    EXPECT_EQ(pageValue("subMessage").toString(), "ORVANE_WATCHWINDOW_CHARGING_D");
    status->noteOutcome(S::GPS_NOT_UPDATED);
    EXPECT_EQ(pageValue("subMessage").toString(),
        "ORVANE_WATCHWINDOW_RESTING_GPS_NOT_UPDATED_TEXT ORVANE_WATCHWINDOW_CHARGING_REST_TEXT");
    status->clearOutcomes();
    EXPECT_EQ(pageValue("subMessage").toString(), "ORVANE_WATCHWINDOW_CHARGING_D");

    // First without a retry time, so the error text stands alone and the addition below can be
    // seen as an addition.
    status->setError(HandlerErrors::E_UPLOAD_WORKOUT_ERROR, QString());
    show(S::ERROR_STATE, 0);
    EXPECT_EQ(pageValue("subMessage").toString(), "ORVANE_WATCHWINDOW_ERROR_UPLOAD_WORKOUT_ERROR_D");
    // Leaves the error page, which also clears the error; it is therefore set again before the
    // page returns.
    show(S::EXPORTING, 50);
    status->setRetriedAt(QDateTime(QDate(2025, 12, 16), QTime(14, 5, 9)));
    status->setError(HandlerErrors::E_UPLOAD_WORKOUT_ERROR, QString());
    show(S::ERROR_STATE, 0);
    // The time goes on a new line after the error's own text, with hours, minutes and seconds in
    // two digits each: 14, 5, 9 reads 14:05:09.
    EXPECT_EQ(pageValue("subMessage").toString(), "ORVANE_WATCHWINDOW_ERROR_UPLOAD_WORKOUT_ERROR_D<br/>Tried at 14:05:09.");
}

TEST_F(WatchWindowTest, holdsOnlyAFinishedStateOutsideCharging)
{
    ASSERT_TRUE(open());
    // Plays the part of the code that is about to change state. After its own reference is
    // dropped, the blocker lives on only if the window has kept one, so a null result means "not
    // held".
    const auto pending = [&](int progress, S::State state) {
        show(state, progress);
        QSharedPointer<StateTransitionBlocker> blocker(new StateTransitionBlocker(nullptr));
        QWeakPointer<StateTransitionBlocker> weak = blocker;
        emit status->stateTransitionPending(blocker);
        blocker.reset();
        return weak;
    };
    // One percent short of finished, so there is nothing to hold; the next two are finished but
    // belong to the charging pages.
    EXPECT_TRUE(pending(99, S::PREPARING).isNull());
    EXPECT_TRUE(pending(100, S::CHARGING).isNull());
    EXPECT_TRUE(pending(100, S::CHARGED).isNull());

    EXPECT_TRUE(runningHolds().isEmpty());

    // One 1000 ms timer holds the transition, and it is let go when that timer fires.
    QElapsedTimer clock;
    clock.start();
    QWeakPointer<StateTransitionBlocker> held = pending(100, S::EXPORTING);
    EXPECT_FALSE(held.isNull());
    QList<QTimer *> holds = runningHolds();
    // Asserted, because the next lines read the first entry of the list.
    ASSERT_EQ(holds.size(), 1);
    EXPECT_EQ(holds.first()->interval(), 1000);
    EXPECT_TRUE(holds.first()->isSingleShot());
    ASSERT_TRUE(QmlTest::waitFor([&] { return held.isNull(); }));
    // The bound is a little below 1000 to allow for a timer that fires slightly early; the exact
    // length is checked by its interval.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_TRUE(runningHolds().isEmpty());

    // A second hold inside the first's second lets the first go at once and ends at the
    // first timer, while its own still runs.
    QWeakPointer<StateTransitionBlocker> first = pending(100, S::TRANSFERING);
    ASSERT_EQ(runningHolds().size(), 1);
    QTimer *firstTimer = runningHolds().first();
    QWeakPointer<StateTransitionBlocker> second = pending(100, S::FINISHING);
    // The new hold takes the place of the old one, so the first transition may go on without
    // waiting for its timer.
    EXPECT_TRUE(first.isNull());
    holds = runningHolds();
    ASSERT_EQ(holds.size(), 2);
    // Children come in no order this test relies on, so the second timer is the one that is not
    // the first.
    QTimer *secondTimer = holds.first() == firstTimer ? holds.last() : holds.first();
    // Both are taken inside the slot, at the moment of the first timeout. They begin as false, so
    // the test also fails if that slot does not run.
    bool secondLetGo = false;
    bool secondTimerRunning = false;
    // Connected after the window, so it runs once the window has handled the first timer.
    QObject::connect(firstTimer, &QTimer::timeout, [&] {
        secondLetGo = second.isNull();
        secondTimerRunning = secondTimer->isActive();
    });
    ASSERT_TRUE(QmlTest::waitFor([&] { return second.isNull(); }));
    EXPECT_TRUE(secondLetGo);
    EXPECT_TRUE(secondTimerRunning);
}

TEST_F(WatchWindowTest, updateRequiredOpensTheReleaseNotesAndSendsTheUpdate)
{
    ASSERT_TRUE(open());
    show(S::WATCH_UPDATE_REQUIRED);
    // Made after the page is shown, so the spy counts only what the click causes.
    QSignalSpy actions(status.data(), &WatchStatus::action);
    click("actionButton");
    // One click does two things: it opens the release notes from the support links and sends the
    // update command.
    ASSERT_EQ(opened.urls, QList<QUrl>({ QUrl("https://notes.test/fw") }));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first().first().value<S::Command>(), S::PERFORM_WATCH_UPDATE);
}

TEST_F(WatchWindowTest, theRegistrationFooterDeclines)
{
    ASSERT_TRUE(open());
    show(S::REGISTRATION_REQUIRED);
    QSignalSpy actions(status.data(), &WatchStatus::action);
    // Waits until the button is fully opaque, so that the click does not land while it is still
    // fading in. It is looked up again on each try, and null simply means not yet.
    ASSERT_TRUE(QmlTest::waitFor([&] {
        auto *footer = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "footerButton"));
        return footer && footer->isVisible() && footer->opacity() == 1.0;
    }));
    click("footerButton");
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first().first().value<S::Command>(), S::DECLINE_REGISTRATION);
}

TEST_F(WatchWindowTest, typedTextReachesTheHandlerOnlyForTheCustomAddress)
{
    ASSERT_TRUE(open());
    QSignalSpy urls(status.data(), &WatchStatus::changeRegistrationURL);
    QObject *input = QmlTest::find(window->window(), "textInput");
    ASSERT_TRUE(input);
    show(S::CHARGING);
    // Sets the property directly instead of typing, then fires the field's own signal, which is
    // the point where the window decides what to do with the text.
    page->setProperty("textInput", "https://custom.test/a");
    QMetaObject::invokeMethod(input, "editingFinished");
    EXPECT_TRUE(urls.isEmpty());
    EXPECT_TRUE(logged("Ignore textInput change"));

    // The text is not entered again. It stayed in the field from the earlier page, and only the
    // state now allows it through.
    show(S::GET_CUSTOM_CONFIG);
    QMetaObject::invokeMethod(input, "editingFinished");
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.first().first().toString(), "https://custom.test/a");
    EXPECT_TRUE(logged("Pass registationURL the textInput: https://custom.test/a"));
}

TEST_F(WatchWindowTest, informationRequestsAreAnsweredAtOnce)
{
    ASSERT_TRUE(open());
    QSignalSpy answers(status.data(), &WatchStatus::informationResponse);
    // The key names what is wanted and its value is empty. The answer uses the same key, with the
    // id as the name because the watch has not given one.
    emit status->requestInformation(QJsonObject { { InformationReq::Key::watchName, QString() } });
    // Counted directly after the emit with no event loop between, so the answer has to come within
    // the same call.
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first().first().toJsonObject().value(InformationReq::Key::watchName).toString(), "MUID-7");
}

TEST_F(WatchWindowTest, onlyTheFirstWindowShowsTheLogo)
{
    // Whether a window of this process came first is not known here: at most one of two shows it.
    int logoWindows = 0;
    // Windows already counted, since the timer meets the same window many times while its logo is
    // shown.
    QList<QObject *> seen;
    // The waits running while a window opens, as seen every 20 ms: a 3 s logo wait is seen.
    bool secondOpens = false;
    QList<int> logoWaits;
    QStringList secondWaits;
    bool secondTimedOut = false;
    QTimer watch;
    // Runs inside the event loop of init's waits, where the test itself is blocked in open(). It
    // is the only way to see timers that are gone once init returns.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Goes through all windows of the application, because the fixture's page pointer is set
        // only after init has succeeded.
        for (QWindow *top : QGuiApplication::topLevelWindows()) {
            QObject *p = QmlTest::find(top, "Page");
            if (p && p->property("showLogo").toBool() && !seen.contains(top)) {
                seen.append(top);
                ++logoWindows;
            }
        }
        if (!window)
            return;
        // Recorded once, as interval and then single shot, which is compared with 3000 and 1
        // further down.
        if (QTimer *logo = waitTimer("logoWait"); logo && logoWaits.isEmpty())
            logoWaits << logo->interval() << int(logo->isSingleShot());
        if (!secondOpens)
            return;
        for (const char *name : { "logoWait", "progressViewWait" }) {
            QTimer *wait = waitTimer(name);
            // Each timer is taken once, so its timeout is connected once, however often the check
            // comes by.
            if (wait && !secondWaits.contains(QLatin1String(name))) {
                secondWaits.append(QLatin1String(name));
                QObject::connect(wait, &QTimer::timeout, [&] { secondTimedOut = true; });
            }
        }
    });
    watch.start(20);
    ASSERT_TRUE(open());
    // Moved aside so that the first window stays alive; open() would otherwise replace and delete
    // it while the second is being made.
    const std::unique_ptr<WatchWindow> first = std::move(window);
    secondOpens = true;
    ASSERT_TRUE(open());
    watch.stop();
    // No logo wait, and the progress view ended the wait before its timer.
    EXPECT_FALSE(secondWaits.contains("logoWait"));
    EXPECT_FALSE(secondTimedOut);
    // If another test has already opened a window in this process, no logo wait exists and there
    // is nothing to compare.
    if (!logoWaits.isEmpty()) {
        EXPECT_EQ(logoWaits, QList<int>({ 3000, 1 }));
    }
    EXPECT_LE(logoWindows, 1);
    EXPECT_FALSE(seen.contains(window->window()));
    EXPECT_FALSE(pageValue("showLogo").toBool());
}

TEST_F(WatchWindowTest, aProgressViewThatNeverLoadsEndsTheWaitAfterTenSeconds)
{
    // A window first, so the one measured is not the logo window of the process.
    ASSERT_TRUE(open());
    window.reset();
    NoProgressView interceptor;
    // The engine keeps only a pointer to this local object, so it has to be taken off before the
    // function ends.
    engine.setUrlInterceptor(&interceptor);
    // The wait's own timer, read while it runs: the wait ends when it fires.
    int interval = 0;
    bool singleShot = false;
    bool fired = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QTimer *wait = window ? waitTimer("progressViewWait") : nullptr;
        // An interval of 0 means that the timer has not been read yet. This keeps the values from
        // the first sighting and connects the timeout only once.
        if (wait && interval == 0) {
            interval = wait->interval();
            singleShot = wait->isSingleShot();
            QObject::connect(wait, &QTimer::timeout, [&] { fired = true; });
        }
    });
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    // Running out of time is not a failure: init still succeeds and the page is there, only
    // without its progress picture.
    EXPECT_TRUE(open());
    // Slightly under the 10000 ms for an early timer. It shows that init really waited and did not
    // give up on the missing picture at once.
    EXPECT_GE(clock.elapsed(), 9900);
    watch.stop();
    EXPECT_EQ(interval, 10000);
    EXPECT_TRUE(singleShot);
    EXPECT_TRUE(fired);
    // Window first, then the interceptor, so nothing of this window loads any more when the engine
    // is returned to normal.
    window.reset();
    engine.setUrlInterceptor(nullptr);
}

TEST_F(WatchWindowTest, aWindowDeletedWhileInitWaitsStopsInit)
{
    // Twice: the first window of the process waits on its logo, later ones on the progress view.
    for (int round = 0; round < 2; ++round) {
        // Held by a guarded pointer and not by the fixture's unique_ptr, because the window is
        // deleted from inside init and a second owner would delete it again.
        QPointer<WatchWindow> target(new WatchWindow(status.toWeakRef()));
        bool waitFired = false;
        // The wait's timer, taken out of the window before its delete so that it runs on.
        std::unique_ptr<QTimer> wait;
        // A delay of 0 runs the lambda on the first turn of the event loop, and the first loop to
        // turn is the one inside init's wait.
        QTimer::singleShot(0, target.data(), [&] {
            QTimer *timer = target->findChild<QTimer *>(QStringLiteral("logoWait"), Qt::FindDirectChildrenOnly);
            if (!timer)
                timer = target->findChild<QTimer *>(QStringLiteral("progressViewWait"), Qt::FindDirectChildrenOnly);
            if (timer) {
                // Without a parent the timer survives the delete below, and the test takes over
                // its ownership.
                timer->setParent(nullptr);
                wait.reset(timer);
                QObject::connect(timer, &QTimer::timeout, [&] { waitFired = true; });
            }
            // Deletes the object whose init is still on the call stack. After its wait, init may
            // not touch its members and has to return false.
            delete target.data();
        });
        EXPECT_FALSE(target->init(&engine));
        EXPECT_TRUE(target.isNull());
        // The wait ends with the window, not at its timer.
        ASSERT_TRUE(wait);
        // Still running and not fired, so it was the end of the window that ended the wait.
        EXPECT_TRUE(wait->isActive());
        EXPECT_FALSE(waitFired);
        wait.reset();
        TestSupport::deliverPostedEvents();
    }
}

// The owner connects to closeWindow once init has returned; a close inside either of init's
// waits (the first window's logo, a later one's progress view) still reaches it.
TEST_F(WatchWindowTest, aCloseWhileInitWaitsReachesTheOwnerAfterInit)
{
    for (int round = 0; round < 2; ++round) {
        window = std::make_unique<WatchWindow>(status.toWeakRef());
        WatchWindow *target = window.get();
        bool asked = false;
        QTimer::singleShot(0, target, [&] {
            // The native window must already exist during the wait, otherwise there would be
            // nothing for a user to close.
            ASSERT_TRUE(target->window());
            asked = target->window()->close();
        });
        // A close during the wait does not make init fail; it is remembered and reported later.
        ASSERT_TRUE(target->init(&engine));
        ASSERT_TRUE(asked);
        // Connected only now, like an owner would. A signal sent during init would be missed and
        // the wait below would run out.
        QSignalSpy closed(target, &WatchWindow::closeWindow);
        ASSERT_TRUE(closed.wait(TestSupport::waitBound()));
        ASSERT_EQ(closed.count(), 1);
        EXPECT_EQ(closed.first().first().toString(), "MUID-7");
        window.reset();
        TestSupport::deliverPostedEvents();
    }
}

TEST_F(WatchWindowTest, statusSettingsReachTheWindowAndTheLocaleIsStored)
{
    // Set before the window opens, so init has to carry it over to the window's property.
    status->setServerFlag(QStringLiteral("beta"));
    ASSERT_TRUE(open());
    show(S::CHARGING);
    EXPECT_EQ(window->window()->property("serverFlag").toString(), "beta");
    EXPECT_EQ(SystemConfig::GetLocale(), "en_GB");
    translator.set("ORVANE_WATCHWINDOW_CHARGING_T", "Aufladen");
    useCatalogue();
    // Switches a process-wide object while the page is up. The title changes without a new state,
    // so the window must follow the language itself.
    Locales::instance().setLocale(QStringLiteral("de_DE"));
    EXPECT_EQ(SystemConfig::GetLocale(), "de_DE");
    // Redrawn at once in the new language.
    EXPECT_EQ(pageValue("message").toString(), "Aufladen");
    // Puts English back, because the locale object outlives this test and later tests expect
    // English.
    Locales::instance().setLocale(QStringLiteral("en_GB"));
    EXPECT_EQ(SystemConfig::GetLocale(), "en_GB");
    EXPECT_EQ(pageValue("watchMuid").toString(), "MUID-7");
    EXPECT_EQ(pageValue("watchName").toString(), "MUID-7");
}


// An eject asked for on the status page and refused is told there, beside its button, with the
// kernel's reason in words, until the user answers; the button stays to try again. A disk the
// user ejected is told as ejected, not as lost.
TEST_F(WatchWindowTest, aFailedEjectIsToldBesideItsButtonAndAnEjectedDiskAsEjected)
{
    // As the watch's connector makes them.
    MusicController controller(music);
    // The music model does not announce itself to the window. These two connections turn its
    // changes into signals of the status, which the window follows; without them the panel would
    // not appear.
    QObject::connect(music.data(), &MusicViewModel::errorStateChanged, status.data(), &WatchStatus::musicErrorChanged);
    QObject::connect(music.data(), &MusicViewModel::storageConnectedChanged, status.data(),
        &WatchStatus::storageConnectedChanged);
    ASSERT_TRUE(open());
    show(S::CHARGING, 100);
    auto *panel = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "ejectFailurePanel"));
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(commandOf("ejectButton"), S::EJECT_STORAGE);

    // The reason comes first, then the end of the attempt. The second call must not wipe out the
    // message of the first.
    controller.onEjectFailed(EPERM);
    controller.onEjectDone(false);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(pageValue("ejectFailureTitle").toString(), "ORVANE_MUSIC_EJECT_ERROR_TITLE");
    // EPERM has a text of its own about missing permission; EBUSY further down gets the general
    // one.
    EXPECT_EQ(pageValue("ejectFailureText").toString(), "ORVANE_MUSIC_EJECT_DENIED_ERROR_MESSAGE");
    EXPECT_EQ(pageValue("ejectFailureButton").toString(), "ORVANE_MUSIC_OK_BUTTON");
    // The page's own texts stay.
    EXPECT_EQ(pageValue("message").toString(), "ORVANE_WATCHWINDOW_CHARGING_T");
    // Still shown on the next page of the road, until answered.
    show(S::CHARGED, 100);
    EXPECT_TRUE(panel->isVisible());
    // The click has to clear the error in the model and not just hide the panel, or it would
    // appear again with the next redraw.
    click("ejectFailureButton");
    EXPECT_EQ(music->errorState(), MusicViewModel::NoError);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(pageValue("showEjectButton").toBool());

    controller.onEjectFailed(EBUSY);
    EXPECT_EQ(pageValue("ejectFailureText").toString(), "ORVANE_MUSIC_EJECT_ERROR_MESSAGE");
    // The answer may also come through the model's signal without this page's button, and the
    // panel closes all the same.
    emit music->errorAction();
    EXPECT_FALSE(panel->isVisible());

    // A successful eject followed by the loss of the disk counts as ejected, so the lost storage
    // page takes its EJECTED texts.
    controller.onEjectDone(true);
    controller.onLostWatchStorage();
    EXPECT_FALSE(pageValue("showEjectButton").toBool());
    show(S::MUSIC_LOST_STORAGE, 0);
    EXPECT_EQ(pageValue("message").toString(), "ORVANE_WATCHWINDOW_EJECTED_STORAGE_T");
    EXPECT_EQ(pageValue("subMessage").toString(), "ORVANE_WATCHWINDOW_EJECTED_STORAGE_D");
    // A disk that comes again and then goes by itself is lost, not ejected.
    controller.onGotWatchStorage();
    controller.onLostWatchStorage();
    // Goes through another page, since showing MUSIC_LOST_STORAGE at 0 twice in a row would not be
    // a change and would leave the old title.
    show(S::CHARGING, 100);
    show(S::MUSIC_LOST_STORAGE, 0);
    EXPECT_EQ(pageValue("message").toString(), "ORVANE_WATCHWINDOW_LOST_STORAGE_T");
}
