#pragma once

#include "hearth_export.h"

#include <QQuickPaintedItem>
#include <QList>
#include <QUrl>
#include <QVariant>

#include <functional>

class LocalWebPage;
class LocalWebViewExperimental;

// "LocalWebView" in QML: a compiled-in HTML or SVG document drawn into the scene, scripts
// running, with no input. It renders an in-process web page (which needs a QApplication) and
// follows only "qrc:" addresses. A script sent while the document is not there yet (the page
// not made, or loading) runs once it has loaded, in the order sent; a new address drops the
// scripts still waiting, since its own document stands for what is shown now.
class HEARTH_EXPORT LocalWebView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QObject *experimental READ experimental CONSTANT)
    // The page drawn this much larger or smaller: it keeps its layout of the view's size
    // divided by the factor.
    Q_PROPERTY(qreal zoomFactor READ zoomFactor WRITE setZoomFactor NOTIFY zoomFactorChanged)

public:
    explicit LocalWebView(QQuickItem *parent = nullptr);
    ~LocalWebView() override;

    QUrl url() const;
    void setUrl(const QUrl &url);
    QObject *experimental() const;
    qreal zoomFactor() const;
    void setZoomFactor(qreal factor);

    // The address the page shows now (empty before the first load).
    QUrl pageUrl() const;
    // Runs `script` in the page and returns its result, which `done` also gets. Before the
    // document has loaded the script waits for it: the result is invalid then, and `done`
    // gets the real one later (or never, when the wait is dropped). Invalid without a page.
    QVariant evaluateJavaScript(const QString &script, const std::function<void(const QVariant &)> &done = {});

    Q_INVOKABLE void reload();

    void paint(QPainter *painter) override;

signals:
    void urlChanged();
    void zoomFactorChanged();
    void loadFinished(bool success);

protected:
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct PendingScript
    {
        QString script;
        std::function<void(const QVariant &)> done;
    };

    // The page, made on first need; null without a QApplication.
    LocalWebPage *ensurePage();
    void load(const QUrl &url);
    void onLoadFinished(bool success);

    LocalWebPage *m_page = nullptr;
    LocalWebViewExperimental *m_experimental;
    QUrl m_url;
    qreal m_zoomFactor = 1;
    // From a load's start to its end the document's scripts do not exist.
    bool m_loading = false;
    QList<PendingScript> m_pending;
};
