#pragma once

#include <QWebPage>

// The page behind a LocalWebView: it follows only addresses inside the compiled-in
// resources, so a link inside a picture never leaves them.
class LocalWebPage : public QWebPage
{
    Q_OBJECT

public:
    explicit LocalWebPage(QObject *parent);

    static bool isLocalAddress(const QUrl &url);

protected:
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type) override;
};
