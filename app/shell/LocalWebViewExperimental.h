#pragma once

#include "hearth_export.h"

#include <QJSValue>
#include <QObject>

class LocalWebView;

// The "experimental" object of a LocalWebView: scripts run through it, as the watch
// window drives its pictures.
class HEARTH_EXPORT LocalWebViewExperimental : public QObject
{
    Q_OBJECT

public:
    explicit LocalWebViewExperimental(LocalWebView *view);

    // Runs `script` in the view's page; a callable `callback` gets the result.
    Q_INVOKABLE void evaluateJavaScript(const QString &script, const QJSValue &callback = QJSValue());

private:
    LocalWebView *m_view;
};
