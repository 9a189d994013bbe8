#include "LocalWebView.h"
#include "PostedEvents.h"
#include "QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

const char container[] = "qrc:///resources/illustration_container.html";
const char loader[] = "qrc:///resources/loader.svg";

// One web view made in QML, loading `url`, and the page's script state read back.
class LocalWebViewTest : public ::testing::Test
{
protected:
    LocalWebViewTest() { QmlTest::prepare(); }
    ~LocalWebViewTest() override
    {
        view.reset();
        EXPECT_EQ(warnings.messages(), QStringList());
    }

    void load(const QString &url, const QSize &size)
    {
        QString error;
        view.reset(qobject_cast<LocalWebView *>(QmlTest::createInQmlFolder(engine,
            QStringLiteral("import Orvane 1.0\nLocalWebView { width: %1; height: %2 }\n")
                .arg(size.width())
                .arg(size.height())
                .toUtf8(),
            &error)));
        ASSERT_TRUE(view) << error.toStdString();
        QSignalSpy loaded(view.get(), &LocalWebView::loadFinished);
        view->setUrl(QUrl(url));
        ASSERT_TRUE(QmlTest::waitFor([&] { return !loaded.isEmpty(); }));
        ASSERT_TRUE(loaded.first().first().toBool());
    }

    QVariant run(const QString &script) { return view->evaluateJavaScript(script); }
    QString text(const QString &script) { return run(script).toString(); }
    bool waitForText(const QString &script, const QString &expected)
    {
        return QmlTest::waitFor([&] { return text(script) == expected; });
    }

    QString visibility(const char *id)
    {
        return text(QStringLiteral("document.getElementById('%1').getAttribute('visibility')").arg(id));
    }
    QString attribute(const char *id, const char *name)
    {
        return text(QStringLiteral("document.getElementById('%1').getAttribute('%2')").arg(id, name));
    }
    void setProgress(int progress, const char *colour = "green", const char *icon = "usb",
        const char *device = "watch_device")
    {
        run(QStringLiteral("setProgress(%1, '%2fill', '%2stroke', '%2lead', '%3', '%4');")
                .arg(progress)
                .arg(colour, icon, device));
    }

    QQmlEngine engine;
    QmlTest::WarningGuard warnings { engine };
    std::unique_ptr<LocalWebView> view;
};

const char imageCount[] = "document.getElementsByTagName('img').length";
const char newestClass[] = "var all = document.getElementsByTagName('img'); all[all.length - 1].className";
const char newestSource[] = "var all = document.getElementsByTagName('img'); all[all.length - 1].getAttribute('src')";

} // namespace

TEST_F(LocalWebViewTest, containerStartsWithThePictureAfterTheHashAndFadesToTheNext)
{
    load(QStringLiteral("%1#qrc:///resources/il_ready.svg").arg(container), { 960, 310 });
    EXPECT_EQ(run(imageCount).toInt(), 1);
    EXPECT_EQ(text(newestSource), "qrc:///resources/il_ready.svg");
    EXPECT_TRUE(waitForText(newestClass, "show"));

    // The picture already shown: no new image, no fade.
    run("setImage('qrc:///resources/il_ready.svg')");
    EXPECT_EQ(run(imageCount).toInt(), 1);
    EXPECT_EQ(text(newestClass), "show");

    run("setImage('qrc:///resources/il_updating.svg')");
    EXPECT_EQ(run(imageCount).toInt(), 2);
    EXPECT_EQ(text("document.getElementsByTagName('img')[0].className"), "hide");
    // The new image starts transparent and shows a moment later.
    EXPECT_EQ(text(newestClass), "");
    EXPECT_TRUE(waitForText(newestClass, "show"));

    // Older pictures go; the one fading out stays until the next change.
    run("setImage('qrc:///resources/il_music.svg')");
    EXPECT_EQ(run(imageCount).toInt(), 2);
    EXPECT_EQ(text("document.getElementsByTagName('img')[0].getAttribute('src')"), "qrc:///resources/il_updating.svg");
    EXPECT_EQ(text(newestSource), "qrc:///resources/il_music.svg");
}

