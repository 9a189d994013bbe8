/*
 * Loads the application's real QML window offscreen, pushes the settings or the music page onto
 * its stack, and works it with simulated mouse, keyboard and drop events. The page is bound to a
 * view model, and the tests check both directions: what the page shows when the model changes, and
 * which signals or values the model gets when the user acts. Some tests put real configuration
 * storage behind the model and make its folder full or unwritable to see how an unsaved change is
 * told. The English variants install the catalogue, so that wording, fit and colour can be checked
 * on rendered pictures. The order of teardown matters throughout: the window has to go before the
 * models and translators it uses.
 */
#include "AutoStart.h"
#include "BuildPaths.h"
#include "DesktopEntry.h"
#include "FullDisk.h"
#include "HttpServer.h"
#include "Locales.h"
#include "LogCapture.h"
#include "MusicController.h"
#include "MusicViewModel.h"
#include "PlaylistViewModel.h"
#include "PlaylistsListModel.h"
#include "PostedEvents.h"
#include "ReadOnlyFolder.h"
#include "QmlTestSupport.h"
#include "ScopedLocale.h"
#include "SettingsPage.h"
#include "SmallDisk.h"
#include "SettingsViewModel.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"
#include "UILocale.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QTranslator>
#include <gtest/gtest.h>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// The window page shown offscreen, with one page pushed onto its stack as the watch window
// pushes it.
class PushedPage : public ::testing::Test
{
protected:
    // A constructor cannot use the ASSERT macros, as they return a value-less result that
    // constructors do not allow. A failed load is therefore recorded and leaves the window null,
    // and each test starts by asserting that there is a window.
    PushedPage()
    {
        QmlTest::prepare();
        warnings.ignore(QStringLiteral("does not support"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:///qml/Orvane.qml")));
        // The cast gives null both when the document fails to load and when its root is not a
        // window; the component's error text is reported for either.
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        stack = QmlTest::find(window.get(), "stackView");
        // Mouse events and grabbed pictures need a window that is actually shown, so the
        // constructor waits until it is.
        EXPECT_TRUE(QmlTest::waitFor([this] { return window->isExposed(); }));
    }
    ~PushedPage() override
    {
        // The window goes first and the posted events are delivered next, so QML warnings raised
        // by the teardown and by deferred deletions are still in the list compared at the end.
        window.reset();
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(warnings.messages(), QStringList());
    }

    // The page pushed by its address, as the watch window pushes it; the stack owns it.
    QObject *push(const char *file, const char *pageName)
    {
        // StackView's push returns the new item, and functions written for QML take and return
        // QVariant, so the call has to name a place for a result nobody uses.
        QVariant ignored;
        QMetaObject::invokeMethod(stack, "push", Q_RETURN_ARG(QVariant, ignored),
            Q_ARG(QVariant, QStringLiteral("qrc:///qml/") + QLatin1String(file)));
        // The stack is busy while its transition runs. Items are still moving then, and a click at
        // a computed position could miss.
        EXPECT_TRUE(QmlTest::waitFor([&] { return !stack->property("busy").toBool(); }));
        QObject *page = QmlTest::find(window.get(), pageName);
        EXPECT_TRUE(page) << pageName;
        return page;
    }

    QQuickItem *item(const char *name)
    {
        // Looks the item up by its object name. When there is none, the test is marked as failed
        // and null is returned, so the failure message carries the name.
        auto *found = qobject_cast<QQuickItem *>(QmlTest::find(window.get(), name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // The point lies at half the height and at a fraction of the width: for an item 200 wide, 0.25
    // gives 50 and 0.75 gives 150. Tiles with two halves are hit this way.
    QPoint centreOf(QQuickItem *target, qreal xFraction = 0.5) const
    {
        return target->mapToScene(QPointF(target->width() * xFraction, target->height() / 2)).toPoint();
    }

    void click(QQuickItem *target, Qt::KeyboardModifiers modifiers = Qt::NoModifier, qreal xFraction = 0.5)
    {
        // This assertion leaves the helper alone, not the test that called it, which goes on with
        // the failure recorded.
        ASSERT_TRUE(target);
        QTest::mouseClick(window.get(), Qt::LeftButton, modifiers, centreOf(target, xFraction));
    }

    void hover(QQuickItem *target, qreal xFraction = 0.5)
    {
        QTest::mouseMove(window.get(), centreOf(target, xFraction));
    }

    void type(const QString &text)
    {
        // One key click per character, so handlers and validators that run on each keystroke are
        // exercised. Characters outside Latin-1 have no key here and cannot be typed with this
        // helper.
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }

    // Until the page's animations have ended, however long the machine takes to run them.
    void settle() { EXPECT_TRUE(QmlTest::waitForAnimationsToEnd(window.get())); }

    // The folder the open folder picker shows, and the picker closed again; empty without one.
    QString folderShownAndClosed()
    {
        QFileDialog *dialog = nullptr;
        EXPECT_TRUE(QmlTest::waitFor([&] {
            // The picker is a widget dialog with a window of its own, outside the QML window, so
            // it is searched for among the application's top-level widgets until one is visible.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                    dialog = found;
            }
            return dialog != nullptr;
        }));
        if (!dialog)
            return QString();
        const QString shown = dialog->directory().absolutePath();
        // Rejecting closes it without choosing a folder, and leaves no visible dialog for the next
        // search to mistake for a new one.
        dialog->reject();
        return shown;
    }

    // The window's first page counts as 1, so a pushed page makes it 2 and leaving that page
    // brings it back to 1. Tests use this to tell whether a page stayed.
    int depth() const { return stack->property("depth").toInt(); }

    // Declared before the window, and so destroyed after it: QML objects must not outlive their
    // engine.
    QQmlEngine engine;
    QmlTest::WarningGuard warnings { engine };
    std::unique_ptr<QQuickWindow> window;
    // Borrowed from the window, so it must not be used once the window has been reset.
    QObject *stack = nullptr;
};

// The contrast ratio of two colours as readability guidelines measure it: from 1 (the same
// lightness) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance as the WCAG guidelines define it: each channel is turned from its sRGB
    // value into linear light, then weighted by how bright the eye finds it. White gives 1 and
    // black 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The added 0.05 keeps the division defined for black: white on black is 1.05 / 0.05 = 21.
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    // The lighter colour goes on top of the fraction, so the order of the two arguments does not
    // matter and the result is at least 1.
    return la > lb ? la / lb : lb / la;
}

// Writes a PNG into the output folder for people to look at. The picture is not compared with
// anything, but failing to write it fails the test.
void savePicture(const QImage &image, const QString &name)
{
    EXPECT_TRUE(image.save(QDir(QStringLiteral(TEST_OUTPUT_DIR)).filePath(name + ".png"))) << name.toStdString();
}

class SettingsPageView : public PushedPage
{
protected:
    // The page goes before the model it shows.
    ~SettingsPageView() override { window.reset(); }

    // Pushes the page first and gives it the model afterwards, so the page has to cope with being
    // without a model for a moment. Returns null if the page was not found.
    QObject *open(SettingsViewModel *model)
    {
        QObject *page = push("SettingsPage.qml", "settingsPage");
        if (page)
            page->setProperty("settings", QVariant::fromValue(model));
        settle();
        return page;
    }

    // Scrolls the page until `target` is in view.
    void reveal(QQuickItem *target)
    {
        // The scroll view wraps a flickable, and positions are set on that inner item, whose
        // content position decides what is visible.
        auto *flickable = item("scrollView")->property("flickableItem").value<QQuickItem *>();
        ASSERT_TRUE(flickable);
        auto *contentItem = flickable->property("contentItem").value<QQuickItem *>();
        const qreal y = target->mapToItem(contentItem, QPointF(0, 0)).y();
        // Within the content's bounds: a position beyond them springs back at the next click,
        // and a click while the content moves only stops it.
        const qreal top = flickable->property("originY").toReal();
        // The lowest position that still fills the view. With content 1200 high in a view of 500
        // and an origin of 0 it is 700; content shorter than the view gives the top itself.
        const qreal bottom = qMax(top, top + flickable->property("contentHeight").toReal() - flickable->height());
        // Aims for 100 pixels above the target: a target at 300 scrolls to 200, while one at 900
        // would want 800 and is held to 700 in the example above.
        flickable->setProperty("contentY", qBound(top, y - 100, bottom));
        settle();
    }

    void openAdvanced()
    {
        // Settling afterwards lets the section finish unfolding; items below the title have their
        // final places only then.
        click(item("advancedSettingsTitle"));
        settle();
    }

    // A member of this derived class would be destroyed before the window held by the base class,
    // which is why the destructor resets the window itself.
    SettingsViewModel model;
};

} // namespace

// A fresh model has neither watch nor golf settings switched on, so this is the page as opened
// without a device.
TEST_F(SettingsPageView, theApplicationsPageShowsGeneralAdvancedAndAFooterToTheBottom)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open(&model));
    EXPECT_FALSE(item("watchSection")->isVisible());
    EXPECT_FALSE(item("golfSection")->isVisible());
    EXPECT_TRUE(item("generalSection")->isVisible());
    EXPECT_TRUE(item("advancedSettingsTitle")->isVisible());
    QQuickItem *footer = item("footer");
    ASSERT_TRUE(footer->isVisible());
    const qreal bottom = footer->mapToScene(QPointF(0, footer->height())).y();
    // The footer has to reach the lower edge even when the page has little content. One pixel of
    // tolerance allows for rounding.
    EXPECT_NEAR(bottom, window->height(), 1.0);
}

TEST_F(SettingsPageView, backIsDisabledWhileTheProxyFailedAndEnabledByAnEdit)
{
    ASSERT_TRUE(window);
    // Used in place of the fixture's plain model where the behaviour behind the model is wanted
    // too. It is local to the test, hence the window reset at the end: the page would otherwise
    // outlive its model.
    SettingsPage settings;
    ASSERT_TRUE(open(settings.model.data()));
    settings.model->setProxyMethod(SettingsViewModel::ProxyManual);
    settings.model->setProxyValidity(SettingsViewModel::Failed);
    EXPECT_FALSE(item("backButton")->isEnabled());

    openAdvanced();
    click(item("proxyHostField"));
    // Typing must do two things: reach the model as the host name, and take back the failed
    // result, since that result was about the earlier settings.
    type("proxy.test");
    EXPECT_EQ(settings.model->proxyHost(), "proxy.test");
    EXPECT_NE(settings.model->proxyValidity(), SettingsViewModel::Failed);
    EXPECT_TRUE(item("backButton")->isEnabled());
    window.reset();
}

// The password is typed and shown masked; both fields are the manual proxy's only.
TEST_F(SettingsPageView, theProxysUserNameAndPasswordAreTypedForAManualProxyAndThePasswordIsMasked)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open(&model));
    model.setProxySettings(SettingsViewModel::ProxyManual, "proxy.test", 3128, "ann", "wrong");
    openAdvanced();
    QQuickItem *user = item("proxyUserField");
    QQuickItem *password = item("proxyPasswordField");
    EXPECT_EQ(user->property("text").toString(), "ann");
    EXPECT_EQ(password->property("text").toString(), "wrong");
    // The text property holds the real password while displayText is what is painted, so this
    // comparison is the one that shows the masking.
    EXPECT_NE(password->property("displayText").toString(), "wrong");
    EXPECT_NE(password->property("echoMode").toInt(), 0); // not TextInput.Normal

    click(password);
    // Emptied first so that the typed text is the whole password and not an addition to the old
    // one.
    password->setProperty("text", QString());
    type("right");
    EXPECT_EQ(model.proxyPassword(), "right");
    click(user);
    // The click lands past the end of the short name and so puts the cursor behind it; the typed
    // letter turns "ann" into "anne".
    type("e");
    EXPECT_EQ(model.proxyUser(), "anne");

    // A direct connection has no use for credentials, so both fields are switched off along with
    // the change of method.
    model.setProxyMethod(SettingsViewModel::ProxyDirect);
    EXPECT_FALSE(user->isEnabled());
    EXPECT_FALSE(password->isEnabled());
}

