/*
 * Loads the application window from its QML resource and drives it as a user would, with mouse
 * clicks and key presses, then reads properties, signals and grabbed images to see what happened.
 * The fixture makes a new engine and window for each test and keeps pointers to the status page
 * and the stack view inside it. Tests change the page's properties, push small pages onto the
 * stack, and wait for conditions instead of fixed times. The fixture's destructor ends each test
 * by requiring that no QML warning was recorded.
 */
#include "BuildPaths.h"
#include "PostedEvents.h"
#include "QmlTestSupport.h"
#include "TestWait.h"

#include <QDir>
#include <QImage>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The window page as the watch window makes it, shown on the offscreen screen.
class WindowPage : public ::testing::Test
{
protected:
    WindowPage()
    {
        QmlTest::prepare();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:///qml/Orvane.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        // Fatal assertions cannot be used in a constructor, so a failed load is only recorded here
        // and `window` stays null. That is why the tests begin with ASSERT_TRUE(window).
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        page = QmlTest::find(window.get(), "Page");
        stack = QmlTest::find(window.get(), "stackView");
        EXPECT_TRUE(page && stack);
        // Before any event is delivered, so the first load is seen.
        progressViewLoaded = std::make_unique<QSignalSpy>(page, SIGNAL(progressViewLoaded()));
        EXPECT_TRUE(QmlTest::waitFor([this] { return window->isExposed(); }));
    }
    // The window goes first, while the engine and the warning guard are still alive, and then its
    // deferred deletes are delivered. Warnings raised by the teardown therefore still count in the
    // check that follows.
    ~WindowPage() override
    {
        window.reset();
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(warnings.messages(), QStringList());
    }

    // A missing item is reported by name but does not stop the test; the null pointer is handed
    // back to the caller.
    QObject *item(const char *name)
    {
        QObject *found = QmlTest::find(window.get(), name);
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Sends one press and release per byte, so the text has to be plain ASCII. The keys go to the
    // window, so the field that is to receive them must have the focus first.
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window.get(), *c);
    }

    int depth() const { return stack->property("depth").toInt(); }

    // Pushes a page made from `qml` (as the music page would be) and waits until it is current.
    QObject *pushPage(const QByteArray &qml)
    {
        QString error;
        QObject *pushed = QmlTest::createInQmlFolder(engine, qml, &error);
        EXPECT_TRUE(pushed) << error.toStdString();
        QVariant ignored;
        // The argument and the return value are both passed as QVariant, since invokeMethod finds
        // a method by its exact argument types.
        QMetaObject::invokeMethod(stack, "push", Q_RETURN_ARG(QVariant, ignored),
            Q_ARG(QVariant, QVariant::fromValue(pushed)));
        // The stack is busy while a page is still moving in; a click sent during that time could
        // miss its target. Tests keep the returned object in a unique_ptr and pop the page before
        // that pointer lets go.
        EXPECT_TRUE(QmlTest::waitFor([&] { return !stack->property("busy").toBool(); }));
        return pushed;
    }

    // The assertion leaves only this helper, so after a failed cast the calling test carries on
    // without a click.
    void click(QObject *target)
    {
        auto *button = qobject_cast<QQuickItem *>(target);
        ASSERT_TRUE(button);
        // The item's own centre is mapped to window coordinates: an unscaled item 40 by 20 placed
        // at (100, 50) is clicked at (120, 60). The click goes through the window, so an item
        // lying on top can take it.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Members are destroyed in reverse order, so the engine, declared first, outlives the guard
    // and the window made with it. The guard is also ready before the constructor body loads the
    // page, so warnings from loading are seen.
    QQmlEngine engine;
    QmlTest::WarningGuard warnings { engine };
    std::unique_ptr<QQuickWindow> window;
    // Both pointers refer to objects inside `window` and are not owned here; they dangle once the
    // window is reset.
    QObject *page = nullptr;
    QObject *stack = nullptr;
    // Held by pointer because a spy needs its object at construction, and the page is only found
    // in the constructor's body.
    std::unique_ptr<QSignalSpy> progressViewLoaded;
};

// Notes the page's stored text at the moment a signal arrives, which a signal spy cannot do
// because it keeps only the signal's arguments. The connections are direct, so the slot runs
// inside the emission.
class TextRecorder : public QObject
{
    Q_OBJECT

public:
    explicit TextRecorder(QObject *page)
        : m_page(page)
    { }

    QStringList seen;

public slots:
    void record() { seen.append(m_page->property("textInput").toString()); }

private:
    QObject *m_page;
};

// Each channel may differ by up to 7, so a wanted red of 8 accepts 1 to 15. Alpha is not compared.
bool nearColour(QRgb pixel, QColor wanted)
{
    return qAbs(qRed(pixel) - wanted.red()) < 8 && qAbs(qGreen(pixel) - wanted.green()) < 8
        && qAbs(qBlue(pixel) - wanted.blue()) < 8;
}

