/*
 * Loads the QML components of the pages into a shown window and checks what a user sees and
 * touches: sizes, colours, texts, pointer behaviour and painted pixels. A test hands show() a QML
 * snippet and gets back the item named "subject"; child() finds the parts inside it by object
 * name, and hover() or a click plays the user. There is one window per fixture, so a second show()
 * would replace the first one's items. The destructor compares the collected engine warnings with
 * an empty list, so a QML warning fails a test whose own checks passed. The text layout test shows
 * no window and calls script functions through a small QML object.
 */
#include "LogCapture.h"
#include "OpenedUrls.h"
#include "PostedEvents.h"
#include "QmlTestSupport.h"

#include <QGuiApplication>
#include <QHash>
#include <QtMath>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

namespace {

// One component of the pages, in a shown window of its own.
class Components : public ::testing::Test
{
protected:
    Components() { QmlTest::prepare(); }
    ~Components() override
    {
        // The window goes first and posted events are delivered, so that warnings raised while the
        // items are torn down are in the list before it is compared.
        window.reset();
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(warnings.messages(), QStringList());
    }

    // `content` goes into the window; the item named "subject" is returned.
    QQuickItem *show(const QByteArray &content)
    {
        QString error;
        // The cast gives null when the QML did not load or its root is no window. The text in
        // `error` is then printed, and the caller, who gets null, stops at its own ASSERT.
        window.reset(qobject_cast<QQuickWindow *>(QmlTest::createInQmlFolder(engine,
            "import QtQuick 2.15\nimport QtQuick.Window 2.15\nimport QtQuick.Layouts 1.15\n"
            "Window { width: 600; height: 400; visible: true\n"
                + content + "\n}\n",
            &error)));
        EXPECT_TRUE(window) << error.toStdString();
        if (!window)
            return nullptr;
        // Grabs, hovering and clicks need a window that is on screen, so the wait stands here once
        // for the tests that use show().
        EXPECT_TRUE(QmlTest::waitFor([this] { return window->isExposed(); }));
        // The subject may lie at any depth of the content: the support links are wrapped in an
        // Item that gives them a parent of known width.
        auto *subject = qobject_cast<QQuickItem *>(QmlTest::find(window.get(), "subject"));
        EXPECT_TRUE(subject);
        return subject;
    }

