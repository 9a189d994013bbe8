/*
 * Checks the attached QML object that measures text and reports a pixel ratio, and the item that
 * moves its window with the mouse. The first fixture builds items from short QML texts, and
 * extensionsOf() fetches their attached object as a page would. Expected widths are measured with
 * the same fonts at run time, so they hold for whichever font the platform supplies. The drag
 * fixture builds on the first, shows a real window and sends it hand-made mouse events, comparing
 * the window's position with where it started.
 */
#include "OrvQMLExtensions.h"
#include "QmlTestSupport.h"
#include "TestWait.h"
#include "WindowDragArea.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Creates the attached object on the first call and returns that same one afterwards, which is why
// a font change made in between can be tested.
OrvQMLExtensionsAttachedType *extensionsOf(QObject *object)
{
    return qobject_cast<OrvQMLExtensionsAttachedType *>(qmlAttachedPropertiesObject<OrvQMLExtensions>(object, true));
}

class QmlExtensions : public ::testing::Test
{
protected:
    // Has to run before the first component or window: it registers the QML types and may choose
    // the scene graph backend.
    QmlExtensions() { QmlTest::prepare(); }

    // The caller owns the result. A failed build records the component's errors and returns null,
    // so callers assert before using it.
    std::unique_ptr<QObject> create(const QByteArray &qml)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\nimport Orvane 1.0\n" + qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    // A fixture member, so it outlives the objects a test holds in local variables.
    QQmlEngine engine;
};

QFont measuringFont()
{
    QFont font;
    font.setPixelSize(20);
    return font;
}

} // namespace

