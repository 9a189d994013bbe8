/*
 * Sets up a transparent, script-running web page without scroll bars or plugins and refuses
 * navigation outside the compiled-in resources.
 */
#include "LocalWebPage_p.h"

#include <QNetworkRequest>
#include <QPalette>
#include <QWebFrame>
#include <QWebSettings>

LocalWebPage::LocalWebPage(QObject *parent)
    : QWebPage(parent)
{
    // The item draws over the page behind it: an unpainted page is transparent.
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    setPalette(palette);
    mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    settings()->setAttribute(QWebSettings::JavaEnabled, false);
}

bool LocalWebPage::isLocalAddress(const QUrl &url)
{
    // "qrc:/a.svg" passes; "file:/a.svg" and an empty URL do not.
    return url.toString().startsWith(QLatin1String("qrc:"));
}

// Returning false drops the request; the frame is ignored, so the rule holds for subframes as
// well.
bool LocalWebPage::acceptNavigationRequest(QWebFrame *, const QNetworkRequest &request, NavigationType)
{
    return isLocalAddress(request.url());
}