TEST_F(SettingsPageView, aFailedCheckSaysWhyAndHoldsThePageOnlyForAnEdit)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open(&model));
    openAdvanced();
    model.setProxyValidity(SettingsViewModel::Failed);
    model.setProxyFailureId("ORVANE_SETTINGS_PROXYSETTINGS_FAILED_UNREACHABLE");
    // A failed check of settings nobody has edited is shown, but the page can still be left; there
    // is nothing unsaved to lose.
    EXPECT_TRUE(item("backButton")->isEnabled());
    EXPECT_TRUE(item("proxyFailureText")->isVisible());
    EXPECT_EQ(item("proxyFailureText")->property("textId").toString(), "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_UNREACHABLE");
    EXPECT_FALSE(item("proxyNotStoredText")->isVisible());

    // The same failure with an edit holds the page, and the second text says that the edit was not
    // stored.
    model.setProxyEdited(true);
    EXPECT_FALSE(item("backButton")->isEnabled());
    EXPECT_TRUE(item("proxyNotStoredText")->isVisible());

    // The edited mark stays set here. Taking back the failure is enough to free the page and to
    // hide both texts.
    model.setProxyValidity(SettingsViewModel::ShouldCheck);
    model.setProxyFailureId(QString());
    EXPECT_TRUE(item("backButton")->isEnabled());
    EXPECT_FALSE(item("proxyFailureText")->isVisible());
    EXPECT_FALSE(item("proxyNotStoredText")->isVisible());
}

// Without a network the default direct connection fails its check; the page is left all the same.
TEST_F(SettingsPageView, backLeavesAfterAFailedCheckOfTheStoredDirectConnection)
{
    ASSERT_TRUE(window);
    TestSupport::TempDir data;
    QString unreachable;
    {
        // The server is created only to learn an address on this machine and is destroyed at the
        // end of the block, so the check that follows has nobody to answer it.
        TestSupport::HttpServer gone;
        unreachable = gone.url("/").toString();
    }
    data.write("prefs.ini", QStringLiteral("[Environment]\nProxyTestUrl=%1\n").arg(unreachable).toUtf8());
    SystemConfig::SetTestPath(QString());
    // Points the configuration at a temporary folder. The setting is static and outlives the test,
    // so it is put back at the end.
    SystemConfig::SetDesktopFolders(data.path(), data.path());
    {
        // Kept in an inner block so that it is gone before the configuration folders are put back;
        // the window is reset inside the same block, before its model goes.
        SettingsPage settings;
        ASSERT_TRUE(open(settings.model.data()));
        // Sends the signal that makes the stored settings load, so the model holds what is in the
        // folder prepared above.
        emit settings.model->loadSettings();
        ASSERT_EQ(settings.model->proxyMethod(), SettingsViewModel::ProxyDirect);
        openAdvanced();
        reveal(item("verifyProxyButton"));
        click(item("verifyProxyButton"));
        // The check runs over the network, so its result arrives later through the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return settings.model->proxyValidity() == SettingsViewModel::Failed; },
            TestSupport::waitBound()));
        click(item("backButton"));
        EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; }));
        window.reset();
    }
    SystemConfig::SetDesktopFolders(QString(), QString());
}

// A store that left a change unsaved keeps the page where the user asked to leave, and Update
// maps starts no update; once a store saves, each goes on as before.
TEST_F(SettingsPageView, aChangeNotSavedKeepsThePageAndStartsNoMapUpdate)
{
    ASSERT_TRUE(window);
    model.setShowWatchSettings(true);
    model.setIsGolfWatch(true);
    model.setWatchPrefsAvailable(true);
    QString lost;
    // Plays the store that answers the page's request to save: it reports whatever text is in lost
    // at that time. The lambda reads the variable by reference, so the test switches between a
    // failing and a succeeding store by changing it.
    QObject::connect(&model, &SettingsViewModel::storeSettings, &model, [&] { model.setNotSaved(lost); });
    QSignalSpy maps(&model, &SettingsViewModel::updateGolfMaps);
    // Both buttons save first and act afterwards, so the same steps are run for each. The page is
    // opened anew per button, as the successful click closes it.
    for (const char *button : { "backButton", "updateGolfMapsButton" }) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(open(&model));
        EXPECT_FALSE(item("notSavedText")->isVisible());
        // The Back button is in the header and stays in view; the maps button lies in the scrolled
        // area and has to be brought there first.
        if (QByteArray(button) != "backButton")
            reveal(item(button));
        lost = QStringLiteral("the disk that holds /x is full; make room on it, then change the settings again");
        click(item(button));
        settle();
        EXPECT_EQ(depth(), 2);
        EXPECT_TRUE(item("notSavedText")->isVisible());
        EXPECT_EQ(maps.count(), 0);
        // With nothing lost, the second click on the same button goes through and the page closes.
        lost.clear();
        click(item(button));
        EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; }));
        settle();
    }
    // Counted over both rounds: Back starts no map update, the refused click starts none either,
    // and the accepted one starts exactly one.
    EXPECT_EQ(maps.count(), 1);
}

TEST_F(SettingsPageView, aFailedSendShowsACrossAndWhy)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open(&model));
    openAdvanced();
    EXPECT_FALSE(item("sendLogsFailedIcon")->isVisible());
    EXPECT_FALSE(item("sendLogsFailedText")->isVisible());
    model.setSendLogsFailed(true);
    EXPECT_TRUE(item("sendLogsFailedIcon")->isVisible());
    EXPECT_EQ(item("sendLogsFailedIcon")->property("source").toUrl(), QUrl("qrc:///resources/ic_small_cross.svg"));
    EXPECT_TRUE(item("sendLogsFailedText")->isVisible());
    // No catalogue is installed in this fixture, so a translated text is shown as its own id,
    // which makes the ids comparable here.
    EXPECT_EQ(
        item("sendLogsFailedText")->property("text").toString(), "ORVANE_SETTINGS_SUBMITAPPDATA_FAILED");
    // The user must be able to try again after a failure.
    EXPECT_TRUE(item("sendLogsButton")->isEnabled());
    // A new attempt takes the old failure's text away before its own result is known.
    model.setSendingLogs();
    EXPECT_FALSE(item("sendLogsFailedText")->isVisible());
}

TEST_F(SettingsPageView, theGolfSectionStartsInLineWithTheOthers)
{
    ASSERT_TRUE(window);
    model.setShowWatchSettings(true);
    model.setIsGolfWatch(true);
    model.setWatchPrefsAvailable(true);
    ASSERT_TRUE(open(&model));
    // Positions are compared in scene coordinates, since the items have different parents.
    const auto left = [&](const char *name) { return item(name)->mapToScene(QPointF(0, 0)).x(); };
    EXPECT_EQ(left("golfSection"), left("generalSection"));
    EXPECT_EQ(left("golfSection"), left("watchNameField"));
}

TEST_F(SettingsPageView, theLanguageListShowsTheShippedLocales)
{
    ASSERT_TRUE(window);
    // The page reads the shared locale list, so it is loaded here from the shipped file before the
    // page opens. The current text is built as the country followed by the language in brackets.
    Locales::instance().init(QStringLiteral("en_GB"), QStringLiteral(TEST_BIN_DIR "/Resources/Locales.json"));
    ASSERT_TRUE(open(&model));
    QQuickItem *list = item("languageList");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_GE(list->property("count").toInt(), 1);
    EXPECT_EQ(list->property("currentText").toString(), "United Kingdom (English)");
}

TEST_F(SettingsPageView, leavingWhileTheNameHasFocusAppliesTheNameBeforeStoring)
{
    ASSERT_TRUE(window);
    model.setShowWatchSettings(true);
    model.setWatchPrefsAvailable(true);
    model.setWatchName("Old");
    ASSERT_TRUE(open(&model));
    // Both signals write into one list, so the list shows not only that each came but which came
    // first.
    QStringList order;
    QObject::connect(&model, &SettingsViewModel::watchNameUIChanged, [&] { order << "name " + model.watchName(); });
    QObject::connect(&model, &SettingsViewModel::storeSettings, [&] { order << "store"; });

    click(item("watchNameField"));
    ASSERT_TRUE(item("watchNameField")->hasActiveFocus());
    // Selects the old name, so the typed text replaces it and is not added to it.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    type("New");
    // The name has not been applied yet at this point. If storing came first, the old name would
    // be saved and the user's edit lost.
    click(item("backButton"));
    EXPECT_EQ(order, QStringList({ "name New", "store" }));
    EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; }));
}

TEST_F(SettingsPageView, theNameFieldTakesSixteenCharactersOfItsPattern)
{
    ASSERT_TRUE(window);
    model.setShowWatchSettings(true);
    model.setWatchPrefsAvailable(false);
    ASSERT_TRUE(open(&model));
    QQuickItem *field = item("watchNameField");
    // Present but invisible until the preferences are known.
    EXPECT_EQ(field->parentItem()->opacity(), 0.0);
    // The field's parent carries the opacity, so the field keeps its place in the layout and
    // appears as soon as the preferences arrive.
    model.setWatchPrefsAvailable(true);
    EXPECT_EQ(field->parentItem()->opacity(), 1.0);

    click(field);
    // Seventeen characters are typed, six of letters, signs and a space, then ten digits, then Z.
    // The first sixteen all fit the pattern, and Z is refused because the field is full.
    type("ab-_' 0123456789Z");
    EXPECT_EQ(field->property("text").toString(), "ab-_' 0123456789");
    // Taking one away leaves fifteen, so there is room again and the full stop can only be refused
    // by the pattern.
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    type(".");
    EXPECT_EQ(field->property("text").toString(), "ab-_' 012345678");
}

// Enter ends the name's edit as the pencil does: the name applied once, the box closed again.
TEST_F(SettingsPageView, enterEndsTheNameEditAsThePencilDoes)
{
    ASSERT_TRUE(window);
    model.setShowWatchSettings(true);
    model.setWatchPrefsAvailable(true);
    model.setWatchName("Old");
    ASSERT_TRUE(open(&model));
    QQuickItem *field = item("watchNameField");
    QQuickItem *pencil = item("watchNameEditButton");
    ASSERT_TRUE(field && pencil);
    const struct
    {
        const char *way;
        std::function<void()> end;
        const char *name;
    } ways[] = {
        { "Enter", [&] { QTest::keyClick(window.get(), Qt::Key_Return); }, "Entered" },
        { "the pencil", [&] { click(pencil); }, "Penciled" },
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        // Opens the box and gives the field the focus; the width of 250 checked below is that of
        // the opened box once the animation has ended.
        click(pencil);
        ASSERT_TRUE(field->hasActiveFocus());
        settle();
        EXPECT_EQ(field->width(), 250);
        QStringList applied;
        // Connected for this round alone and disconnected before the round ends, because the list
        // it writes to lives no longer than the round.
        const QMetaObject::Connection seen = QObject::connect(
            &model, &SettingsViewModel::watchNameUIChanged, [&] { applied << model.watchName(); });
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
        type(way.name);
        way.end();
        settle();
        QObject::disconnect(seen);
        // Exactly one entry: Enter also takes the focus away, and that loss must not apply the
        // name a second time.
        EXPECT_EQ(applied, QStringList({ way.name }));
        EXPECT_FALSE(field->hasActiveFocus());
        // Closed: as wide as the name, without its frame.
        EXPECT_LT(field->width(), 250);
    }
}