TEST_F(LocalWebViewTest, navigationsLeaveTheCompiledInResourcesNever)
{
    for (const char *document : { container, loader }) {
        load(QString::fromLatin1(document), { 264, 264 });
        const QUrl start = view->pageUrl();
        QSignalSpy loaded(view.get(), &LocalWebView::loadFinished);
        for (const char *outside : { "file:///etc/hostname", "http://127.0.0.1:9/", "https://example.com/a" }) {
            run(QStringLiteral("window.location.href = '%1';").arg(outside));
            TestSupport::deliverPostedEvents();
        }
        // A link inside the resources is followed, so the ones before it were refused.
        run("window.location.href = 'qrc:///resources/blank.svg';");
        ASSERT_TRUE(QmlTest::waitFor([&] { return !loaded.isEmpty(); })) << document;
        EXPECT_EQ(loaded.count(), 1) << document;
        EXPECT_EQ(view->pageUrl().toString(), "qrc:///resources/blank.svg") << document << " from " << start.toString().toStdString();
    }
}

TEST_F(LocalWebViewTest, progressViewFollowsTheWaitingAndCompletionRules)
{
    load(QString::fromLatin1(loader), { 264, 264 });
    EXPECT_EQ(run("lastProgress").toInt(), -2);

    setProgress(-1, "blue", "transfer", "band_device");
    EXPECT_EQ(visibility("dots"), "visible");
    EXPECT_EQ(visibility("arcGroup"), "hidden");
    EXPECT_EQ(visibility("success"), "hidden");
    EXPECT_EQ(attribute("device", "deviceType"), "band_device");
    EXPECT_EQ(text("getComputedStyle(document.getElementById('band_device')).display"), "inline");
    EXPECT_EQ(text("getComputedStyle(document.getElementById('watch_device')).display"), "none");
    EXPECT_EQ(text("document.querySelector('.base').getAttribute('class')"), "base bluefill");
    EXPECT_EQ(attribute("arc", "class"), "bluestroke");
    EXPECT_EQ(attribute("lead", "class"), "bluelead");

    // Straight from waiting to complete: the dots retract, the success circle grows, no arc.
    setProgress(100, "blue", "transfer", "band_device");
    EXPECT_EQ(visibility("success"), "visible");
    EXPECT_EQ(visibility("arcGroup"), "hidden");
    EXPECT_EQ(visibility("track"), "hidden");
    EXPECT_EQ(attribute("success", "class"), "bluefill");
    EXPECT_TRUE(waitForText("document.getElementById('success').getAttribute('r')", "128"));
    EXPECT_TRUE(QmlTest::waitFor([&] { return visibility("dots") == "hidden"; }));
    EXPECT_EQ(text("iconElement.getAttributeNS('http://www.w3.org/1999/xlink', 'href')"), "#icon_tick");
    EXPECT_EQ(run("lastProgress").toInt(), 100);
}

TEST_F(LocalWebViewTest, progressViewDrawsTheTrackAndArcForAPartialProgress)
{
    load(QString::fromLatin1(loader), { 264, 264 });
    setProgress(0);
    EXPECT_EQ(visibility("arcGroup"), "hidden");
    EXPECT_EQ(visibility("track"), "hidden");
    EXPECT_EQ(visibility("dots"), "hidden");

    setProgress(50, "purple", "download");
    EXPECT_EQ(visibility("track"), "visible");
    EXPECT_EQ(visibility("arcGroup"), "visible");
    EXPECT_EQ(visibility("success"), "hidden");
    // Half the circumference of 779, the lead dot half way round.
    EXPECT_TRUE(waitForText("document.getElementById('arc').getAttribute('stroke-dasharray')", "389.5 779"));
    EXPECT_EQ(attribute("lead", "transform"), "rotate(180 128 128)");
    EXPECT_EQ(text("iconElement.getAttributeNS('http://www.w3.org/1999/xlink', 'href')"), "#icon_download");

    // Through 100 the ordinary way the arc stays; the lead dot fades out.
    setProgress(100, "purple", "download");
    EXPECT_EQ(visibility("arcGroup"), "visible");
    EXPECT_EQ(visibility("success"), "visible");
    EXPECT_TRUE(waitForText("document.getElementById('lead').getAttribute('opacity')", "0"));

    // Down again: the arc grows anew from 0, the track draws in again.
    setProgress(10, "purple", "download");
    EXPECT_EQ(visibility("success"), "hidden");
    EXPECT_EQ(attribute("lead", "opacity"), "1");
    EXPECT_TRUE(waitForText("document.getElementById('arc').getAttribute('stroke-dasharray')", "77.9 779"));

    // An icon the view has no picture for shows none.
    setProgress(20, "purple", "blank");
    EXPECT_TRUE(run("iconElement === null").toBool());
}

