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
    m_page = new LocalWebPage(this);
    connect(m_page, &QWebPage::repaintRequested, this, [this] { update(); });
    connect(m_page, &QWebPage::scrollRequested, this, [this] { update(); });
    connect(m_page, &QWebPage::loadFinished, this, &LocalWebView::loadFinished);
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
    return m_page ? m_page->mainFrame()->evaluateJavaScript(script) : QVariant();
}

void LocalWebView::reload()
{
    if (m_page)
        m_page->triggerAction(QWebPage::Reload);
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