// A device's name longer than the field takes (a name given elsewhere) shows cut to the field's
// sixteen characters, marked as going on: ended unchanged, by Enter or the pencil, it
// renames nothing; a changed text renames, and its mark goes.
TEST_F(SettingsPageView, aNameLongerThanTheFieldIsMarkedAndNotCutByAnEditLeftUnchanged)
{
    ASSERT_TRUE(window);
    // Far beyond the sixteen characters the field takes, and of the widest capital, so the cut
    // text also takes as much room as a name can.
    const QString longName(300, QLatin1Char('W'));
    model.setShowWatchSettings(true);
    model.setWatchPrefsAvailable(true);
    model.setWatchName(longName);
    ASSERT_TRUE(open(&model));
    QQuickItem *field = item("watchNameField");
    QQuickItem *pencil = item("watchNameEditButton");
    ASSERT_TRUE(field && pencil);
    QQuickItem *mark = item("watchNameGoesOn");
    ASSERT_TRUE(mark) << "the field marks a name that goes on";
    QStringList applied;
    QObject::connect(&model, &SettingsViewModel::watchNameUIChanged, [&] { applied << model.watchName(); });
    const struct
    {
        const char *way;
        std::function<void()> end;
    } ways[] = {
        { "Enter", [&] { QTest::keyClick(window.get(), Qt::Key_Return); } },
        { "the pencil", [&] { click(pencil); } },
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        click(pencil);
        ASSERT_TRUE(field->hasActiveFocus());
        settle();
        EXPECT_EQ(field->property("text").toString(), longName.left(16));
        // The mark stands right after the text, inside the field.
        EXPECT_TRUE(mark->isVisible());
        const QRectF marked = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
        const QRectF box = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        EXPECT_TRUE(box.contains(marked));
        // The mark has to start more than 7 + 16 * 8 = 135 pixels from the field's left edge, so
        // it stands behind the sixteen letters and not over them.
        EXPECT_GT(marked.left(), box.left() + 7 + 16 * 8);
        way.end();
        settle();
        EXPECT_FALSE(field->hasActiveFocus());
        EXPECT_FALSE(mark->isVisible());
        // Ending the edit must not send the sixteen visible characters as a new name, or merely
        // looking at the name would shorten it on the device.
        EXPECT_EQ(applied, QStringList());
        EXPECT_EQ(model.watchName(), longName);
    }
    // Changed, even by a character: the field's text is the new name.
    click(pencil);
    ASSERT_TRUE(field->hasActiveFocus());
    // One character fewer turns the shown text into a deliberate change; from here on the field's
    // text counts and not the long name.
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(mark->isVisible());
    applied.clear();
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    // Fifteen letters, the sixteen shown less the one deleted. The rest of the long name is given
    // up.
    EXPECT_EQ(applied, QStringList({ longName.left(15) }));
}

// The pencil's ring lies wholly inside the scrolled area, which cuts off whatever leaves it.
TEST_F(SettingsPageView, thePencilIsDrawnWhole)
{
    ASSERT_TRUE(window);
    model.setShowWatchSettings(true);
    model.setWatchPrefsAvailable(true);
    model.setWatchName("Runner");
    ASSERT_TRUE(open(&model));
    QQuickItem *pencil = item("watchNameEditButton");
    auto *viewport = item("scrollView")->property("viewport").value<QQuickItem *>();
    ASSERT_TRUE(pencil && viewport);
    // Both rectangles are mapped to the scene, so an item inside the scrolled content can be
    // compared with the window it is seen through.
    const QRectF ring = pencil->mapRectToScene(QRectF(0, 0, pencil->width(), pencil->height()));
    const QRectF shown = viewport->mapRectToScene(QRectF(0, 0, viewport->width(), viewport->height()));
    EXPECT_TRUE(shown.contains(ring)) << QStringLiteral("ring from %1 to %2, shown from %3")
                                             .arg(ring.top()).arg(ring.bottom()).arg(shown.top()).toStdString();
}

// The general section's descriptions in one size: the profile link's as the check boxes'.
TEST_F(SettingsPageView, theGeneralSectionsDescriptionsShareOneSize)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open(&model));
    QList<QQuickItem *> descriptions;
    for (QQuickItem *text : item("generalSection")->findChildren<QQuickItem *>()) {
        if (text->objectName() == "linkDescription" || text->objectName() == "checkBoxDescription")
            descriptions.append(text);
    }
    // Fixes the number as well, so that a renamed item cannot drop out of the comparison
    // unnoticed.
    ASSERT_EQ(descriptions.size(), 3);
    for (QQuickItem *description : qAsConst(descriptions)) {
        SCOPED_TRACE(description->property("text").toString().toStdString());
        // QFontInfo tells about the font actually in use, not the one asked for, so this measures
        // the size that is drawn.
        EXPECT_EQ(QFontInfo(description->property("font").value<QFont>()).pixelSize(), 12);
        EXPECT_EQ(description->property("lineHeight").toReal(), 16);
        // Mode 1 is Text.FixedHeight, which makes the line height of 16 a number of pixels; in the
        // proportional mode it would be a factor.
        EXPECT_EQ(description->property("lineHeightMode").toInt(), 1);
    }
}

TEST_F(SettingsPageView, aDropOnTheDevicePictureHandsOnItsUrlsOnly)
{
    ASSERT_TRUE(window);
    model.setShowWatchSettings(true);
    ASSERT_TRUE(open(&model));
    QSignalSpy dropped(&model, &SettingsViewModel::droppedFiles);
    const QPoint at = centreOf(item("devicePicture"));

    // A drop is played as the two events a window gets from the system. The enter event has to
    // come first, since a drop area takes part in a drag only after it was entered.
    const auto drop = [&](QMimeData *data) {
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        QDropEvent dropEvent(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &dropEvent);
    };
    QMimeData text;
    text.setText("no files");
    drop(&text);
    // Text without addresses must not reach the model at all, not even as an empty list.
    EXPECT_TRUE(dropped.isEmpty());

    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile("/tmp/a.fit"), QUrl::fromLocalFile("/tmp/b.fit") });
    drop(&files);
    ASSERT_EQ(dropped.size(), 1);
    // The first argument of the first signal is the list of addresses, handed on in one signal and
    // not one per file.
    EXPECT_EQ(dropped.first().first().value<QList<QUrl>>().size(), 2);
}

TEST_F(SettingsPageView, controlAndShiftOnSendNowSendTheWatchFilesToo)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open(&model));
    QSignalSpy logs(&model, &SettingsViewModel::sendLogFiles);
    QSignalSpy all(&model, &SettingsViewModel::sendWatchAndLogFiles);
    openAdvanced();
    reveal(item("sendLogsButton"));
    // The two signals are alternatives: with both keys the log files are not sent separately in
    // addition.
    click(item("sendLogsButton"), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(all.size(), 1);
    EXPECT_EQ(logs.size(), 0);
    // Control alone is not enough, and the click counts as a plain one.
    click(item("sendLogsButton"), Qt::ControlModifier);
    EXPECT_EQ(all.size(), 1);
    EXPECT_EQ(logs.size(), 1);
}

TEST_F(SettingsPageView, controlOverResetTurnsAWatchOffButNotABand)
{
    ASSERT_TRUE(window);
    model.setShowWatchSettings(true);
    // Starts as a band because that is the device for which the held key must change nothing.
    model.setDeviceType(SettingsViewModel::Band);
    QObject *page = open(&model);
    ASSERT_TRUE(page);
    QSignalSpy factory(&model, &SettingsViewModel::factoryReset);
    QSignalSpy hardware(&model, &SettingsViewModel::hardwareReset);
    QQuickItem *reset = item("resetButton");
    QQuickItem *label = item("resetLabel");

    hover(reset);
    // Pressed without being released, so the key stays down while the device type is changed
    // below. The pointer is over the button already, as the special label depends on both.
    QTest::keyPress(window.get(), Qt::Key_Control);
    EXPECT_TRUE(page->property("ctrlPressed").toBool());
    EXPECT_EQ(label->property("textId").toString(), "ORVANE_SETTINGS_RESET_BAND_LABEL");
    EXPECT_EQ(reset->property("textId").toString(), "ORVANE_SETTINGS_RESET_BUTTON");

    // The labels follow the device type while the key is held, with no further event from the
    // user.
    model.setDeviceType(SettingsViewModel::Watch);
    EXPECT_EQ(label->property("textId").toString(), "ORVANE_SETTINGS_TURN_OFF_WATCH_LABEL");
    EXPECT_EQ(reset->property("textId").toString(), "ORVANE_SETTINGS_TURN_OFF_BUTTON");
    model.setDeviceType(SettingsViewModel::Band);

    // For a band the click with the key held remains a factory reset, and it closes the page as
    // that reset does.
    click(reset, Qt::ControlModifier);
    QTest::keyRelease(window.get(), Qt::Key_Control);
    EXPECT_EQ(factory.size(), 1);
    EXPECT_EQ(hardware.size(), 0);
    EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; }));
}

// The picker opens in the folder the page shows, from the first time on: the dialog made at the
// first opening would start in the program's working folder.
TEST_F(SettingsPageView, browseOpensInTheFolderShownEveryTime)
{
    ASSERT_TRUE(window);
    TestSupport::TempDir first;
    TestSupport::TempDir second;
    // If the folder were also the working folder, a picker that ignored its setting would pass
    // unnoticed.
    ASSERT_NE(QDir::currentPath(), first.path());
    model.setMusicFolderUrl(QUrl::fromLocalFile(first.path()));
    ASSERT_TRUE(open(&model));
    openAdvanced();
    // The button's signal is sent directly, so the test does not depend on where the button lies
    // on the page.
    ASSERT_TRUE(QMetaObject::invokeMethod(item("browseButton"), "clicked"));
    EXPECT_EQ(folderShownAndClosed(), first.path());
    // A second folder shows that the picker follows the page and does not stay where it was opened
    // before.
    model.setMusicFolderUrl(QUrl::fromLocalFile(second.path()));
    ASSERT_TRUE(QMetaObject::invokeMethod(item("browseButton"), "clicked"));
    EXPECT_EQ(folderShownAndClosed(), second.path());
}

TEST_F(SettingsPageView, aPortOfZeroShowsAnEmptyField)
{
    ASSERT_TRUE(window);
    // Zero stands for no port given, and showing it as a number would suggest a real setting.
    model.setProxyPort(0);
    ASSERT_TRUE(open(&model));
    EXPECT_EQ(item("proxyPortField")->property("text").toString(), "");
    model.setProxyPort(8080);
    EXPECT_EQ(item("proxyPortField")->property("text").toString(), "8080");
}

namespace {

// A page in English, with the links its texts carry and its numbers as en_GB writes them. The
// window goes before the catalogue.
template <typename View>
class InEnglish : public View
{
protected:
    // The base class has built the window by the time this runs, so the catalogue serves the pages
    // pushed afterwards. A constructor cannot assert, so the result of loading is kept for the
    // tests to check.
    InEnglish()
    {
        loaded = english.load(QStringLiteral(ENGLISH_CATALOGUE));
        QCoreApplication::installTranslator(&english);
    }
    ~InEnglish() override
    {
        // The base class depends on the template parameter, so its member has to be named through
        // this.
        this->window.reset();
        QCoreApplication::removeTranslator(&english);
    }

    // Declared first and so restored last, after the translator is gone.
    TestSupport::ScopedLocale locale;
    QTranslator english;
    bool loaded = false;
};

using SettingsPageInEnglish = InEnglish<SettingsPageView>;

} // namespace

// Each link in its own grey, readable on its ground; rich text would draw them blue.
TEST_F(SettingsPageInEnglish, everyLinkIsGreyAndReadableOnItsGround)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    model.setShowWatchSettings(true);
    model.setIsGolfWatch(true);
    model.setWatchPrefsAvailable(true);
    model.setWatchId("SYSTEST-1");
    model.setWatchSoftwareVersion("1.2.3");
    // The translated sentence holds the link with %1 for its address, which is filled in here
    // before the page gets the text.
    model.setReleaseNotesText(qtTrId("ORVANE_SETTINGS_RELEASENOTES_LINK").replace("%1", "https://notes.test/"));
    model.setNewGolfMapsText(qtTrId("ORVANE_SETTINGS_UPDATEMAPS_DESCRIPTION").replace("%1", "https://finder.test/"));
    model.setApplicationSoftwareVersion("3.3.9");
    ASSERT_TRUE(open(&model));
    savePicture(QmlTest::grab(window.get()), "settings-watch");

    struct Link
    {
        // The link's item name, and the colour behind it against which its readability is
        // measured.
        const char *name;
        QColor ground;
    };
    const Link links[] = {
        { "releaseNotesText", Qt::white },
        { "golfMapsText", Qt::white },
        { "termsLink", QColor("#444") },
        { "licenceLink", QColor("#444") },
        { "privacyLink", QColor("#444") },
    };
    for (const Link &link : links) {
        SCOPED_TRACE(link.name);
        QQuickItem *text = item(link.name);
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->property("text").toString().contains("<a href=")) << text->property("text").toString().toStdString();
        // 4.5 to 1 is the contrast the readability guidelines ask for in normal text. This checks
        // the colour the item declares; the pixels below show what is really drawn.
        EXPECT_GE(contrast(text->property("linkColor").value<QColor>(), link.ground), 4.5);
        reveal(text);
        const QImage picture = QmlTest::grab(window.get());
        if (link.name == QByteArray("termsLink"))
            savePicture(picture, "settings-footer");
        // Widened to whole pixels and cut to the picture, so the loops below cannot read outside
        // the image.
        const QRect area = text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toAlignedRect()
                               .intersected(picture.rect());
        ASSERT_FALSE(area.isEmpty());
        int inked = 0;
        int coloured = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel(picture.pixel(x, y));
                // Pixels nearly as light as the ground are background or the faint edge of a
                // letter, and say nothing about the link's colour.
                if (contrast(pixel, link.ground) < 1.2)
                    continue;
                ++inked;
                // In a grey the three channels are equal and the spread is 0, while pure blue has
                // 255. Up to 24 is allowed for the blending at the edges of letters.
                const int spread = std::max({ pixel.red(), pixel.green(), pixel.blue() })
                    - std::min({ pixel.red(), pixel.green(), pixel.blue() });
                coloured += spread > 24;
            }
        }
        // Without some ink there would be nothing to find colour in, and an empty area would pass.
        EXPECT_GT(inked, 20);
        EXPECT_EQ(coloured, 0);
    }
}