// A match adds 1 and a miss 0. An empty image gives 0, so a wait for a minimum count simply goes
// on.
int countColour(const QImage &image, QColor wanted)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            found += nearColour(image.pixel(x, y), wanted);
    }
    return found;
}

} // namespace

TEST_F(WindowPage, drawsTheProgressViewInTheColourOfItsClasses)
{
    ASSERT_TRUE(window);
    // The script further down runs inside this view, so the view has to be loaded first.
    ASSERT_TRUE(QmlTest::waitFor([&] { return !progressViewLoaded->isEmpty(); }));
    EXPECT_EQ(progressViewLoaded->count(), 1);

    page->setProperty("progress", 60);
    QObject *experimental = item("progressView")->property("experimental").value<QObject *>();
    ASSERT_TRUE(experimental);
    // As the watch window runs its scripts: through "experimental", without a callback.
    ASSERT_TRUE(QMetaObject::invokeMethod(experimental, "evaluateJavaScript",
        Q_ARG(QString, "setProgress(60, 'bluefill', 'bluestroke', 'bluelead', 'transfer', 'watch_device');"),
        Q_ARG(QJSValue, QJSValue())));

    const QColor blue(QStringLiteral("#08AAFF"));
    // Declared outside the wait so that the last grab, the one that met the condition, is also the
    // one checked and saved below.
    QImage image;
    EXPECT_TRUE(QmlTest::waitFor([&] {
        image = QmlTest::grab(window.get());
        // The view draws in its own time, hence repeated grabs. More than 500 matching pixels are
        // needed, under 0.1 percent of the 569,280 in a 960 by 593 image.
        return countColour(image, blue) > 500;
    }));
    EXPECT_EQ(image.size(), QSize(960, 593));
    EXPECT_EQ(countColour(image, QColor(QStringLiteral("#BDD731"))), 0);
    // If every pixel matched the top left one, the image would be a single flat colour.
    EXPECT_NE(countColour(image, QColor(image.pixel(0, 0))), image.width() * image.height());
    EXPECT_TRUE(image.save(QDir(QStringLiteral(TEST_OUTPUT_DIR)).filePath("window-page.png")));
}

TEST_F(WindowPage, isFixedInSizeAndNamedAfterTheServerEnvironment)
{
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(960, 593));
    // Equal minimum and maximum sizes leave no other size to resize to.
    EXPECT_EQ(window->minimumSize(), QSize(960, 593));
    EXPECT_EQ(window->maximumSize(), QSize(960, 593));
    EXPECT_TRUE(window->flags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    EXPECT_EQ(window->title(), "Marlek Strandel");
    window->setProperty("serverEnvironment", "Staging 2");
    EXPECT_EQ(window->title(), "Marlek Strandel (Staging 2)");
    // Going back to an empty environment must remove the brackets too, not leave "()" behind.
    window->setProperty("serverEnvironment", "");
    EXPECT_EQ(window->title(), "Marlek Strandel");
    EXPECT_FALSE(window->property("lightFontName").toString().isEmpty());
}

TEST_F(WindowPage, serverFlagPicksItsBadge)
{
    ASSERT_TRUE(window);
    QObject *badge = item("serverBadge");
    const struct
    {
        const char *flag;
        const char *source;
    } cases[] = {
        { "", "" },
        { "beta", "qrc:///resources/badge_beta.svg" },
        { "test", "qrc:///resources/badge_test.svg" },
        { "eval", "qrc:///resources/badge_eval.svg" },
        { "prod", "" },
    };
    // All cases run in the same window, so each one also checks the change from the case before:
    // "prod" has to clear the badge that "eval" set.
    for (const auto &c : cases) {
        window->setProperty("serverFlag", c.flag);
        EXPECT_EQ(badge->property("source").toUrl().toString(), c.source) << c.flag;
        // An empty expected source starts with its terminating zero, which makes the expected
        // visibility false.
        EXPECT_EQ(badge->property("visible").toBool(), *c.source != 0) << c.flag;
    }
}

TEST_F(WindowPage, ctrlWAsksToCloseTheWindow)
{
    ASSERT_TRUE(window);
    QSignalSpy close(window.get(), SIGNAL(closeWindow()));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), TestSupport::waitBound()));
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(close.count(), 1);
    // The same key without Ctrl must not add a second signal, so the count stays at 1.
    QTest::keyClick(window.get(), Qt::Key_W);
    EXPECT_EQ(close.count(), 1);
}