TEST_F(QmlExtensions, lineCountOfWrappedText)
{
    auto text = create("Text { font.pixelSize: 20 }");
    ASSERT_TRUE(text);
    OrvQMLExtensionsAttachedType *extensions = extensionsOf(text.get());
    ASSERT_TRUE(extensions);

    const QFontMetricsF metrics(text->property("font").value<QFont>());
    const QString words = QStringLiteral("wrapping three words");
    // Room for the widest word but never for two: one word a line.
    const qreal lineWidth = metrics.horizontalAdvance(QStringLiteral("wrapping")) + 4;
    // Guards the three-line case: if these two words fitted together, the text would take only two
    // lines.
    ASSERT_GT(metrics.horizontalAdvance(QStringLiteral("three words")), lineWidth);
    const QString unbreakable = QStringLiteral("Supercalifragilisticexpialidocious");
    // The word offers no place to break and is twice as wide as the line, so it needs at least two
    // lines.
    const qreal half = metrics.horizontalAdvance(unbreakable) / 2;

    struct Case
    {
        QString text;
        qreal width;
        int lines;
    };
    const Case cases[] = {
        { QStringLiteral("Short"), 400, 1 },
        { words, lineWidth, 3 },
        { words, 2000, 1 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(extensions->textLineCount(c.text, c.width), c.lines) << c.text.toStdString() << " in " << c.width;

    // Cut anywhere instead of overflowing as one line.
    EXPECT_GE(extensions->textLineCount(unbreakable, half), 2);
    EXPECT_EQ(extensions->textWidth(QString()), 0.0);
}

TEST_F(QmlExtensions, measuresInTheItemsFontAsMadeAndTheDefaultFontOtherwise)
{
    auto text = create("Text { font.pixelSize: 40 }");
    ASSERT_TRUE(text);
    const QString sample = QStringLiteral("Measured text");
    const qreal big = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(sample);
    const qreal plain = QFontMetricsF(QFont()).horizontalAdvance(sample);
    // With equal widths the checks below could not tell which font was used.
    ASSERT_NE(big, plain);

    OrvQMLExtensionsAttachedType *extensions = extensionsOf(text.get());
    EXPECT_DOUBLE_EQ(extensions->textWidth(sample), big);
    // A later font change is not followed.
    text->setProperty("font", measuringFont());
    EXPECT_DOUBLE_EQ(extensions->textWidth(sample), big);

    // A plain QObject has neither a font nor a window, so both fallbacks apply: the default font
    // and a ratio of 1.
    QObject notAnItem;
    EXPECT_DOUBLE_EQ(extensionsOf(&notAnItem)->textWidth(sample), plain);
    EXPECT_DOUBLE_EQ(extensionsOf(&notAnItem)->devicePixelRatio(), 1.0);

    // An item without a font property measures in the default font too.
    QQuickItem bare;
    EXPECT_DOUBLE_EQ(extensionsOf(&bare)->textWidth(sample), plain);
}

TEST_F(QmlExtensions, pagesReachTheAttachedObjectByName)
{
    // The bindings are evaluated while the item is created, so a wrong name or signature shows up
    // in the values below. The item is in no window, hence the ratio of 1.
    auto text = create("Text {\n"
                       "  font.pixelSize: 20\n"
                       "  property real empty: OrvExtensions.textWidth(\"\")\n"
                       "  property real ratio: OrvExtensions.devicePixelRatio\n"
                       "  property int lines: OrvExtensions.textLineCount(\"Short\", 400)\n"
                       "}\n");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("empty").toDouble(), 0.0);
    EXPECT_EQ(text->property("ratio").toDouble(), 1.0);
    EXPECT_EQ(text->property("lines").toInt(), 1);
}

TEST_F(QmlExtensions, ratioFollowsScreenChanges)
{
    QQuickItem loose;
    OrvQMLExtensionsAttachedType *extensions = extensionsOf(&loose);
    EXPECT_DOUBLE_EQ(extensions->devicePixelRatio(), 1.0);

    QSignalSpy changed(extensions, &OrvQMLExtensionsAttachedType::devicePixelRatioChanged);
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    // Called directly because an item without a window has no screen change to follow.
    extensions->onScreenChanged(screen);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(extensions->devicePixelRatio(), screen->devicePixelRatio());
    // The same ratio again still notifies.
    extensions->onScreenChanged(screen);
    EXPECT_EQ(changed.count(), 2);
    // A null screen is ignored: no notification, and the last ratio stays.
    extensions->onScreenChanged(nullptr);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_DOUBLE_EQ(extensions->devicePixelRatio(), screen->devicePixelRatio());

    // An item already in a window follows that window's screen.
    QQuickWindow window;
    // Parented to the window's content before the attached object exists, so the window is found
    // at the moment of attaching.
    QQuickItem placed(window.contentItem());
    OrvQMLExtensionsAttachedType *inWindow = extensionsOf(&placed);
    EXPECT_DOUBLE_EQ(inWindow->devicePixelRatio(), window.screen()->devicePixelRatio());
    QSignalSpy windowChanged(inWindow, &OrvQMLExtensionsAttachedType::devicePixelRatioChanged);
    // Emitted by hand in place of a real move between screens; the single notification shows that
    // the object listens to its window.
    emit window.screenChanged(window.screen());
    EXPECT_EQ(windowChanged.count(), 1);
}

namespace {

// A shown window whose content is one drag area; mouse events go to it one at a time.
class DragArea : public QmlExtensions
{
protected:
    DragArea()
        : area(window.contentItem())
    {
        area.setSize(QSizeF(200, 200));
        window.setGeometry(100, 100, 200, 200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, TestSupport::waitBound()));
        // Read only once the window is exposed, because the platform may place it somewhere other
        // than requested.
        start = window.geometry().topLeft();
    }

    // The position is relative to the window, and the global one is worked out from where the
    // window is now. Delivery is synchronous, so the shift can be checked right after the call.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { send(QEvent::MouseButtonPress, at, button, button); }
    void move(QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) { send(QEvent::MouseMove, at, Qt::NoButton, buttons); }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        // The last argument lists the buttons still held, and after a release there are none.
        send(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    QPoint shift() const { return window.geometry().topLeft() - start; }

    // Has to stand above area, which is constructed with this window's content item as its parent.
    QQuickWindow window;
    WindowDragArea area;
    QPoint start;
};

} // namespace

// Positions are local to the moving window, so each move adds its distance from the press point:
// (30,25) shifts by (20,15), then (5,12) adds (-5,2) and gives (15,17). The move after the release
// still reports the left button held, yet must do nothing.
TEST_F(DragArea, pressThenMoveShiftsTheWindowByTheOffset)
{
    press({ 10, 10 });
    move({ 30, 25 });
    EXPECT_EQ(shift(), QPoint(20, 15));
    // The press point stays the reference while the window follows.
    move({ 5, 12 });
    EXPECT_EQ(shift(), QPoint(15, 17));
    release({ 5, 12 });
    move({ 60, 60 });
    EXPECT_EQ(shift(), QPoint(15, 17));
}

// Each position is rounded before subtracting: the press becomes (10,11) and the move (21,20), a
// shift of (11,9). Cutting off the fractions, or rounding the difference, would give (10,10).
TEST_F(DragArea, positionsRoundToWholePixels)
{
    QMouseEvent pressEvent(QEvent::MouseButtonPress, QPointF(10.4, 10.6), window.mapToGlobal(QPoint(10, 11)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &pressEvent);
    QMouseEvent moveEvent(QEvent::MouseMove, QPointF(20.6, 20.4), window.mapToGlobal(QPoint(21, 20)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &moveEvent);
    EXPECT_EQ(shift(), QPoint(11, 9));
}

TEST_F(DragArea, moveWithoutALeftPressMovesNothing)
{
    // The event reports the left button held, but no press came before it, so there is no
    // reference point to drag from.
    move({ 40, 40 });
    EXPECT_EQ(shift(), QPoint(0, 0));

    press({ 10, 10 }, Qt::RightButton);
    move({ 40, 40 }, Qt::RightButton);
    EXPECT_EQ(shift(), QPoint(0, 0));
    release({ 40, 40 }, Qt::RightButton);
    EXPECT_EQ(shift(), QPoint(0, 0));
}