// A failed send says what failed where that is known; without, that it was not sent.
TEST_F(SettingsPageInEnglish, aFailedSendSaysWhatFailed)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(open(&model));
    openAdvanced();
    // The last case has no known cause; the page must then show a sentence of its own and not
    // leave a colon with nothing after it.
    const struct
    {
        const char *failure;
        const char *shown;
    } cases[] = {
        { "the service met a problem of its own.",
            "Not sent: the service met a problem of its own." },
        { "the server kivalo.marlek.invalid was not found.",
            "Not sent: the server kivalo.marlek.invalid was not found." },
        { "", "Not sent. Check the internet connection and try again." },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.failure);
        model.setSendLogsFailed(true, QString::fromUtf8(each.failure));
        EXPECT_EQ(item("sendLogsFailedText")->property("text").toString().toStdString(), each.shown);
        // Takes the failure back, so the text of one case cannot stand in for that of the next.
        model.setSendingLogs();
    }
}

// The reasons of a failed check and a failed send, in English, beside their marks and within
// the section.
TEST_F(SettingsPageInEnglish, failureReasonsFitBesideTheirMarks)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(open(&model));
    openAdvanced();
    // Sets up a failed check of an edited manual proxy and a failed send together, so that all the
    // texts compete for room on the page.
    model.setProxyMethod(SettingsViewModel::ProxyManual);
    model.setProxyHost("proxy.example");
    model.setProxyPort(3128);
    model.setProxyValidity(SettingsViewModel::Failed);
    model.setProxyEdited(true);
    model.setSendLogsFailed(true, QStringLiteral("the service met a problem of its own."));
    for (const char *id : { "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_INCOMPLETE", "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_PROXY",
             "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_PROXY_AUTH", "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_TIMEOUT",
             "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_UNREACHABLE", "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_ANSWER" }) {
        SCOPED_TRACE(id);
        model.setProxyFailureId(QString::fromLatin1(id));
        settle();
        QQuickItem *reason = item("proxyFailureText");
        // A text that still begins with the id's prefix has no entry in the catalogue, and the
        // user would see the raw id.
        EXPECT_FALSE(reason->property("text").toString().startsWith("ORVANE_"));
        EXPECT_GT(reason->mapToScene(QPointF(0, 0)).x(), item("proxyValidityIcon")->mapToScene(QPointF(0, 0)).x());
        // The right end of the text has to stay 88 pixels clear of the window's edge, however long
        // the sentence of this reason is.
        EXPECT_LE(reason->mapToScene(QPointF(reason->width(), 0)).x(), window->width() - 88);
    }
    reveal(item("verifyProxyButton"));
    EXPECT_FALSE(item("proxyNotStoredText")->property("text").toString().startsWith("ORVANE_"));
    savePicture(QmlTest::grab(window.get()), "settings-proxy-failed");
    QQuickItem *sent = item("sendLogsFailedText");
    EXPECT_FALSE(sent->property("text").toString().startsWith("ORVANE_"));
    EXPECT_LE(sent->mapToScene(QPointF(sent->width(), 0)).x(), window->width() - 88);
    reveal(sent);
    savePicture(QmlTest::grab(window.get()), "settings-send-failed");
}

// A Try again that sent nothing says so beside its button, within the column, in the failure's
// red; a failed send shows no reference beside "Not sent".
TEST_F(SettingsPageInEnglish, aRetryThatFailedSaysSoBesideItsButton)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    model.setShowWatchSettings(true);
    model.setWatchPrefsAvailable(true);
    model.setWatchId("SYSTEST-1");
    model.setWatchName("Runner");
    model.setWatchSoftwareVersion("1.2.3");
    // The count appears in the English label below, where two uploads take the plural form.
    model.setPendingUploads(2);
    ASSERT_TRUE(open(&model));
    QQuickItem *outcome = item("pendingUploadOutcome");
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->isVisible());

    // Emitted as the button would do it, so the page is in the middle of a retry when the outcome
    // arrives.
    emit model.retryUploads();
    const QString said
        = QStringLiteral("Tried again at 01:52:10. They could not be sent: the service met a problem of its own.");
    model.setRetryOutcome(said);
    model.setFinishedRetryUploads();
    settle();
    EXPECT_TRUE(outcome->isVisible());
    // Laid out as a page's sentences are: its last two words kept together.
    EXPECT_EQ(outcome->property("text").toString().replace(QChar(0xa0), QLatin1Char(' ')), said);
    EXPECT_EQ(outcome->property("color").value<QColor>(), QColor("#D0021B"));
    EXPECT_EQ(item("pendingUploadLabel")->property("text").toString().replace(QChar(0xa0), QLatin1Char(' ')),
        "2 activities waiting to upload to Marlek Sports");
    QQuickItem *button = item("pendingUploadButton");
    EXPECT_TRUE(button->isEnabled());
    // The top of the sentence must not be above the bottom of the button, so the two cannot
    // overlap.
    EXPECT_GE(outcome->mapToScene(QPointF(0, 0)).y(), button->mapToScene(QPointF(0, button->height())).y());
    EXPECT_LE(outcome->mapToScene(QPointF(outcome->width(), 0)).x(), window->width() - 32);
    // The width of the laid-out text against the width of its item: a sentence that failed to wrap
    // would be wider.
    EXPECT_LE(outcome->property("contentWidth").toReal(), outcome->width());
    savePicture(QmlTest::grab(window.get()), "settings-retry-failed");

    // The next retry starts without the last one's words.
    emit model.retryUploads();
    EXPECT_FALSE(outcome->isVisible());
}

// A setting changed while the disk of prefs.ini fills: Back keeps the page, which says the change
// was not saved, why and what saves it, and shows the setting in force; the log has the Error.
// Once the disk has room the same change is saved and Back leaves. On a small disk of its own.
TEST_F(SettingsPageInEnglish, onASmallDiskThatFillsAChangeNotSavedIsToldAndTheSettingInForceShown)
{
    // The runner names a small disk in this variable. Without one the test is skipped, since
    // filling an ordinary disk is not an option.
    const QString small = qEnvironmentVariable("ORVANE_SMALL_DISK");
    if (small.isEmpty())
        GTEST_SKIP() << "needs a small disk of its own (the HearthMusicSmallDisk test)";
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    // One setting to change: the control to click, what the file holds when it is saved, what the
    // log says when it is not, and how the page shows the old value.
    struct Change
    {
        const char *name;
        const char *control;
        bool advanced;
        // What prefs.ini holds once the change is saved.
        const char *saved;
        // The Error of the change not saved.
        const char *category;
        const char *error;
        // The controls that show the setting in force before the change.
        std::vector<std::pair<const char *, bool>> inForce;
        // Reads the changed setting from the model, so the test can tell a click that missed from
        // a store that failed.
        std::function<bool(const SettingsViewModel &)> taken;
    };
    const Change changes[] = {
        { "show new activities", "showNewActivitiesCheckBox", false, "AutoOpenFileExportFolder=true",
            "SystemConfig::setKeyValue", "Key AutoOpenFileExportFolder => true",
            { { "showNewActivitiesCheckBox", false } }, [](const SettingsViewModel &m) { return m.showNewActivities(); } },
        { "proxy method", "proxySystemButton", true, "Method=AutoDetect", "SystemConfig::setKeyValue",
            "Key Method => AutoDetect", { { "proxyDirectButton", true }, { "proxySystemButton", false } },
            [](const SettingsViewModel &m) { return m.proxyMethod() == SettingsViewModel::ProxySystem; } },
    };
    // Holds both settings at their old values, with the line ends and the order of keys kept,
    // because the file is compared byte for byte after the failed save.
    const QByteArray before = "[App]\r\nAutoOpenFileExportFolder=false\r\n[Proxy]\r\nHostname=\r\nMethod=Direct\r\n"
                              "PAC=\r\nPassword=\r\nPort=0\r\nUsername=\r\n";
    // A file that cannot be opened reads as empty, which then fails the comparison with the
    // expected bytes.
    const auto readFile = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Each page's model stays until the window is gone: a page popped goes when the stack lets it.
    std::vector<std::unique_ptr<SettingsPage>> pages;
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        // A folder per change, on the small disk. It is removed at the end of the round, so the
        // next one starts with the room it needs.
        QTemporaryDir data(small + "/settings-XXXXXX");
        ASSERT_TRUE(data.isValid());
        const QString prefsPath = data.filePath("prefs.ini");
        {
            // The inner block closes the file, so its bytes are on the disk before the settings
            // are loaded from it.
            QFile prefs(prefsPath);
            ASSERT_TRUE(prefs.open(QIODevice::WriteOnly) && prefs.write(before) == before.size());
        }
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(data.path(), data.path());
        {
            pages.push_back(std::make_unique<SettingsPage>());
            SettingsPage &settings = *pages.back();
            ASSERT_TRUE(open(settings.model.data()));
            emit settings.model->loadSettings();
            settle();
            if (change.advanced)
                openAdvanced();
            reveal(item(change.control));
            click(item(change.control));
            settle();
            // Checked while there is still room: from here on only the saving can go wrong.
            ASSERT_TRUE(change.taken(*settings.model)) << "the page took the change";

            // Starts after the page was loaded and changed, so the lines it takes belong to the
            // click on Back.
            TestSupport::LogCapture log;
            // Held by pointer so that the room can be given back in the middle of the test by
            // resetting it.
            auto full = std::make_unique<TestSupport::FullDisk>(data.path());
            ASSERT_TRUE(full->holds());
            click(item("backButton"));
            settle();

            EXPECT_EQ(depth(), 2) << "the page stays to say so";
            QQuickItem *notSaved = item("notSavedText");
            EXPECT_TRUE(notSaved->isVisible());
            QString said = notSaved->property("text").toString();
            // The page adds marks for line breaking: no-break spaces, zero-width spaces and word
            // joiners. They are taken out so that the wording can be compared with plain text.
            said.replace(QChar(0xa0), QLatin1Char(' ')).remove(QChar(0x200b)).remove(QChar(0x2060));
            EXPECT_EQ(said.toStdString(),
                QStringLiteral("Not saved: the disk that holds %1 is full; make room on it, then change the settings "
                               "again. The page shows the settings in force.")
                    .arg(data.path())
                    .toStdString());
            EXPECT_LE(notSaved->mapToScene(QPointF(notSaved->width(), 0)).x(), window->width() - 32);
            EXPECT_LE(notSaved->property("contentWidth").toReal(), notSaved->width());
            // After the failure the page must show the stored value again and not the clicked one,
            // for example Direct ticked and the system choice unticked.
            for (const auto &shown : change.inForce) {
                reveal(item(shown.first));
                EXPECT_EQ(item(shown.first)->property("checked").toBool(), shown.second) << shown.first;
            }
            EXPECT_FALSE(settings.model->showNewActivities());
            EXPECT_EQ(settings.model->proxyMethod(), SettingsViewModel::ProxyDirect);
            // The failed write must leave the old file whole, neither cut short nor half
            // rewritten.
            EXPECT_EQ(readFile(prefsPath), before);
            EXPECT_EQ(log.linesOf(change.category).filter(QRegularExpression("^Error\\|")),
                QStringList({ QStringLiteral("Error|Not stored: %1 (%2 could not be written: No space left on device)")
                                  .arg(QLatin1String(change.error), prefsPath) }));
            if (&change == &changes[0])
                savePicture(QmlTest::grab(window.get()), "settings-not-saved");

            // With room again, the change made again is saved and Back leaves.
            full.reset();
            // The control went back to the stored value, so the same click asks for the same
            // change as before.
            reveal(item(change.control));
            click(item(change.control));
            settle();
            click(item("backButton"));
            EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; }));
            EXPECT_TRUE(readFile(prefsPath).contains(change.saved)) << readFile(prefsPath).toStdString();
            settle();
        }
        SystemConfig::SetDesktopFolders(QString(), QString());
    }
    // The window goes before the pages, whose models it may still be using.
    window.reset();
}

