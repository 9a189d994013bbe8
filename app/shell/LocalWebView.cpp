#include "LocalWebView.h"

#include "LocalWebPage_p.h"
#include "LocalWebViewExperimental.h"
#include "Logger.h"

#include <QApplication>
#include <QPainter>
#include <QWebFrame>

#include <utility>

LocalWebView::LocalWebView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_experimental(new LocalWebViewExperimental(this))
{
    setAntialiasing(true);
    // A web page is a widget-side object: without a QApplication it cannot be made at all.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        Logger::LogError(0, "LocalWebView::LocalWebView", QStringLiteral("No QApplication: nothing is shown"));
        return;
    }
    // The page (and with the first one the whole web engine) is made once the event loop runs
    // again, so the window that holds this view is on screen first; a script run before that
    // makes it at once.
    QMetaObject::invokeMethod(this, [this] { ensurePage(); }, Qt::QueuedConnection);
}

LocalWebView::~LocalWebView() = default;

QUrl LocalWebView::url() const
{
    return m_url;
}

void LocalWebView::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged();
    if (m_page && !url.isEmpty())
        load(url);
}

void LocalWebView::load(const QUrl &url)
{
    // Scripts still waiting were meant for the document being left.
    m_pending.clear();
    m_loading = true;
    QWebFrame *const frame = m_page->mainFrame();
    const bool sameDocument = !frame->url().isEmpty()
        && frame->url().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment);
    frame->load(url);
    // An address that differs only after the "#" would just scroll the document shown; the
    // document reads its address when it loads, so it is loaded anew.
    if (sameDocument)
        m_page->triggerAction(QWebPage::Reload);
}

qreal LocalWebView::zoomFactor() const
{
    return m_zoomFactor;
}

void LocalWebView::setZoomFactor(qreal factor)
{
    if (factor <= 0 || qFuzzyCompare(factor, m_zoomFactor))
        return;
    m_zoomFactor = factor;
    if (m_page)
        m_page->mainFrame()->setZoomFactor(factor);
    update();
    emit zoomFactorChanged();
}

LocalWebPage *LocalWebView::ensurePage()
{
    if (m_page || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return m_page;
    m_page = new LocalWebPage(this);
    m_page->setViewportSize(size().toSize());
    m_page->mainFrame()->setZoomFactor(m_zoomFactor);
    connect(m_page, &QWebPage::repaintRequested, this, [this] { update(); });
    connect(m_page, &QWebPage::scrollRequested, this, [this] { update(); });
    // A navigation from inside the document (a link, a reload) replaces it as well.
    connect(m_page, &QWebPage::loadStarted, this, [this] { m_loading = true; });
    connect(m_page, &QWebPage::loadFinished, this, &LocalWebView::onLoadFinished);
    if (!m_url.isEmpty())
        load(m_url);
    return m_page;
}

void LocalWebView::onLoadFinished(bool success)
{
    m_loading = false;
    const QList<PendingScript> pending = std::exchange(m_pending, {});
    if (success) {
        for (const PendingScript &script : pending) {
            const QVariant result = m_page->mainFrame()->evaluateJavaScript(script.script);
            if (script.done)
                script.done(result);
        }
    }
    // The new document is drawn even when it asks for no repaint of its own.
    update();
    emit loadFinished(success);
}

QObject *LocalWebView::experimental() const
{
    return m_experimental;
}

QUrl LocalWebView::pageUrl() const
{
    return m_page ? m_page->mainFrame()->url() : QUrl();
}

QVariant LocalWebView::evaluateJavaScript(const QString &script, const std::function<void(const QVariant &)> &done)
{
    LocalWebPage *const page = ensurePage();
    if (!page)
        return QVariant();
    if (m_loading) {
        m_pending.append({ script, done });
        return QVariant();
    }
    const QVariant result = page->mainFrame()->evaluateJavaScript(script);
    if (done)
        done(result);
    return result;
}

void LocalWebView::reload()
{
    if (LocalWebPage *const page = ensurePage()) {
        m_loading = true;
        page->triggerAction(QWebPage::Reload);
    }
}

void LocalWebView::paint(QPainter *painter)
{
    // The painter already carries the window's pixel ratio, so the page draws sharply.
    if (m_page)
        m_page->mainFrame()->render(painter);
}

void LocalWebView::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    if (m_page)
        m_page->setViewportSize(newGeometry.size().toSize());
}