TEST_F(WindowPage, settingsAndMusicButtonsAreInertWhileASecondPageIsStacked)
{
    ASSERT_TRUE(window);
    page->setProperty("showSettingsButton", true);
    page->setProperty("showMusicButton", true);
    QSignalSpy music(window.get(), SIGNAL(showMusicPage()));
    QSignalSpy stacked(window.get(), SIGNAL(stackViewChanged()));

    // With one page on the stack the button works. This shows that the silence later on comes from
    // the stacked page and not from a dead button.
    click(item("musicButton"));
    EXPECT_EQ(music.count(), 1);

    std::unique_ptr<QObject> second(pushPage("import QtQuick 2.15\nItem { objectName: \"secondPage\" }\n"));
    ASSERT_EQ(depth(), 2);
    // Covered by the second page, they cannot be clicked; their handlers refuse as well.
    QMetaObject::invokeMethod(item("settingsButton"), "clicked");
    // Invoking the signal directly reaches the handlers even though the buttons are covered, which
    // a mouse click could not do.
    QMetaObject::invokeMethod(item("musicButton"), "clicked");
    // Anything the handlers had queued is delivered before the counts are read, so a late reaction
    // would not be missed.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(depth(), 2);
    EXPECT_EQ(music.count(), 1);
    EXPECT_EQ(stacked.count(), 0);
    QVariant ignored;
    // The page has to leave the stack before `second` deletes it at the end of the test.
    QMetaObject::invokeMethod(stack, "pop", Q_RETURN_ARG(QVariant, ignored), Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(QmlTest::waitFor([&] { return !stack->property("busy").toBool(); }));
}

TEST_F(WindowPage, statusPageStartsFromItsDefaults)
{
    ASSERT_TRUE(window);
    const struct
    {
        const char *property;
        QVariant value;
    } defaults[] = {
        { "message", "Nothing" },
        { "subMessage", "Still Nothing" },
        { "textInput", "" },
        { "illustrationUrl1", "qrc:///resources/blank.svg" },
        { "illustrationUrl2", "" },
        { "actionButtonTextId", "" },
        { "cancelButtonTextId", "" },
        { "footerButtonTextId", "" },
        { "additionalText", "" },
        { "showSettingsButton", false },
        { "showSettingsButtonMarker", false },
        { "showMusicButton", false },
        { "showEjectButton", false },
        { "showTextInput", false },
        { "showWelcomeText", false },
        { "showLogo", false },
        { "progress", -1 },
        { "watchMuid", "" },
        { "watchName", "" },
    };
    // Values are compared as text, so -1 matches "-1" and a URL can be compared with a string. The
    // validity check is needed because a property that does not exist also reads as "", which
    // would pass for an empty default.
    for (const auto &d : defaults) {
        const QVariant value = page->property(d.property);
        EXPECT_TRUE(value.isValid()) << d.property;
        EXPECT_EQ(value.toString(), d.value.toString()) << d.property;
    }
    EXPECT_EQ(window->property("serverFlag").toString(), "");
    EXPECT_FALSE(window->property("showSupportPopup").toBool());

    QObject *progressView = item("progressView");
    EXPECT_TRUE(progressView->property("visible").toBool());
    // Only the step to 0 hides the view here; -1, the default, shows it again.
    page->setProperty("progress", 0);
    EXPECT_FALSE(progressView->property("visible").toBool());
    page->setProperty("progress", -1);
    EXPECT_TRUE(progressView->property("visible").toBool());

    // Buttons show by their ids; the page translates the ids itself.
    for (const char *name : { "actionButton", "cancelButton", "footerButton", "additionalText" })
        EXPECT_FALSE(item(name)->property("visible").toBool()) << name;
    page->setProperty("actionButtonTextId", "ORVANE_WATCHWINDOW_OK_BUTTON");
    page->setProperty("additionalText", "More");
    EXPECT_TRUE(item("actionButton")->property("visible").toBool());
    EXPECT_EQ(item("actionButton")->property("textId").toString(), "ORVANE_WATCHWINDOW_OK_BUTTON");
    EXPECT_TRUE(item("additionalText")->property("visible").toBool());
    EXPECT_EQ(item("title")->property("text").toString(), "Nothing");
}

TEST_F(WindowPage, anEditedFieldSaysSoTwiceWithTheNewTextAlreadyStored)
{
    ASSERT_TRUE(window);
    page->setProperty("showTextInput", true);
    QObject *field = item("textInput");
    // What a listener connected after the page (the watch window) reads on each signal.
    TextRecorder recorder(page);
    QObject::connect(field, SIGNAL(editingFinished()), &recorder, SLOT(record()));

    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), TestSupport::waitBound()));
    // Typed keys go to the item with active focus, so without this the text would not reach the
    // field.
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    type("https://config.example/x");
    QTest::keyClick(window.get(), Qt::Key_Return);
    // One Return on changed text gives two signals, and both must already find the complete new
    // text in the page.
    EXPECT_EQ(recorder.seen, QStringList({ "https://config.example/x", "https://config.example/x" }));

    // Finished again without a change: once.
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Two records from the first Return and one from the second make 3.
    EXPECT_EQ(recorder.seen.size(), 3);

    // The action button stores the text before its click goes out.
    page->setProperty("actionButtonTextId", "ORVANE_WATCHWINDOW_OK_BUTTON");
    // The field still has the focus with the cursor at its end, so this is appended to the earlier
    // address.
    type("/y");
    QObject::connect(item("actionButton"), SIGNAL(clicked()), &recorder, SLOT(record()));
    click(item("actionButton"));
    // Skips the three earlier records. Field and button are both connected to the recorder by now,
    // and whichever signal made the two new records, each must hold the extended text.
    EXPECT_EQ(recorder.seen.mid(3), QStringList({ "https://config.example/x/y", "https://config.example/x/y" }));
}