namespace {

// Gives the whole file, or nothing when it cannot be opened; the callers compare the result with
// known bytes.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The sentence under the page's header, as it reads.
QString notSavedSaid(QQuickItem *notSaved)
{
    // Takes out the invisible layout marks, so the sentence can be compared with the wording a
    // person would read.
    QString said = notSaved->property("text").toString();
    return said.replace(QChar(0xa0), QLatin1Char(' ')).remove(QChar(0x200b)).remove(QChar(0x2060));
}

} // namespace

// Back with nothing changed, on a disk with no room left or no file left to make: the page goes,
// nothing is written and nothing said, though prefs.ini lacks settings that read as their
// defaults (as the shipped one does); a change made there is still told. Twice each, on a small
// disk of its own.
TEST_F(SettingsPageInEnglish, onASmallDiskThatIsFullBackWithNothingChangedLeavesThePageAndWritesNothing)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    // Lacks most settings on purpose: they read as their defaults, and a page that wrote them back
    // would try to write even though the user changed nothing.
    const QByteArray shipped = "[App]\r\nPreferencesTokenKey=R4T8M2W6Q1Z5\r\n[Environment]\r\nLocale=en_GB\r\n";
    const struct
    {
        // The two ways a disk can refuse a new file: no bytes left, or no entries left. The number
        // is the limit of files, with 0 for the case that is filled by bytes.
        const char *name;
        int inodes;
    } disks[] = { { "no room left", 0 }, { "no file left to make", 16 } };
    std::vector<std::unique_ptr<SettingsPage>> pages;
    for (const auto &disk : disks) {
        SCOPED_TRACE(disk.name);
        TestSupport::SmallDisk small("2m", disk.inodes);
        // Mounting needs rights that an ordinary run may lack, so the test is skipped then and
        // does not fail.
        if (!small.mounted())
            GTEST_SKIP() << "no file system may be mounted here (the HearthMusicSmallDisk test gives it a namespace)";
        const QString prefsPath = small.root() + "prefs.ini";
        {
            QFile prefs(prefsPath);
            ASSERT_TRUE(prefs.open(QIODevice::WriteOnly) && prefs.write(shipped) == shipped.size());
        }
        std::unique_ptr<TestSupport::FullDisk> full;
        if (disk.inodes == 0) {
            full = std::make_unique<TestSupport::FullDisk>(small.root());
            ASSERT_TRUE(full->holds());
        } else {
            // Makes files until one is refused. The preferences file already takes one of the
            // sixteen, so the disk runs out before the loop does.
            for (int i = 0; i < disk.inodes; ++i) {
                QFile file(small.root() + QStringLiteral("f%1").arg(i));
                if (!file.open(QIODevice::WriteOnly))
                    break;
            }
            QFile one(small.root() + "one-more");
            // Proves that the limit has been reached; otherwise the case would be an ordinary disk
            // under another name.
            ASSERT_FALSE(one.open(QIODevice::WriteOnly)) << "the disk still makes files";
        }
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(small.root(), small.root());
        TestSupport::LogCapture log;
        // Hidden entries are included, so a temporary file left over by an attempted write would
        // be noticed.
        const auto entries = [&] {
            return QDir(small.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        // The second visit shows that the first one left nothing behind that counts as a change.
        for (int visit = 1; visit <= 2; ++visit) {
            SCOPED_TRACE(visit);
            pages.push_back(std::make_unique<SettingsPage>());
            ASSERT_TRUE(open(pages.back()->model.data()));
            emit pages.back()->model->loadSettings();
            settle();
            // What the open page made (its send-logs folder) is not the Back's.
            const QStringList files = entries();
            click(item("backButton"));
            EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; })) << notSavedSaid(item("notSavedText")).toStdString();
            // An empty reason means that no failed save was reported, which the closed page alone
            // would not prove.
            EXPECT_EQ(pages.back()->model->notSaved(), QString());
            settle();
            EXPECT_EQ(entries(), files);
        }
        EXPECT_EQ(bytesOf(prefsPath), shipped);
        // Passing over the write quietly is the aim, so neither an error nor a warning may be
        // logged.
        EXPECT_EQ(log.lines().filter(QRegularExpression("\\|(Error|Warning)\\|")), QStringList());

        // A change made there is not saved, and said so.
        pages.push_back(std::make_unique<SettingsPage>());
        ASSERT_TRUE(open(pages.back()->model.data()));
        emit pages.back()->model->loadSettings();
        settle();
        // The same disk with a real change: now the page must stay and say why, so the silence
        // above was not a failure being swallowed.
        click(item("showNewActivitiesCheckBox"));
        settle();
        click(item("backButton"));
        settle();
        EXPECT_EQ(depth(), 2);
        // No room and no file left to make are both a full disk, to be made room on.
        EXPECT_TRUE(notSavedSaid(item("notSavedText")).startsWith("Not saved: the disk that holds "))
            << notSavedSaid(item("notSavedText")).toStdString();
        EXPECT_TRUE(notSavedSaid(item("notSavedText")).contains(" is full; make room on it, then change the settings again."))
            << notSavedSaid(item("notSavedText")).toStdString();
        EXPECT_EQ(bytesOf(prefsPath), shipped);
        // Leaves without saving, by the model's own signal, because Back would be refused again on
        // this disk.
        emit pages.back()->model->leaveSettingsPage();
        EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1 && !stack->property("busy").toBool(); }));
        SystemConfig::SetDesktopFolders(QString(), QString());
    }
    window.reset();
}

// Launch at startup is the desktop's autostart entry, in this test program's own configuration
// folder: ticked and stored, the entry is there and starts the program that runs with no
// window, and Settings opened again shows the box ticked; unticked and stored, it goes. A folder
// that refuses the entry keeps the page, which says why and what saves it and shows the box as
// the launch is in force; once the folder takes it, the same click saves it.
TEST_F(SettingsPageInEnglish, launchAtStartupIsTheEntryThatStartsThisProgramAtLogIn)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(config.isEmpty());
    // Stops the test if the configuration folder is the user's real one, where it would add and
    // remove a real autostart entry. Canonical paths are compared, so a symbolic link cannot hide
    // the match.
    ASSERT_NE(QDir(config).canonicalPath(), QDir(QDir::homePath() + "/.config").canonicalPath());
    const QString entry = AutoStart::entryPath();
    const QString folder = QFileInfo(entry).path();
    ASSERT_TRUE(entry.startsWith(config + "/autostart/"));
    // Removes what an earlier, broken-off run may have left, so the box starts unticked.
    QFile::remove(entry);
    TestSupport::TempDir data;
    data.write("prefs.ini", "[App]\r\nAutoOpenFileExportFolder=false\r\n");
    SystemConfig::SetTestPath(QString());
    SystemConfig::SetDesktopFolders(data.path(), data.path());
    std::vector<std::unique_ptr<SettingsPage>> pages;
    // Opens the page with a new model and loads the settings, then returns the box. Each visit
    // therefore shows what is stored and not what an earlier model remembers.
    const auto openSettings = [&] {
        pages.push_back(std::make_unique<SettingsPage>());
        EXPECT_TRUE(open(pages.back()->model.data()));
        emit pages.back()->model->loadSettings();
        settle();
        return item("launchAtStartupCheckBox");
    };
    const auto back = [&] {
        click(item("backButton"));
        settle();
    };
    // The entry must start the very program that is running, here the test program itself.
    const QString program = QCoreApplication::applicationFilePath();

    QQuickItem *box = openSettings();
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->property("checked").toBool());
    click(box);
    back();
    EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; }));
    // The command is taken apart into its arguments before it is compared, so quoting in the file
    // does not matter. A command that cannot be read gives an empty list and fails.
    EXPECT_EQ(DesktopEntry::argumentsOf(DesktopEntry::mainGroup(bytesOf(entry)).value("Exec")).value_or(QStringList()),
        QStringList({ program, "--hideSplashScreen" }));

    box = openSettings();
    EXPECT_TRUE(box->property("checked").toBool()) << "the launch in force";
    // Unticking has to remove the file, as the desktop would start the program for as long as the
    // entry exists.
    click(box);
    back();
    EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; }));
    EXPECT_FALSE(QFileInfo::exists(entry));

    // The folder may have gone along with the entry, and it has to exist before it can be made
    // read-only.
    ASSERT_TRUE(QDir().mkpath(folder));
    box = openSettings();
    {
        // Writable again at the end of the block, so the same click can succeed after it.
        TestSupport::ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.holds());
        TestSupport::LogCapture log;
        click(box);
        back();
        EXPECT_EQ(depth(), 2) << "the page stays to say so";
        QQuickItem *notSaved = item("notSavedText");
        EXPECT_TRUE(notSaved->isVisible());
        EXPECT_EQ(notSavedSaid(notSaved).toStdString(),
            QStringLiteral("Not saved: the folder %1 cannot be written to; once it can be, change the settings again. "
                           "The page shows the settings in force.")
                .arg(folder)
                .toStdString());
        // The box goes back to unticked because no entry exists, even though the user has just
        // ticked it.
        EXPECT_FALSE(box->property("checked").toBool());
        EXPECT_FALSE(pages.back()->model->launchAtStartup());
        EXPECT_FALSE(QFileInfo::exists(entry));
        EXPECT_EQ(log.linesOf("AutoStart::setLaunchAtStartup"),
            QStringList({ "Error|Not stored: launch at startup on (" + entry + " could not be written: Permission denied)" }));
        savePicture(QmlTest::grab(window.get()), "settings-launch-not-saved");
    }
    click(box);
    back();
    EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; }));
    EXPECT_TRUE(AutoStart::isLaunchAtStartup());
    QFile::remove(entry);
    SystemConfig::SetDesktopFolders(QString(), QString());
    window.reset();
}

// Launch at startup ticked while the disk of the configuration folder is full: the page stays,
// says why and what saves it, and shows the box as the launch is in force; no part of an entry
// is left. With room again the same click saves it. The folder on the small disk of its runner.
TEST_F(SettingsPageInEnglish, onAFullDiskLaunchAtStartupNotSavedIsToldAndTheBoxShowsTheLaunchInForce)
{
    const QString small = qEnvironmentVariable("ORVANE_SMALL_DISK");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The folder that holds the entry must itself lie on the small disk; filling that disk would
    // otherwise not touch the write under test.
    if (small.isEmpty() || !QDir(config).canonicalPath().startsWith(QDir(small).canonicalPath() + "/"))
        GTEST_SKIP() << "needs its configuration folder on the small disk of its own runner (the HearthSmallDisk test)";
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    const QString entry = AutoStart::entryPath();
    const QString folder = QFileInfo(entry).path();
    QFile::remove(entry);
    ASSERT_TRUE(QDir().mkpath(folder));
    TestSupport::TempDir data;
    data.write("prefs.ini", "[App]\r\nAutoOpenFileExportFolder=false\r\n");
    SystemConfig::SetTestPath(QString());
    SystemConfig::SetDesktopFolders(data.path(), data.path());
    // The page's model outlives the window that shows it.
    SettingsPage settings;
    {
        ASSERT_TRUE(open(settings.model.data()));
        emit settings.model->loadSettings();
        settle();
        QQuickItem *box = item("launchAtStartupCheckBox");
        ASSERT_TRUE(box);
        click(box);
        settle();
        {
            // Filled after the box was ticked, so the page has accepted the change and only the
            // storing meets the full disk.
            TestSupport::FullDisk full(folder);
            ASSERT_TRUE(full.holds());
            click(item("backButton"));
            settle();
            EXPECT_EQ(depth(), 2) << "the page stays to say so";
            EXPECT_EQ(notSavedSaid(item("notSavedText")).toStdString(),
                QStringLiteral("Not saved: the disk that holds %1 is full; make room on it, then change the settings "
                               "again. The page shows the settings in force.")
                    .arg(folder)
                    .toStdString());
            EXPECT_FALSE(box->property("checked").toBool());
            EXPECT_FALSE(AutoStart::isLaunchAtStartup());
            // The one file left is the filler of the full disk. A half-written entry or a
            // temporary file would appear beside it.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({ "fill" }));
        }
        // The box had gone back to unticked, so this click ticks it again, now with room on the
        // disk.
        click(box);
        click(item("backButton"));
        EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1; }));
        EXPECT_TRUE(AutoStart::isLaunchAtStartup());
        settle();
    }
    QFile::remove(entry);
    SystemConfig::SetDesktopFolders(QString(), QString());
    window.reset();
}