    QQuickItem *child(QObject *parent, const char *name)
    {
        auto *found = qobject_cast<QQuickItem *>(QmlTest::find(parent, name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    void hover(QQuickItem *item)
    {
        // Scene coordinates are those of the window's content, so the centre of a nested item can
        // go to mouseMove once it is mapped and rounded.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseMove(window.get(), centre.toPoint());
    }

    QQmlEngine engine;
    QmlTest::WarningGuard warnings { engine };
    // Declared after the engine and so destroyed before it: QML objects must not outlive the
    // engine that made them.
    std::unique_ptr<QQuickWindow> window;
};

} // namespace

TEST_F(Components, aMissingSupportLinkIsInertWhileTheOthersOpen)
{
    OpenedUrls opened;
    // The map has no FORUM entry. That link is still created, with an empty address, and is the
    // inert one the test compares with MANUAL.
    QQuickItem *links = show("Item { width: 400; height: 600\n"
                             "  SupportLinks { objectName: \"subject\"\n"
                             "    supportLinks: { \"MANUAL\": \"https://help.example/manual\",\n"
                             "                    \"FAQ\": \"https://help.example/faq\",\n"
                             "                    \"VIDEO\": \"https://help.example/video\",\n"
                             "                    \"CONTACT\": \"https://help.example/contact\" }\n"
                             "  }\n"
                             "}\n");
    ASSERT_TRUE(links);
    EXPECT_EQ(links->property("itemSpacing").toInt(), 24);
    EXPECT_EQ(links->width(), 380);

    QQuickItem *forum = child(links, "linkFORUM");
    QQuickItem *manual = child(links, "linkMANUAL");
    ASSERT_TRUE(forum && manual);
    EXPECT_EQ(forum->property("linkUrl").toString(), "");
    QQuickItem *forumArea = child(forum, "linkMouseArea");
    QQuickItem *manualArea = child(manual, "linkMouseArea");
    // A mouse area's own "enabled", not the item's.
    EXPECT_FALSE(forumArea->property("enabled").toBool());
    EXPECT_EQ(forumArea->property("cursorShape").toInt(), int(Qt::ArrowCursor));
    EXPECT_TRUE(manualArea->property("enabled").toBool());
    EXPECT_EQ(manualArea->property("cursorShape").toInt(), int(Qt::PointingHandCursor));

    // The inert link is pale, and the pointer over it changes nothing.
    const qreal pale = forum->opacity();
    EXPECT_LT(pale, 0.5);
    EXPECT_DOUBLE_EQ(manual->opacity(), 1.0);
    hover(forum);
    EXPECT_FALSE(forum->property("hovered").toBool());
    EXPECT_DOUBLE_EQ(forum->opacity(), pale);
    // Under the pointer a link is not drawn pale, the look the sentence gives an inert one: its
    // title is underlined.
    QQuickItem *title = child(manual, "linkTitle");
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->property("font").value<QFont>().underline());
    hover(manual);
    EXPECT_TRUE(manual->property("hovered").toBool());
    EXPECT_DOUBLE_EQ(manual->opacity(), 1.0);
    EXPECT_TRUE(title->property("font").value<QFont>().underline());

    // Both links get a real click at their centre. The list below holds one address, so the click
    // on the inert link opened nothing, not even an empty address.
    for (QQuickItem *link : { forum, manual }) {
        const QPointF centre = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    EXPECT_EQ(opened.urls, QList<QUrl>({ QUrl("https://help.example/manual") }));

    // Links are a column, itemSpacing apart, under the sentence that says why one is pale.
    QQuickItem *note = child(links, "supportLinksNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(manual->y(), note->height() + 24);
    // The inert link keeps its place between MANUAL and FAQ. With a note 40 high and links 20
    // high, MANUAL would be at 40 + 24 = 64 and FAQ at 64 + 20 + 24 + 20 + 24 = 152.
    EXPECT_EQ(child(links, "linkFAQ")->y(), manual->y() + manual->height() + 24 + forum->height() + 24);
}

// A link the user clicks goes to the desktop as the program's own opens do: one the desktop
// refuses is in the log, as a warning, whichever asked.
TEST_F(Components, aLinkTheDesktopRefusesIsLoggedAsAWarning)
{
    TestSupport::LogCapture log;
    // The address opens an IPv6 bracket and does not close it, which makes it an invalid URL. The
    // open therefore fails on any desktop, and no browser starts during the test.
    QQuickItem *links = show("Item { width: 400; height: 600\n"
                             "  SupportLinks { objectName: \"subject\"\n"
                             "    supportLinks: { \"CONTACT\": \"http://[::1\" }\n"
                             "  }\n"
                             "}\n");
    ASSERT_TRUE(links);
    QQuickItem *contact = child(links, "linkCONTACT");
    ASSERT_TRUE(contact);
    const QPointF centre = contact->mapToScene(QPointF(contact->width() / 2, contact->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    const QStringList lines = log.linesOf("OpenUrl::Open");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Warning|Failed to open: ")) << lines[0].toStdString();
}

TEST_F(Components, buttonShowsTheTranslationOfItsIdOverItsText)
{
    // Installed before the column is created, because the ids are looked up while its bindings are
    // first evaluated. The checks read the translated label after the translator has been taken
    // off again.
    QmlTest::IdTranslator translator({ { "ORVANE_SAMPLE_BUTTON", "Translated label" } });
    QCoreApplication::installTranslator(&translator);
    QQuickItem *column = show("Column { objectName: \"subject\"\n"
                              "  MarlekButton { objectName: \"both\"; textId: \"ORVANE_SAMPLE_BUTTON\"; text: \"Plain\" }\n"
                              "  MarlekButton { objectName: \"plain\"; text: \"Plain\" }\n"
                              "  MarlekButton { objectName: \"neither\" }\n"
                              "}\n");
    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(column);
    QQuickItem *both = child(child(column, "both"), "buttonText");
    EXPECT_EQ(both->property("text").toString(), "Translated label");
    EXPECT_TRUE(both->isVisible());
    EXPECT_EQ(child(child(column, "plain"), "buttonText")->property("text").toString(), "Plain");
    // With neither an id nor a text the label is hidden, but the button keeps its height of 40 and
    // does not collapse around an empty label.
    EXPECT_FALSE(child(child(column, "neither"), "buttonText")->isVisible());
    EXPECT_EQ(child(column, "neither")->height(), 40);
}

TEST_F(Components, buttonColoursFollowItsState)
{
    QQuickItem *column = show("Column { objectName: \"subject\"\n"
                              "  MarlekButton { objectName: \"disabledPrimary\"; text: \"Go\"; isPrimary: true; enabled: false }\n"
                              "  MarlekButton { objectName: \"primary\"; text: \"Go\"; isPrimary: true }\n"
                              "  MarlekButton { objectName: \"plain\"; text: \"Go\"; hasMarker: true }\n"
                              "  MarlekButton { objectName: \"borderless\"; text: \"Go\"; hasBorder: false }\n"
                              "}\n");
    ASSERT_TRUE(column);
    // Each row names a button and the look it must have at rest. Being disabled wins over being
    // primary: the first row has the white ground and grey border of a plain button, with a grey
    // text as well. An enabled primary button keeps a border one wide but transparent, while a
    // button without a border has width 0 and still carries the border colour.
    const struct
    {
        const char *button;
        const char *background;
        const char *border;
        int borderWidth;
        const char *text;
    } cases[] = {
        { "disabledPrimary", "white", "#C0C0C0", 1, "#C0C0C0" },
        { "primary", "#BDD731", "#00000000", 1, "#444" },
        { "plain", "white", "#C0C0C0", 1, "#444" },
        { "borderless", "white", "#C0C0C0", 0, "#444" },
    };
    for (const auto &c : cases) {
        QQuickItem *button = child(column, c.button);
        QQuickItem *background = child(button, "buttonBackground");
        QQuickItem *text = child(button, "buttonText");
        // The button's property is compared as a string, letter for letter, so "white" must not
        // turn into "#ffffff". The drawn parts are compared as colours, where "#444" and "#444444"
        // are the same.
        EXPECT_EQ(button->property("backgroundColor").toString(), c.background) << c.button;
        EXPECT_EQ(background->property("color").value<QColor>(), QColor(c.background)) << c.button;
        EXPECT_EQ(QQmlProperty(background, "border.color").read().value<QColor>(), QColor(c.border)) << c.button;
        EXPECT_EQ(QQmlProperty(background, "border.width").read().toInt(), c.borderWidth) << c.button;
        EXPECT_DOUBLE_EQ(background->property("radius").toDouble(), 20.0) << c.button;
        EXPECT_EQ(text->property("color").value<QColor>(), QColor(c.text)) << c.button;
    }
    EXPECT_TRUE(child(child(column, "plain"), "buttonMarker")->isVisible());
    EXPECT_FALSE(child(child(column, "primary"), "buttonMarker")->isVisible());

    // Hovered, a primary button darkens and a plain one greys.
    hover(child(column, "primary"));
    // The pointer goes straight from the primary button to the plain one, and each colour is read
    // right after its own move, while the pointer is still over that button.
    EXPECT_EQ(child(column, "primary")->property("backgroundColor").toString(), "#9CB223");
    hover(child(column, "plain"));
    EXPECT_EQ(child(column, "plain")->property("backgroundColor").toString(), "#f2f2f2");
}

TEST_F(Components, buttonWidthsFollowTheirText)
{
    QQuickItem *column = show("Column { objectName: \"subject\"\n"
                              "  SmallButton { objectName: \"small\"; miniumButtonWidth: 0; text: \"Refresh all playlists\" }\n"
                              "  RegularButton { objectName: \"short\"; text: \"OK\" }\n"
                              "  RegularButton { objectName: \"long\"; text: \"Update the firmware of the watch now\" }\n"
                              "  IconButton { objectName: \"icon\"; iconSource: \"qrc:///resources/bt_settings.svg\" }\n"
                              "}\n");
    ASSERT_TRUE(column);
    QQuickItem *small = child(column, "small");
    // A minimum of 0 lifts the lower limit, so the width is the text plus 36 however short the
    // text is: a label 90 wide gives 126.
    EXPECT_EQ(small->width(), child(small, "buttonText")->implicitWidth() + 36);
    EXPECT_EQ(small->height(), 32);
    EXPECT_EQ(small->property("fontSize").toInt(), 11);
    // A regular button is as wide as its text plus 36 but at least 100. A label 20 wide would give
    // 56 and is held at 100; the long label below gets past the limit and sets the width itself.
    EXPECT_EQ(child(column, "short")->width(), 100);
    QQuickItem *longer = child(column, "long");
    EXPECT_EQ(longer->width(), child(longer, "buttonText")->implicitWidth() + 36);
    QQuickItem *icon = child(column, "icon");
    EXPECT_EQ(icon->size(), QSizeF(40, 40));
    EXPECT_TRUE(child(icon, "buttonIcon")->isVisible());
    EXPECT_EQ(child(icon, "buttonIcon")->size(), QSizeF(16, 16));
}

TEST_F(Components, textShowsItsIdsTranslationOrItsOwnText)
{
    QmlTest::IdTranslator translator({ { "ORVANE_SAMPLE_TEXT", "Übersetzt" } });
    QCoreApplication::installTranslator(&translator);
    QQuickItem *column = show("Column { objectName: \"subject\"\n"
                              "  MKText { objectName: \"byId\"; textId: \"ORVANE_SAMPLE_TEXT\"; text: \"ignored\" }\n"
                              "  MKText { objectName: \"plain\"; text: \"as set\" }\n"
                              "}\n");
    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(column);
    QQuickItem *byId = child(column, "byId");
    // While the id is set, the text property reads as the translation and the text given in the
    // QML is held back. The last step shows it was kept: clearing the id brings it out again.
    EXPECT_EQ(byId->property("text").toString(), "Übersetzt");
    EXPECT_EQ(byId->property("color").value<QColor>(), QColor("#444"));
    EXPECT_EQ(child(column, "plain")->property("text").toString(), "as set");
    // Without its id the text is the plain one again.
    byId->setProperty("textId", "");
    EXPECT_EQ(byId->property("text").toString(), "ignored");
}

TEST_F(Components, svgImageTakesItsNaturalSize)
{
    QQuickItem *image = show("SVGImage { objectName: \"subject\"; source: \"qrc:///resources/ic_on_watch.svg\" }");
    ASSERT_TRUE(image);
    const double ratio = window->screen()->devicePixelRatio();
    EXPECT_EQ(image->size(), QSizeF(48, 48));
    // The item's size is in logical units and stays 48, while the image is rendered in device
    // pixels. At a ratio of 1.5 the source size is 72 by 72, which keeps the drawing sharp.
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(48 * ratio, 48 * ratio));
}

// Runs only under QT_SCALE_FACTOR=2 (the test HearthTestsHighDensity).
TEST_F(Components, HighDensitySvgImageRendersAtTheScreensRatio)
{
    // Qt reads the factor when the application starts, so the test cannot set it for itself and is
    // skipped in a run without it.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != QLatin1String("2"))
        GTEST_SKIP() << "runs as HearthTestsHighDensity";
    QQuickItem *column = show("ColumnLayout { objectName: \"subject\"; spacing: 0\n"
                              "  SVGImage { objectName: \"image\"; source: \"qrc:///resources/ic_on_watch.svg\" }\n"
                              "  Item { objectName: \"below\"; width: 10; height: 10 }\n"
                              "}\n");
    ASSERT_TRUE(column);
    // Fatal, because the 96 expected below is 48 times this ratio and means nothing on a screen
    // with another one.
    ASSERT_DOUBLE_EQ(window->screen()->devicePixelRatio(), 2.0);
    QQuickItem *image = child(column, "image");
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(96, 96));
    EXPECT_EQ(image->size(), QSizeF(48, 48));
    // The layout must place the next item by the logical height of 48. If it took the 96 pixels of
    // the source size, the item below would stand at 96.
    EXPECT_EQ(child(column, "below")->y(), 48);
}

TEST_F(Components, columnWithMarginsPlacesItsChildrenInside)
{
    QQuickItem *layout = show("ColumnLayoutWithMargins { objectName: \"subject\"; width: 300\n"
                              "  horizontalMargin: 12; verticalMargin: 7; columnSpacing: 5\n"
                              "  Item { objectName: \"first\"; Layout.preferredHeight: 20; Layout.preferredWidth: 30 }\n"
                              "  Item { objectName: \"second\"; Layout.preferredHeight: 20; Layout.preferredWidth: 30 }\n"
                              "}\n");
    ASSERT_TRUE(layout);
    QQuickItem *first = child(layout, "first");
    QQuickItem *second = child(layout, "second");
    // Mapped to the outer item, so the check holds however deep the layout nests its children. The
    // second child starts at 7 + 20 + 5 = 32, and the whole is 7 + 20 + 5 + 20 + 7 = 59 high: the
    // spacing counts between the children, the margin at both ends.
    EXPECT_EQ(first->mapToItem(layout, QPointF(0, 0)), QPointF(12, 7));
    EXPECT_EQ(second->mapToItem(layout, QPointF(0, 0)), QPointF(12, 7 + 20 + 5));
    EXPECT_EQ(layout->implicitHeight(), 7 + 20 + 5 + 20 + 7);
}

TEST_F(Components, progressRingDrawsItsArcFromTheTop)
{
    QQuickItem *ring = show("CircularProgressBar { objectName: \"subject\"; width: 100; height: 100\n"
                            "  value: 25; trackColour: \"#0000ff\"; progressColour: \"#00ff00\"; leadColour: \"#ff0000\" }");
    ASSERT_TRUE(ring);
    QImage image;
    // The strongest of the three channels at a point of the ring (radius 46 about 50, 50).
    auto channelAt = [&](double degrees) {
        // Degrees run clockwise from the top. The cosine and sine start at the right, and y grows
        // downwards, so taking off 90 is all the conversion needs: 0 degrees reads the pixel at
        // 50, 4 and 90 degrees the one at 96, 50. This relies on the ring lying at the window's
        // origin.
        const double angle = qDegreesToRadians(degrees - 90);
        const QColor colour = image.pixelColor(int(50 + 46 * std::cos(angle)), int(50 + 46 * std::sin(angle)));
        // One channel must be strong and the other two weak. A blended edge pixel or the white
        // ground around the ring, strong in all three, falls through to '?' and matches none of
        // the expected letters.
        if (colour.red() > 200 && colour.green() < 100 && colour.blue() < 100)
            return 'r';
        if (colour.green() > 200 && colour.red() < 100 && colour.blue() < 100)
            return 'g';
        if (colour.blue() > 200 && colour.red() < 100 && colour.green() < 100)
            return 'b';
        return '?';
    };
    // A quarter: the arc from the top clockwise, the lead dot at its end, the track elsewhere.
    EXPECT_TRUE(QmlTest::waitFor([&] {
        // The ring may be painted some frames after the window is exposed, so a new image is
        // grabbed until the middle of the arc is green. The checks after the wait read that same
        // last image.
        image = QmlTest::grab(window.get());
        return channelAt(45) == 'g';
    }));
    // A value of 25 is a quarter of 360 degrees, so the arc ends at 90 and the lead dot sits
    // there.
    EXPECT_EQ(channelAt(90), 'r');
    EXPECT_EQ(channelAt(180), 'b');
    EXPECT_EQ(channelAt(270), 'b');

    ring->setProperty("value", 75);
    EXPECT_TRUE(QmlTest::waitFor([&] {
        image = QmlTest::grab(window.get());
        // At 180 degrees the ring was blue for the value 25, so green there tells that the new
        // value has been painted. The arc now ends at 270, where the dot is, and 315 is still
        // track.
        return channelAt(180) == 'g';
    }));
    EXPECT_EQ(channelAt(270), 'r');
    EXPECT_EQ(channelAt(315), 'b');
}


// The pages' sentence layout, its words unchanged: a folder path breaks only after a "/" (a
// zero-width space there; a word joiner after a hyphen, a no-break space for a space inside a
// name), whatever spaces the folders of a path the text marks hold; a number stays with the
// words around it; the last two words stay together. Tags and their addresses stay as they are,
// and a text with tags writes its no-break spaces as the entity its styled text keeps.
TEST_F(Components, theTextLayoutKeepsTogetherWhatReadsTogether)
{
    QString error;
    // The object exists to make the script's functions callable from C++. Its cutAtStart hands the
    // script a test of whether a text fits, here by counting characters, so the result does not
    // depend on a font.
    std::unique_ptr<QObject> layout(QmlTest::createInQmlFolder(engine,
        "import QtQml 2.15\nimport \"TextLayout.js\" as TextLayout\n"
        "QtObject { function laidOut(text) { return TextLayout.laidOut(text) }\n"
        "  function cutAtStart(text, room) {\n"
        "    return TextLayout.cutAtStart(text, function (shown) { return shown.length <= room; }) } }\n",
        &error));
    ASSERT_TRUE(layout) << error.toStdString();
    const auto laidOut = [&](const QString &text) {
        QVariant result;
        // A function written in QML is reached through the meta object with QVariant for its
        // arguments and its result. A failed call is reported here and gives an empty string.
        EXPECT_TRUE(QMetaObject::invokeMethod(
            layout.get(), "laidOut", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, text)));
        return result.toString();
    };
    // In the tables: "|" for a zero-width space, "~" for a no-break space, "^" for a word joiner,
    // "[" and "]" for the marks around a path.
    const auto read = [](const char *text) {
        // The characters in question are invisible or look like a plain space, so the tables write
        // visible ones for them. The replacement hits each occurrence, so a case cannot use one of
        // these five signs for itself.
        return QString::fromUtf8(text)
            .replace('|', QChar(0x200b))
            .replace('~', QChar(0xa0))
            .replace('^', QChar(0x2060))
            .replace('[', QChar(0x2068))
            .replace(']', QChar(0x2069));
    };
    // The marks around a path appear in the input and not in the expected output: the layout uses
    // them to find where a path with spaces ends, then drops them. Marks around a text without a
    // slash, such as a watch's name, are dropped too and its inner space is left breakable.
    const struct
    {
        const char *name;
        const char *text;
        // Rules can meet in one place. In "Marlek~Sports~allows." the first join keeps the folder
        // name whole and the second binds the last two words. In the crash offer the 5 is joined
        // to both neighbours, even to a tag that follows it, while the 5 inside the address is
        // untouched. A number that opens the text has a word on one side and gets one join.
        const char *laidOut;
    } cases[] = {
        { "a path without spaces", "the folder /home/ann/club-runs/2026 cannot be written to.",
            "the folder /|home/|ann/|club-^runs/|2026 cannot be written~to." },
        { "a marked path with spaces in its folder names",
            "the disk that holds [/home/ann/Marlek Sports/Run Watch/2016-03-01] is full.",
            "the disk that holds /|home/|ann/|Marlek~Sports/|Run~Watch/|2016-^03-^01 is~full." },
        { "a marked path that ends on a name with a space",
            "their file names are longer than the disk that holds [/home/ann/Marlek Sports] allows.",
            "their file names are longer than the disk that holds /|home/|ann/|Marlek~Sports~allows." },
        { "two marked paths in one text",
            "[/home/ann/Marlek Sports] is full; [/media/Pier Loop/x] too.",
            "/|home/|ann/|Marlek~Sports is full; /|media/|Pier~Loop/|x~too." },
        { "a marked text that is no path", "the name [Run Watch] is taken.", "the name Run Watch is~taken." },
        { "the music page's folder",
            "No playlists were found in [/home/ann/Summer Running/Playlists for the Long Distance Season/Early Morning "
            "Trail Runs and Recovery Walks/My Music Folder] or on your watch.",
            "No playlists were found in /|home/|ann/|Summer~Running/|Playlists~for~the~Long~Distance~Season/|Early~"
            "Morning~Trail~Runs~and~Recovery~Walks/|My~Music~Folder or on your~watch." },
        { "the terms sentence",
            "Please read and accept the <a href='https://www.marlek.com/legal/terms'>terms and conditions</a> to use "
            "this application.",
            "Please read and accept the <a href='https://www.marlek.com/legal/terms'>terms and conditions</a> to use "
            "this&nbsp;application." },
        { "the crash offer",
            "This application closed unexpectedly in earlier runs, and 5 reports of those crashes are kept on this "
            "computer. Send the 5 <a href='file:///tmp/crash 5'>crash reports</a> to help us fix it?",
            "This application closed unexpectedly in earlier runs, and&nbsp;5&nbsp;reports of those crashes are kept on "
            "this computer. Send the&nbsp;5&nbsp;<a href='file:///tmp/crash 5'>crash reports</a> to help us "
            "fix&nbsp;it?" },
        { "a count that starts the text", "1 activity waiting to upload to Marlek Sports",
            "1~activity waiting to upload to Marlek~Sports" },
        { "a time is no count", "Tried again at 10:23:00. It could not be sent.",
            "Tried again at 10:23:00. It could not be~sent." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as UTF-8 strings, so that a failure prints text.
        EXPECT_EQ(laidOut(read(c.text)).toStdString(), read(c.laidOut).toStdString());
    }

    // The Settings folder field's path where it does not fit (here: a room of characters), its
    // start cut and marked as the rename field marks a name that goes on.
    const auto cutAtStart = [&](const QString &text, int room) {
        QVariant result;
        EXPECT_TRUE(QMetaObject::invokeMethod(layout.get(), "cutAtStart", Q_RETURN_ARG(QVariant, result),
            Q_ARG(QVariant, text), Q_ARG(QVariant, room)));
        return result.toString();
    };
    // The room includes the ellipsis. The first path is exactly 15 long and is shown whole. In the
    // second, the last two folders take 31 characters and 32 with the ellipsis; one more folder
    // would add 29 and exceed 40. In the third not even the last name fits, so it is cut inside:
    // 11 characters and the ellipsis fill the 12.
    const struct
    {
        const char *name;
        const char *path;
        int room;
        const char *shown;
    } cuts[] = {
        { "a path that fits", "/home/ann/Music", 15, "/home/ann/Music" },
        { "cut at the first folder whose end fits",
            "/home/ann/Summer Running/Early Morning Trail Runs and/Recovery Walks/My Music Folder", 40,
            "\u2026/Recovery Walks/My Music Folder" },
        { "a last name longer than the room", "/home/ann/AVeryLongFolderNameThatGoesOnAndOn", 12, "\u2026GoesOnAndOn" },
    };
    for (const auto &c : cuts) {
        SCOPED_TRACE(c.name);
        const QString shown = cutAtStart(QString::fromUtf8(c.path), c.room);
        EXPECT_EQ(shown.toStdString(), c.shown);
        // Measured on the QString, where the ellipsis counts as one character; in the UTF-8 string
        // compared above it takes three bytes.
        EXPECT_LE(shown.size(), c.room);
    }
}