// Icons on the face, counted in the layer: one leaving (clipped away at the end of its slide)
// and the one shown.
const char iconsInLayer[] = R"(
    (function () {
        var names = [];
        for (var node = document.getElementById('iconLayer').firstChild; node; node = node.nextSibling)
            names.push(node.getAttributeNS('http://www.w3.org/1999/xlink', 'href'));
        return names.join(',');
    })())";

TEST_F(LocalWebViewTest, quickIconChangesLeaveTheLastIconAlone)
{
    load(QString::fromLatin1(loader), { 264, 264 });
    // Changes faster than an icon's slide, as a watch's first pages come.
    for (const char *icon : { "usb", "transfer", "usb", "blank", "transfer", "charge" })
        setProgress(50, "blue", icon);
    EXPECT_TRUE(waitForText(iconsInLayer, "#icon_charge")) << text(iconsInLayer).toStdString();
    // The one left in the layer may still be ending its slide on a loaded machine.
    EXPECT_TRUE(waitForText("iconElement.getAttribute('transform')", "translate(128 128)"))
        << text("iconElement.getAttribute('transform')").toStdString();
}

TEST_F(LocalWebViewTest, scriptsSentBeforeThePageHasLoadedRunOnceItHas)
{
    struct Case
    {
        const char *name;
        bool pageMade;
    };
    // The page is made when the event loop runs after the view; a script may come earlier.
    for (const Case c : { Case { "before the page exists", false }, Case { "while it loads", true } }) {
        SCOPED_TRACE(c.name);
        QString error;
        view.reset(qobject_cast<LocalWebView *>(QmlTest::createInQmlFolder(engine,
            QByteArray("import Orvane 1.0\nLocalWebView { width: 264; height: 264; url: \"") + loader + "\" }\n",
            &error)));
        ASSERT_TRUE(view) << error.toStdString();
        QSignalSpy loaded(view.get(), &LocalWebView::loadFinished);
        if (c.pageMade)
            QCoreApplication::processEvents();
        ASSERT_TRUE(loaded.isEmpty());
        setProgress(-1, "green", "usb", "band_device");
        setProgress(40, "yellow", "charge", "watch_device");
        ASSERT_TRUE(QmlTest::waitFor([&] { return !loaded.isEmpty(); }));
        // The last one wins.
        EXPECT_EQ(run("lastProgress").toInt(), 40);
        EXPECT_EQ(attribute("device", "deviceType"), "watch_device");
        EXPECT_TRUE(waitForText(iconsInLayer, "#icon_charge"));
    }
}

TEST_F(LocalWebViewTest, aNewAddressStartsAfreshAndItsScriptsWaitForIt)
{
    load(QStringLiteral("%1#qrc:///resources/il_ready.svg").arg(container), { 960, 310 });
    // Meant for the page being left: the new address holds what is shown now.
    run("setImage('qrc:///resources/il_music.svg')");
    QSignalSpy loaded(view.get(), &LocalWebView::loadFinished);
    // Only the picture after the hash differs: still a page loaded anew.
    view->setUrl(QUrl(QStringLiteral("%1#qrc:///resources/il_updating.svg").arg(container)));
    run("setImage('qrc:///resources/il_playlist.svg')");
    ASSERT_TRUE(QmlTest::waitFor([&] { return !loaded.isEmpty(); }));
    ASSERT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(run(imageCount).toInt(), 2);
    EXPECT_EQ(text("document.getElementsByTagName('img')[0].getAttribute('src')"), "qrc:///resources/il_updating.svg");
    EXPECT_EQ(text(newestSource), "qrc:///resources/il_playlist.svg");
    EXPECT_TRUE(waitForText(newestClass, "show"));
}