// A language picked while the folder of prefs.ini refuses writing: the page says it was not
// saved, why and what saves it, and the list and the page stay in the language in force. Once
// the folder takes it, the same pick is saved and switched to.
TEST_F(SettingsPageInEnglish, aLanguageNotSavedIsToldAndTheLanguageInForceShown)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    TestSupport::TempDir data;
    data.write("prefs.ini", "[Environment]\r\nLocale=en_GB\r\n");
    // A list of two languages keeps the next one after English known, so a single key press picks
    // it.
    QJsonArray items;
    items.append(QJsonObject { { "locale", "en_GB" }, { "country", "United Kingdom" }, { "language", "English" },
        { "deviceValue", "1" } });
    items.append(QJsonObject { { "locale", "de_DE" }, { "country", "Deutschland" }, { "language", "Deutsch" },
        { "deviceValue", "2" } });
    data.write("Locales.json", QJsonDocument(QJsonObject { { "locales", items } }).toJson());
    SystemConfig::SetTestPath(QString());
    SystemConfig::SetDesktopFolders(data.path(), data.path());
    // Made first: its making reads the locales of the configuration.
    UILocale::getInstance();
    Locales::instance().init(QStringLiteral("en_GB"), data.path() + "/Locales.json");
    SettingsPage settings;
    ASSERT_TRUE(open(settings.model.data()));
    emit settings.model->loadSettings();
    QQuickItem *list = item("languageList");
    ASSERT_TRUE(list);
    reveal(list);
    // Moves the focused list one entry down, which applies the choice at once; no Back is needed
    // for a language.
    const auto pickTheNext = [&] {
        list->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Down);
        settle();
    };
    {
        TestSupport::ReadOnlyFolder readOnly(data.path());
        ASSERT_TRUE(readOnly.holds());
        pickTheNext();
        QQuickItem *notSaved = item("notSavedText");
        EXPECT_TRUE(notSaved->isVisible());
        QString said = notSaved->property("text").toString();
        said.replace(QChar(0xa0), QLatin1Char(' ')).remove(QChar(0x200b)).remove(QChar(0x2060));
        EXPECT_EQ(said.toStdString(),
            QStringLiteral("Not saved: the folder %1 cannot be written to; once it can be, change the settings again. "
                           "The page shows the settings in force.")
                .arg(data.path())
                .toStdString());
        // The list, the shared locale object and the stored value are checked separately, as any
        // one of them could have moved on to the refused language.
        EXPECT_EQ(list->property("currentText").toString(), "United Kingdom (English)");
        EXPECT_EQ(Locales::instance().getLocale(), "en_GB");
        EXPECT_EQ(SystemConfig::GetLocale(), "en_GB");
        savePicture(QmlTest::grab(window.get()), "settings-language-not-saved");
    }
    // Since the list had gone back to English, one step down means German again.
    pickTheNext();
    EXPECT_FALSE(item("notSavedText")->isVisible());
    EXPECT_EQ(list->property("currentText").toString(), "Deutschland (Deutsch)");
    EXPECT_EQ(Locales::instance().getLocale(), "de_DE");
    EXPECT_EQ(SystemConfig::GetLocale(), "de_DE");

    window.reset();
    // The language was switched for the whole process, so it is set back to English, and the
    // shipped locale list is loaded again for the tests that follow.
    UILocale::getInstance()->setLocale(QStringLiteral("en_GB"));
    Locales::instance().init(QStringLiteral("en_GB"), QStringLiteral(TEST_BIN_DIR "/Resources/Locales.json"));
    SystemConfig::SetDesktopFolders(QString(), QString());
}

namespace {

// The music page on its stack, with a model owned by the fixture. As with the settings, the
// destructor drops the window before that model goes.
class MusicPageView : public PushedPage
{
protected:
    ~MusicPageView() override { window.reset(); }

    // The grid's tiles are only in the visual tree.
    static void collectTiles(QQuickItem *item, QList<QQuickItem *> &tiles)
    {
        // Walks the items' visual children at every depth. Tiles made by the grid are not found by
        // a search through QObject children from the window.
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == QLatin1String("playlistTile"))
                tiles.append(child);
            collectTiles(child, tiles);
        }
    }

    QObject *open()
    {
        QObject *page = push("MusicPage.qml", "musicPage");
        // The model is handed over as a plain QObject pointer, the type the page's property is
        // given here.
        if (page)
            page->setProperty("musicModel", QVariant::fromValue(static_cast<QObject *>(&music)));
        settle();
        return page;
    }

    QSharedPointer<PlaylistViewModel> addPlaylist(const QString &name, PlaylistViewModel::State state)
    {
        // The playlist is held both by the list and by the returned pointer, so a test can change
        // its state or watch its signals while it is shown.
        QSharedPointer<PlaylistViewModel> playlist(new PlaylistViewModel(name, 3));
        playlist->setState(state);
        music.addPlaylist(playlist);
        return playlist;
    }

    // The tile showing `name`.
    QQuickItem *tileOf(const QString &name)
    {
        // Collected anew on each call, because the grid makes and drops tiles as the list changes.
        // Null means that no such tile exists yet, which lets callers wait for it.
        QList<QQuickItem *> tiles;
        collectTiles(window->contentItem(), tiles);
        for (QQuickItem *tile : qAsConst(tiles)) {
            // The playlist behind the tile decides, not the text drawn on it, so a changed label
            // does not break the search.
            auto *playlist = tile->property("playlist").value<PlaylistViewModel *>();
            if (playlist && playlist->name() == name)
                return tile->findChild<QQuickItem *>("tileFace");
        }
        return nullptr;
    }

    QQuickItem *childOf(QQuickItem *face, const char *name) { return face->findChild<QQuickItem *>(name); }

    MusicViewModel music;
};

} // namespace

TEST_F(MusicPageView, tilesOfEveryStateAnswerThePointerAsTheirStateSays)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open());
    // The order matters, since the playlists are picked by index below: 1 is Adding, 5 is
    // OutOfSync and 6 is Refreshing. Each playlist is named after its state.
    const PlaylistViewModel::State states[] = { PlaylistViewModel::OnComputer, PlaylistViewModel::Adding,
        PlaylistViewModel::AddComplete, PlaylistViewModel::OnWatch, PlaylistViewModel::Removing,
        PlaylistViewModel::OutOfSync, PlaylistViewModel::Refreshing };
    QList<QSharedPointer<PlaylistViewModel>> playlists;
    for (PlaylistViewModel::State state : states)
        playlists << addPlaylist(PlaylistViewModel::stateToQString(state), state);
    ASSERT_TRUE(QmlTest::waitFor([&] { return music.playlists()->rowCount() == 7 && tileOf("Refreshing"); }));
    settle();

    QQuickItem *outOfSync = tileOf("OutOfSync");
    ASSERT_TRUE(outOfSync);
    // An out-of-sync tile has two actions under the pointer: removing on the left half and
    // refreshing on the right.
    hover(outOfSync, 0.25);
    EXPECT_TRUE(childOf(outOfSync, "tileSecondLabel")->isVisible());
    EXPECT_EQ(childOf(outOfSync, "tileSecondLabel")->property("textId").toString(),
        "ORVANE_MUSIC_REMOVE_OUTOFSYNC_PLAYLIST_BUTTON");
    EXPECT_EQ(childOf(outOfSync, "tileLabel")->property("textId").toString(),
        "ORVANE_MUSIC_REFRESH_OUTOFSYNC_PLAYLIST_BUTTON");
    const QSharedPointer<PlaylistViewModel> &outOfSyncList = playlists[5];
    QSignalSpy refreshed(outOfSyncList.data(), &PlaylistViewModel::refreshPlaylist);
    QSignalSpy removed(outOfSyncList.data(), &PlaylistViewModel::removeFromWatch);
    // Each half must send its own signal and leave the other's count as it was: after the right
    // click 1 and 0, after the left click 1 and 1.
    click(outOfSync, Qt::NoModifier, 0.75);
    EXPECT_EQ(refreshed.size(), 1);
    EXPECT_EQ(removed.size(), 0);
    click(outOfSync, Qt::NoModifier, 0.25);
    EXPECT_EQ(refreshed.size(), 1);
    EXPECT_EQ(removed.size(), 1);

    // A hovered refreshing tile keeps its refreshing look and does nothing on a click.
    QQuickItem *refreshing = tileOf("Refreshing");
    hover(refreshing);
    EXPECT_EQ(childOf(refreshing, "tileActionImage")->property("source").toUrl(),
        QUrl("qrc:///resources/ic_refreshing_button.svg"));
    EXPECT_EQ(childOf(refreshing, "tileLabel")->property("textId").toString(),
        "ORVANE_MUSIC_REFRESHING_PLAYLIST_LABEL");
    // Watches the one action that might be started twice; the refresh is already running, so the
    // click must not ask for another.
    QSignalSpy any(playlists[6].data(), &PlaylistViewModel::refreshPlaylist);
    click(refreshing);
    EXPECT_TRUE(any.isEmpty());

    // Adding, hovered: the cancel look in the tile's colour; a click cancels.
    QQuickItem *adding = tileOf("Adding");
    hover(adding);
    // The colour's name is part of the picture's file name, so a tile with the colour aqua shows
    // ic_cancel_aqua_button.svg.
    const QString colour = adding->parentItem()->property("colourName").toString();
    EXPECT_EQ(childOf(adding, "tileActionImage")->property("source").toUrl(),
        QUrl("qrc:///resources/ic_cancel_" + colour + "_button.svg"));
    QSignalSpy cancelled(playlists[1].data(), &PlaylistViewModel::cancelAddToWatch);
    click(adding);
    EXPECT_EQ(cancelled.size(), 1);

    // Not hovered: an on-watch tile shows its icon, name and count.
    hover(tileOf("OnComputer"));
    QQuickItem *onWatch = tileOf("OnWatch");
    EXPECT_TRUE(childOf(onWatch, "tileStatusIcon")->isVisible());
    EXPECT_TRUE(childOf(onWatch, "tileName")->isVisible());
    // Shown as its id because this fixture installs no catalogue.
    EXPECT_EQ(childOf(onWatch, "tileTrackCount")->property("text").toString(), "ORVANE_MUSIC_SONG_COUNT_LABEL");
    EXPECT_EQ(onWatch->property("color").value<QColor>(), QColor("#F0F0F1"));
}

TEST_F(MusicPageView, watchFullShowsTheTriangleTheFullIconAndOnlyThePrimaryButton)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open());
    EXPECT_FALSE(item("musicErrorPanel")->isVisible());
    // The full watch is the case with a pointer to the usage ring; the write error below uses the
    // same panel without it and keeps the normal icon.
    music.setErrorState(MusicViewModel::WatchFull, QString());
    EXPECT_TRUE(item("musicErrorPanel")->isVisible());
    EXPECT_TRUE(item("watchFullPointer")->isVisible());
    EXPECT_EQ(item("usageIcon")->property("source").toUrl(), QUrl("qrc:///resources/ic_watch_full_error.svg"));
    EXPECT_TRUE(item("musicOkayedErrorButton")->isVisible());
    EXPECT_FALSE(item("musicCancelErrorButton")->isVisible());
    QSignalSpy answered(&music, &MusicViewModel::errorAction);
    click(item("musicOkayedErrorButton"));
    EXPECT_EQ(answered.size(), 1);

    // The detail holds markup, as a file name from the user might.
    music.setErrorState(MusicViewModel::WriteError, QStringLiteral("<b>track.mp3</b>"));
    EXPECT_TRUE(item("musicErrorPanel")->isVisible());
    EXPECT_FALSE(item("watchFullPointer")->isVisible());
    EXPECT_EQ(item("usageIcon")->property("source").toUrl(), QUrl("qrc:///resources/bt_playlist.svg"));
    music.setErrorState(MusicViewModel::NoError, QString());
    EXPECT_FALSE(item("musicErrorPanel")->isVisible());
}