TEST_F(WindowPage, musicButtonsShowOnlyOverTheMusicPage)
{
    ASSERT_TRUE(window);
    QObject *refresh = item("refreshButton");
    QObject *eject = item("windowEjectButton");
    EXPECT_FALSE(refresh->property("visible").toBool());
    EXPECT_FALSE(eject->property("visible").toBool());

    // A page with just what the buttons use: the name, the flag that allows a scan, and a function
    // that counts its calls.
    std::unique_ptr<QObject> music(pushPage("import QtQuick 2.15\n"
                                            "Item {\n"
                                            "  objectName: \"musicPage\"\n"
                                            "  property QtObject musicModel: QtObject {\n"
                                            "    property bool scanForPlaylistsEnabled: true\n"
                                            "    property int scans: 0\n"
                                            "    function scanForPlaylists() { scans += 1 }\n"
                                            "  }\n"
                                            "}\n"));
    ASSERT_TRUE(music);
    QObject *model = music->property("musicModel").value<QObject *>();
    EXPECT_TRUE(refresh->property("visible").toBool());
    EXPECT_DOUBLE_EQ(refresh->property("opacity").toDouble(), 1.0);
    // The refresh button's opacity is read at once, while this one is given time to arrive at full
    // opacity.
    EXPECT_TRUE(QmlTest::waitFor([&] { return eject->property("opacity").toDouble() == 1.0; }));

    QSignalSpy ejected(window.get(), SIGNAL(ejectStorage()));
    click(refresh);
    EXPECT_EQ(model->property("scans").toInt(), 1);
    click(eject);
    EXPECT_EQ(ejected.count(), 1);

    // While the model scans, the button is disabled, dimmed and turning.
    model->setProperty("scanForPlaylistsEnabled", false);
    EXPECT_FALSE(refresh->property("enabled").toBool());
    EXPECT_DOUBLE_EQ(refresh->property("opacity").toDouble(), 0.7);
    EXPECT_TRUE(QmlTest::waitFor([&] { return refresh->property("rotation").toDouble() < 359.0; }));
    // A click on the disabled button must not start another scan, so the counter stays at 1.
    click(refresh);
    EXPECT_EQ(model->property("scans").toInt(), 1);
    model->setProperty("scanForPlaylistsEnabled", true);

    QVariant ignored;
    // Popped before `music`, which also holds the model, is deleted at the end of the test.
    QMetaObject::invokeMethod(stack, "pop", Q_RETURN_ARG(QVariant, ignored), Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(QmlTest::waitFor([&] { return !stack->property("busy").toBool(); }));
    EXPECT_FALSE(refresh->property("visible").toBool());
}

TEST_F(WindowPage, helpPanelOpensFromItsButtonAndClosesOnAClickElsewhere)
{
    ASSERT_TRUE(window);
    QObject *links = item("supportLinks");
    // 48 apart with every address; closer while the sentence over them says why they are inert.
    EXPECT_EQ(links->property("itemSpacing").toInt(), 24);
    QVariantMap addresses;
    for (const char *key : { "MANUAL", "FORUM", "FAQ", "VIDEO", "CONTACT" })
        addresses.insert(QString::fromLatin1(key), QStringLiteral("https://help.example/") + key);
    links->setProperty("supportLinks", addresses);
    EXPECT_EQ(links->property("itemSpacing").toInt(), 48);
    click(item("supportButton"));
    EXPECT_TRUE(window->property("showSupportPopup").toBool());
    // A point away from the support button and outside the panel, so the click counts as one
    // elsewhere.
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    EXPECT_FALSE(window->property("showSupportPopup").toBool());
    click(item("supportButton"));
    EXPECT_TRUE(window->property("showSupportPopup").toBool());
    // The button also closes the panel it opened, without a click elsewhere.
    click(item("supportButton"));
    EXPECT_FALSE(window->property("showSupportPopup").toBool());
}

#include "WindowPageTest.moc"
