#include "LocalWebViewExperimental.h"

#include "LocalWebView.h"

#include <QQmlEngine>

LocalWebViewExperimental::LocalWebViewExperimental(LocalWebView *view)
    : QObject(view)
    , m_view(view)
{ }

void LocalWebViewExperimental::evaluateJavaScript(const QString &script, const QJSValue &callback)
{
    const QVariant result = m_view->evaluateJavaScript(script);
    if (!callback.isCallable())
        return;
    QQmlEngine *const engine = qmlEngine(m_view);
    QJSValue function = callback;
    function.call({ engine ? engine->toScriptValue(result) : QJSValue() });
}