TEST_F(MusicPageView, theSearchFiltersOnEveryKeystroke)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open());
    click(item("searchField"));
    QStringList seen;
    // The model is read after each key, so a search that waited for Enter or for a pause would
    // give a different list.
    for (const char *key : { "r", "u", "n" }) {
        type(key);
        seen << music.searchText();
    }
    EXPECT_EQ(seen, QStringList({ "r", "ru", "run" }));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window.get(), Qt::Key_Backspace);
    EXPECT_EQ(music.searchText(), "");
}

TEST_F(MusicPageView, theRingShowsTheUsedShareAndTheLabelTheFreeSpace)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open());
    QQuickItem *ring = item("usageRing");
    // The ring's own scale is divided out, since only the share of the circle matters and not the
    // units the page uses.
    const auto used = [&] { return ring->property("value").toDouble() / ring->property("maximumValue").toDouble(); };
    // 100 MiB in bytes. Of 80 such units 20 are free, so 60 / 80 = 0.75 of the ring is used.
    const long long tenth = 104857600;
    music.setStorage(20 * tenth, 80 * tenth);
    EXPECT_DOUBLE_EQ(used(), 0.75);
    // A disk smaller than a step of 100 MiB still draws its share.
    music.setStorage(20 * 1024, 128 * 1024);
    // 128 KiB with 20 free leaves 108 used, about 0.84 of the ring.
    EXPECT_DOUBLE_EQ(used(), 108.0 / 128.0);
    // With no storage known both numbers are 0, and the share must come out as 0 and not as the
    // result of a division by zero.
    music.setStorage(0, 0);
    EXPECT_DOUBLE_EQ(used(), 0.0);
}

TEST_F(MusicPageView, theDiskGoingAwayClosesThePage)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open());
    ASSERT_EQ(depth(), 2);
    // Without its storage the page has nothing to show and leaves by itself, without a click from
    // the user.
    music.setStorageConnected(false);
    EXPECT_TRUE(QmlTest::waitFor([&] { return depth() == 1 && !stack->property("busy").toBool(); }));
}


TEST_F(MusicPageView, aFailedEjectKeepsThePageAndItsEjectButtonAndSaysSo)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open());
    // The page's model, owned by the test.
    MusicController controller(QSharedPointer<MusicViewModel>(&music, [](MusicViewModel *) {}), nullptr);
    // The signal is declared in the QML window, so there is no C++ member to name and the spy
    // finds it by its text.
    QSignalSpy eject(window.get(), SIGNAL(ejectStorage()));
    click(item("windowEjectButton"));
    EXPECT_EQ(eject.size(), 1);
    // Gives the answer an eject that failed would bring; no real storage is involved.
    controller.onEjectDone(false);
    settle();
    EXPECT_EQ(depth(), 2);
    EXPECT_TRUE(item("windowEjectButton")->isVisible());
    EXPECT_TRUE(item("musicErrorPanel")->isVisible());
    EXPECT_EQ(music.errorTitle(), "ORVANE_MUSIC_EJECT_ERROR_TITLE");
    EXPECT_TRUE(item("musicOkayedErrorButton")->isVisible());
    click(item("musicOkayedErrorButton"));
    // Accepting the banner must clear the error in the model, and the button is then free to ask a
    // second time.
    EXPECT_EQ(music.errorState(), MusicViewModel::NoError);
    // And the button asks again.
    click(item("windowEjectButton"));
    EXPECT_EQ(eject.size(), 2);
}

// The banner's Browse opens the picker in the configured folder, from the first time on.
TEST_F(MusicPageView, browseOpensInTheGivenFolderTheFirstTimeToo)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open());
    TestSupport::TempDir folder;
    // Keeps the check meaningful: a picker that ignored the given folder would open in the working
    // folder.
    ASSERT_NE(QDir::currentPath(), folder.path());
    emit music.browseForPlaylistFolder(QUrl::fromLocalFile(folder.path()));
    EXPECT_EQ(folderShownAndClosed(), folder.path());
}

// A tile disabled under the pointer (a banner came) and left meanwhile drops its buttons: the
// pointer's leaving counts while disabled, and a disabled tile shows no buttons at all.
TEST_F(MusicPageView, aTileLeftWhileDisabledDropsItsButtons)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(open());
    addPlaylist("Run", PlaylistViewModel::OutOfSync);
    ASSERT_TRUE(QmlTest::waitFor([&] { return tileOf("Run"); }));
    settle();
    QQuickItem *face = tileOf("Run");
    hover(face, 0.25);
    EXPECT_TRUE(childOf(face, "tileSecondLabel")->isVisible());
    // Raising the error disables the tile while the pointer still rests on it, and its buttons
    // must vanish at once.
    music.setErrorState(MusicViewModel::RemoveWatchOnly, QString());
    EXPECT_FALSE(childOf(face, "tileSecondLabel")->isVisible());
    // The pointer leaves while the tile is disabled. If the tile missed that, it would show its
    // buttons again as soon as the banner is gone.
    hover(item("searchField"));
    music.setErrorState(MusicViewModel::NoError, QString());
    EXPECT_FALSE(childOf(face, "tileSecondLabel")->isVisible());
    EXPECT_FALSE(childOf(face, "tileLabel")->isVisible());
    EXPECT_TRUE(childOf(face, "tileName")->isVisible());
    // Coming back has to work as before, so the disabled time left no lasting mark on the tile.
    hover(face, 0.75);
    EXPECT_TRUE(childOf(face, "tileLabel")->isVisible());
    QSignalSpy refreshed(music.playlists()->get(0), &PlaylistViewModel::refreshPlaylist);
    click(face, Qt::NoModifier, 0.75);
    EXPECT_EQ(refreshed.size(), 1);
    // A disabled tile takes no click.
    music.setErrorState(MusicViewModel::WatchFull, QString());
    click(face, Qt::NoModifier, 0.75);
    // The count stays at 1 because the click came while a banner was up.
    EXPECT_EQ(refreshed.size(), 1);
}

namespace {

// One tile on a window of its own, with its playlist as the grid would give it.
class PlaylistTile : public ::testing::Test
{
protected:
    PlaylistTile() { QmlTest::prepare(); }

    // A name whose tile takes the colour set `index`.
    static QString nameOfColour(int index)
    {
        // Tries "Playlist 0", "Playlist 1" and so on until the colour derived from the name fits.
        // There is no upper limit, so the index must be one that names can really produce; the
        // callers use 0 to 3.
        for (int n = 0;; ++n) {
            const QString name = QStringLiteral("Playlist %1").arg(n);
            if (PlaylistViewModel(name, 1).colourIndex() == index)
                return name;
        }
    }

    std::unique_ptr<QQuickWindow> show(PlaylistViewModel &playlist, QQmlContext &context)
    {
        // Offers the playlist under the name and role a grid delegate would find it by, so the
        // tile can be shown without a grid.
        context.setContextProperty("model", QVariantMap { { "display", QVariant::fromValue<QObject *>(&playlist) } });
        QQmlComponent component(&engine);
        // The small document is given an address in the folder of the real pages, which lets it
        // find PlaylistView there without an import.
        component.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                          "Window { width: 200; height: 200; visible: true; PlaylistView {} }\n",
            QUrl(QStringLiteral("qrc:///qml/TestDocument.qml")));
        std::unique_ptr<QQuickWindow> shown(qobject_cast<QQuickWindow *>(component.create(&context)));
        EXPECT_TRUE(shown) << component.errorString().toStdString();
        if (shown) {
            EXPECT_TRUE(QmlTest::waitFor([&] { return shown->isExposed(); }));
        }
        return shown;
    }

    QQmlEngine engine;
    QmlTest::WarningGuard warnings { engine };
};

} // namespace

// Every text of a tile, at rest and under the pointer, in every state and colour, reads on
// its face: 4.5 to 1 at least.
TEST_F(PlaylistTile, everyTextReadsOnItsFace)
{
    warnings.ignore(QStringLiteral("does not support"));
    // Failures are gathered and not asserted one by one, so a single run names all unreadable
    // combinations.
    QStringList unreadable;
    for (int colour = 0; colour < 4; ++colour) {
        // Made in the order playlist, context, window, and the window is reset at the end of the
        // round, so nothing it shows goes before it.
        PlaylistViewModel playlist(nameOfColour(colour), 3);
        QQmlContext context(engine.rootContext());
        std::unique_ptr<QQuickWindow> window = show(playlist, context);
        ASSERT_TRUE(window);
        auto *face = qobject_cast<QQuickItem *>(QmlTest::find(window.get(), "tileFace"));
        ASSERT_TRUE(face);
        // The last enumerator is the end of the range and not a state, so the loop stops before
        // it.
        for (int state = 0; state < PlaylistViewModel::LAST_PLAYLIST_STATE; ++state) {
            playlist.setState(PlaylistViewModel::State(state));
            for (bool hovered : { false, true }) {
                // The first point lies on the tile, the second in the corner of the 200 by 200
                // window beside it.
                QTest::mouseMove(window.get(), hovered ? QPoint(80, 80) : QPoint(195, 195));
                QCoreApplication::processEvents();
                const QColor ground = face->property("color").value<QColor>();
                for (const char *name : { "tileName", "tileTrackCount", "tileLabel", "tileSecondLabel" }) {
                    auto *text = face->findChild<QQuickItem *>(name);
                    ASSERT_TRUE(text) << name;
                    // Which texts a tile shows depends on its state and on the pointer; those
                    // hidden or empty have nothing to read.
                    if (!text->isVisible() || text->property("text").toString().isEmpty())
                        continue;
                    const double ratio = contrast(text->property("color").value<QColor>(), ground);
                    if (ratio < 4.5) {
                        unreadable << QStringLiteral("%1 %2%3 %4: %5 on %6 (%7)")
                                          .arg(playlist.name(), PlaylistViewModel::stateToQString(playlist.state()),
                                              hovered ? " hovered" : "", name,
                                              text->property("color").value<QColor>().name(), ground.name())
                                          .arg(ratio, 0, 'f', 2);
                    }
                }
            }
        }
        window.reset();
    }
    EXPECT_EQ(unreadable, QStringList());
    EXPECT_EQ(warnings.messages(), QStringList());
}

// The status icon of a tile at rest, in every colour, stands out on the face it is drawn on:
// enough of it at 3 to 1 at least, as graphics must be to be seen.
TEST_F(PlaylistTile, everyStatusIconStandsOutOnItsFace)
{
    warnings.ignore(QStringLiteral("does not support"));
    QStringList unseen;
    for (int colour = 0; colour < 4; ++colour) {
        PlaylistViewModel playlist(nameOfColour(colour), 3);
        QQmlContext context(engine.rootContext());
        std::unique_ptr<QQuickWindow> window = show(playlist, context);
        ASSERT_TRUE(window);
        auto *face = qobject_cast<QQuickItem *>(QmlTest::find(window.get(), "tileFace"));
        auto *icon = qobject_cast<QQuickItem *>(QmlTest::find(window.get(), "tileStatusIcon"));
        ASSERT_TRUE(face && icon);
        // Parks the pointer beside the tile, since the status icon belongs to the tile at rest.
        QTest::mouseMove(window.get(), QPoint(195, 195));
        for (auto state : { PlaylistViewModel::OnComputer, PlaylistViewModel::OnWatch, PlaylistViewModel::OutOfSync }) {
            playlist.setState(state);
            // Status 1 is Image.Ready: the picture has been loaded. Without this wait the grab
            // could show the tile before its new icon.
            ASSERT_TRUE(QmlTest::waitFor([&] { return icon->isVisible() && icon->property("status").toInt() == 1; }))
                << PlaylistViewModel::stateToQString(state).toStdString();
            const QColor ground = face->property("color").value<QColor>();
            const QRect bounds = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height())).toAlignedRect();
            // The change has to be drawn before it can be grabbed, so a frame is awaited first.
            ASSERT_TRUE(QmlTest::waitForNextFrame(window.get(), TestSupport::waitBound()));
            const QImage picture = QmlTest::grab(window.get());
            ASSERT_FALSE(picture.isNull());
            // Counts the pixels at 3 to 1 or better. For an icon of 48 by 48, 2304 pixels, a
            // twentieth is 115, and fewer than that counts as not seen.
            int standingOut = 0;
            for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
                for (int x = bounds.left(); x <= bounds.right(); ++x)
                    standingOut += contrast(picture.pixelColor(x, y), ground) >= 3 ? 1 : 0;
            }
            // A mark of a few strokes covers a twentieth of its square at the least.
            if (standingOut < bounds.width() * bounds.height() / 20) {
                unseen << QStringLiteral("%1 %2: %3 of %4 pixels stand out on %5")
                              .arg(playlist.name(), PlaylistViewModel::stateToQString(state))
                              .arg(standingOut)
                              .arg(bounds.width() * bounds.height())
                              .arg(ground.name());
                savePicture(picture, QStringLiteral("playlist-tile-icon-%1-%2").arg(colour).arg(int(state)));
            }
        }
        window.reset();
    }
    EXPECT_EQ(unseen, QStringList());
    EXPECT_EQ(warnings.messages(), QStringList());
}

