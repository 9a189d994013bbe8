/*
 * Forwards scripts to the view and converts each result into a value for the caller's JavaScript
 * callback.
 */
#include "LocalWebViewExperimental.h"

#include "LocalWebView.h"

#include <QPointer>
#include <QQmlEngine>

LocalWebViewExperimental::LocalWebViewExperimental(LocalWebView *view)
    : QObject(view)
    , m_view(view)
{ }

void LocalWebViewExperimental::evaluateJavaScript(const QString &script, const QJSValue &callback)
{
    if (!callback.isCallable()) {
        m_view->evaluateJavaScript(script);
        return;
    }
    // The result may come later, once the document has loaded.
    QPointer<LocalWebView> view(m_view);
    m_view->evaluateJavaScript(script, [view, callback](const QVariant &result) {
        // With the view gone there is no engine to convert with, and the callback gets undefined.
        QQmlEngine *const engine = view ? qmlEngine(view.data()) : nullptr;
        // A copy, as the captured value is const inside the lambda.
        QJSValue function = callback;
        function.call({ engine ? engine->toScriptValue(result) : QJSValue() });
    });
}
