#include "LocalWebView.h"

#include "LocalWebPage_p.h"
#include "LocalWebViewExperimental.h"
#include "Logger.h"

#include <QApplication>
#include <QPainter>
#include <QWebFrame>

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
        m_page->mainFrame()->load(url);
}

LocalWebPage *LocalWebView::ensurePage()
{
    if (m_page || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return m_page;
    m_page = new LocalWebPage(this);
    m_page->setViewportSize(size().toSize());
    connect(m_page, &QWebPage::repaintRequested, this, [this] { update(); });
    connect(m_page, &QWebPage::scrollRequested, this, [this] { update(); });
    connect(m_page, &QWebPage::loadFinished, this, &LocalWebView::loadFinished);
    if (!m_url.isEmpty())
        m_page->mainFrame()->load(m_url);
    return m_page;
}

QObject *LocalWebView::experimental() const
{
    return m_experimental;
}

QUrl LocalWebView::pageUrl() const
{
    return m_page ? m_page->mainFrame()->url() : QUrl();
}

QVariant LocalWebView::evaluateJavaScript(const QString &script)
{
    LocalWebPage *const page = ensurePage();
    return page ? page->mainFrame()->evaluateJavaScript(script) : QVariant();
}

void LocalWebView::reload()
{
    if (LocalWebPage *const page = ensurePage())
        page->triggerAction(QWebPage::Reload);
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