namespace {

using MusicPageInEnglish = InEnglish<MusicPageView>;

} // namespace

// The tiles of each colour at rest, and the banner of a failed eject, as the user sees them.
TEST_F(MusicPageInEnglish, tilesAndTheEjectBannerInEnglish)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(open());
    QStringList names;
    // Looks for the name whose colour is the next one due, so the eight names run through colours
    // 0 to 3 twice.
    for (int n = 0; names.size() < 8; ++n) {
        const QString name = QStringLiteral("Playlist %1").arg(n);
        if (PlaylistViewModel(name, 1).colourIndex() == names.size() % 4)
            names << name;
    }
    // The first four are on the computer and the last four on the watch, so all four colours
    // appear in both states.
    for (int i = 0; i < names.size(); ++i)
        addPlaylist(names[i], i < 4 ? PlaylistViewModel::OnComputer : PlaylistViewModel::OnWatch);
    ASSERT_TRUE(QmlTest::waitFor([&] { return music.playlists()->rowCount() == 8 && tileOf(names.last()); }));
    settle();
    // Moves the pointer off the grid, so that the first picture shows the tiles at rest.
    hover(item("searchField"));
    savePicture(QmlTest::grab(window.get()), "music-tiles");
    hover(tileOf(names[3]));
    settle();
    savePicture(QmlTest::grab(window.get()), "music-tile-hovered");

    // The controller takes a shared pointer, but the fixture owns the model, so the deleter does
    // nothing; a normal one would delete a member.
    MusicController controller(QSharedPointer<MusicViewModel>(&music, [](MusicViewModel *) {}), nullptr);
    controller.onEjectDone(false);
    settle();
    EXPECT_FALSE(music.errorText().startsWith("ORVANE_"));
    savePicture(QmlTest::grab(window.get()), "music-eject-failed");
}

// The page's sentences in English: free space below a gigabyte in MB or KB, the empty grid's
// sentence on each road, a copy refused for its size and an eject refused for lack of right.
TEST_F(MusicPageInEnglish, smallFreeSpaceTheEmptyGridAndRefusalsInEnglish)
{
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(open());
    const long long mb = 1048576;
    // Waits for a freshly drawn frame before grabbing, so the picture shows the state just set and
    // not the one before.
    const auto picture = [&](const char *name) {
        settle();
        ASSERT_TRUE(QmlTest::waitForNextFrame(window.get(), TestSupport::waitBound()));
        savePicture(QmlTest::grab(window.get()), name);
    };
    // As a person reads it: the page's layout marks (no-break spaces, break points) left out.
    const auto shown = [&](const char *name) {
        // A hidden or absent text reads as empty. Tags are removed without leaving a space, which
        // is why the number and the word below run together as "30 MBRemaining".
        QQuickItem *text = item(name);
        return text && text->isVisible() ? text->property("text")
                                               .toString()
                                               .remove(QRegularExpression("<[^>]*>"))
                                               .remove(QRegularExpression(QStringLiteral("[\\x{200b}\\x{2060}]")))
                                               .replace(QChar(0xa0), QLatin1Char(' '))
                                         : QString();
    };
    // The first number is the free space and the second the size of the storage, both in bytes.
    music.setStorage(30 * mb, 8 * 1024 * mb);
    EXPECT_EQ(shown("freeSpaceLabel"), "30 MBRemaining");
    // The number and its unit are not parted.
    EXPECT_TRUE(item("freeSpaceLabel")->property("text").toString().contains(QString::fromUtf8("30\u00a0MB")));
    // Below a megabyte, where a playlist may still fit, not "0 MB".
    music.setStorage(96 * 1024, 8 * 1024 * mb);
    EXPECT_EQ(shown("freeSpaceLabel"), "96 KBRemaining");
    // 1536 MB are 1.5 times 1024 MB, so the label changes to GB with one decimal.
    music.setStorage(1536 * mb, 8 * 1024 * mb);
    EXPECT_EQ(shown("freeSpaceLabel"), "1.5 GBRemaining");

    // Before any scan has been reported the sentence names no folder.
    EXPECT_EQ(shown("emptyGridText"), QString::fromUtf8("Looking for playlists\u2026"));
    const QString folder = QDir::toNativeSeparators(QStringLiteral("/home/runner/Music"));
    // The folder is given with a slash at its end, and the sentences must show it without.
    music.setScanning(true, folder + "/");
    EXPECT_EQ(shown("emptyGridText"), QString::fromUtf8("Looking for playlists in %1\u2026").arg(folder));
    music.setScanning(false, folder + "/");
    EXPECT_EQ(shown("emptyGridText"), QStringLiteral("No playlists were found in %1 or on your watch.").arg(folder));
    picture("music-none-found");
    addPlaylist("Run", PlaylistViewModel::OnComputer);
    ASSERT_TRUE(QmlTest::waitFor([&] { return tileOf("Run"); }));
    // One playlist is enough to take the sentence away; a search that matches none brings another
    // one back, which names the words searched for.
    EXPECT_EQ(shown("emptyGridText"), "");
    click(item("searchField"));
    type("walk");
    EXPECT_EQ(shown("emptyGridText"), QString::fromUtf8("No playlist matches \u201cwalk\u201d."));
    picture("music-no-match");

    music.setMissingRoom(300 * mb, 20 * mb, MusicViewModel::NothingToRemove);
    // The name has the look of a tag, so it must appear escaped. Put into the text as it is, it
    // would be taken for markup and disappear.
    music.setErrorState(MusicViewModel::PlaylistTooLarge, "Big <Mix>");
    settle();
    EXPECT_EQ(shown("musicErrorTitle"), "Not enough room on your watch");
    EXPECT_EQ(shown("musicErrorText"),
        QString::fromUtf8("\u201cBig &lt;Mix&gt;\u201d needs 300 MB, but your watch has only 20 MB free, so it was not "
                          "copied. Its room is taken by files that are not playlists: open your watch's music storage in "
                          "your file manager, delete the files you no longer need, then try again."));
    picture("music-too-large");
    music.setErrorState(MusicViewModel::NoError, QString());

    MusicController controller(QSharedPointer<MusicViewModel>(&music, [](MusicViewModel *) {}), nullptr);
    // EPERM means that the system refused the right to eject, so the text must not blame a program
    // that has the storage in use.
    controller.onEjectFailed(EPERM);
    settle();
    EXPECT_FALSE(music.errorText().contains("in use"));
    // The application is this application, as its other pages name it; Marlek Sports is the service.
    EXPECT_TRUE(music.errorText().startsWith("This computer does not let this application eject"))
        << music.errorText().toStdString();
    EXPECT_FALSE(music.errorText().contains("Marlek Sports")) << music.errorText().toStdString();
    picture("music-eject-denied");
}

// A playlists folder chosen on the music page while the disk of prefs.ini fills: the page says
// it was not saved, why and what saves it, names the folder still in force and scans nothing;
// the log has the Error and prefs.ini stays as it was. Once the disk has room the same choice is
// saved and scanned. On a small disk of its own.
TEST_F(MusicPageInEnglish, onASmallDiskThatFillsAFolderNotSavedIsToldAndTheFolderInForceShown)
{
    const QString small = qEnvironmentVariable("ORVANE_SMALL_DISK");
    if (small.isEmpty())
        GTEST_SKIP() << "needs a small disk of its own (the HearthMusicSmallDisk test)";
    ASSERT_TRUE(window);
    ASSERT_TRUE(loaded);
    TestSupport::TempDir inForce;
    TestSupport::TempDir chosen;
    QTemporaryDir data(small + "/music-XXXXXX");
    ASSERT_TRUE(data.isValid());
    const QString prefsPath = data.filePath("prefs.ini");
    // Only the folder in force is stored, so the file's bytes show directly whether the new choice
    // was written.
    const QByteArray before = "[App]\r\nPlaylistFolderRoot=" + inForce.path().toUtf8() + "\r\n";
    const auto readFile = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
        QFile prefs(prefsPath);
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly) && prefs.write(before) == before.size());
    }
    SystemConfig::SetTestPath(QString());
    SystemConfig::SetDesktopFolders(data.path(), data.path());
    ASSERT_TRUE(open());
    MusicController controller(QSharedPointer<MusicViewModel>(&music, [](MusicViewModel *) {}), nullptr);
    // Set up before the first choice, so the counts cover the refused one as well as the accepted
    // one.
    QSignalSpy scans(&controller, &MusicController::scanForPlaylists);
    const auto shown = [&](const char *name) {
        QQuickItem *text = item(name);
        return text && text->isVisible() ? text->property("text")
                                               .toString()
                                               .remove(QRegularExpression(QStringLiteral("[\\x{200b}\\x{2060}]")))
                                               .replace(QChar(0xa0), QLatin1Char(' '))
                                         : QString();
    };
    {
        TestSupport::LogCapture log;
        TestSupport::FullDisk full(data.path());
        // Makes sure the disk has really run full before the choice is made; a successful save
        // would otherwise look like a fault of the page.
        ASSERT_TRUE(full.holds());
        // As the folder dialog gives the page its choice.
        emit music.setPlaylistFolder(QUrl::fromLocalFile(chosen.path()));
        settle();
        EXPECT_EQ(shown("musicErrorTitle"), "Folder not saved");
        EXPECT_EQ(shown("musicErrorText").toStdString(),
            QStringLiteral("The disk that holds %1 is full; make room on it, then choose the folder again. "
                           "The page shows the playlists of %2, the folder in force.")
                .arg(data.path(), inForce.path())
                .toStdString());
        QQuickItem *text = item("musicErrorText");
        // The paths in this sentence can be long, so the laid-out text is checked to fit within
        // its item.
        EXPECT_LE(text->property("contentWidth").toReal(), text->width());
        EXPECT_EQ(scans.count(), 0) << "nothing new to scan";
        // The stored value is asked for as well as the file, so a folder kept in memory alone
        // would be noticed.
        EXPECT_EQ(SystemConfig::GetPlaylistFolderRoot(), inForce.path());
        EXPECT_EQ(readFile(prefsPath), before);
        EXPECT_EQ(log.linesOf("SystemConfig::SetPlaylistFolderRoot").filter(QRegularExpression("^Error\\|")),
            QStringList({ QStringLiteral("Error|Not stored: PlaylistFolderRoot => %1 (%2 could not be written: No space "
                                         "left on device)")
                              .arg(chosen.path(), prefsPath) }));
        ASSERT_TRUE(QmlTest::waitForNextFrame(window.get(), TestSupport::waitBound()));
        savePicture(QmlTest::grab(window.get()), "music-folder-not-saved");
        // Closing the banner accepts the message and keeps the old folder; it does not try to save
        // again.
        click(item("musicOkayedErrorButton"));
        settle();
        EXPECT_FALSE(item("musicErrorPanel")->isVisible());
    }
    // With room again, the same choice is saved and scanned.
    emit music.setPlaylistFolder(QUrl::fromLocalFile(chosen.path()));
    settle();
    EXPECT_FALSE(item("musicErrorPanel")->isVisible());
    // One scan in all: the refused choice added none, and the accepted one started a single scan.
    EXPECT_EQ(scans.count(), 1);
    EXPECT_EQ(SystemConfig::GetPlaylistFolderRoot(), chosen.path());
    // The window is dropped here because the controller and the folders it was shown with are
    // local to this test.
    window.reset();
    SystemConfig::SetDesktopFolders(QString(), QString());
}
