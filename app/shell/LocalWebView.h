#pragma once

#include "hearth_export.h"

#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariant>

class LocalWebPage;
class LocalWebViewExperimental;

// "LocalWebView" in QML: a compiled-in HTML or SVG document drawn into the scene, scripts
// running, with no input. It renders an in-process web page (which needs a QApplication) and
// follows only "qrc:" addresses.
class HEARTH_EXPORT LocalWebView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QObject *experimental READ experimental CONSTANT)

public:
    explicit LocalWebView(QQuickItem *parent = nullptr);
    ~LocalWebView() override;

    QUrl url() const;
    void setUrl(const QUrl &url);
    QObject *experimental() const;

    // The address the page shows now (empty before the first load).
    QUrl pageUrl() const;
    // Runs `script` in the page and returns its result; invalid without a page.
    QVariant evaluateJavaScript(const QString &script);

    Q_INVOKABLE void reload();

    void paint(QPainter *painter) override;

signals:
    void urlChanged();
    void loadFinished(bool success);

protected:
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // The page, made on first need; null without a QApplication.
    LocalWebPage *ensurePage();

    LocalWebPage *m_page = nullptr;
    LocalWebViewExperimental *m_experimental;
    QUrl m_url;
};
