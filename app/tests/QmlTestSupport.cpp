#include "QmlTestSupport.h"

#include "LocalWebView.h"
#include "OrvQMLExtensions.h"
#include "TestWait.h"
#include "UILocale.h"
#include "WindowDragArea.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

namespace QmlTest {

namespace {

QMutex messagesMutex;
QStringList collected;
QtMessageHandler chained = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        QMutexLocker lock(&messagesMutex);
        collected.append(message);
    }
    if (chained)
        chained(type, context, message);
}

} // namespace

void prepare()
{
    static const bool prepared = [] {
        qmlRegisterType<WindowDragArea>("Orvane", 1, 0, "WindowDragArea");
        qmlRegisterSingletonType<UILocale>("Orvane", 1, 0, "UILocale", &UILocale::getInstance);
        qmlRegisterAnonymousType<OrvQMLExtensionsAttachedType>("Orvane", 1);
        qmlRegisterUncreatableType<OrvQMLExtensions>(
            "Orvane", 1, 0, "OrvExtensions", QStringLiteral("OrvExtensions has attached properties only"));
        qmlRegisterType<LocalWebView>("Orvane", 1, 0, "LocalWebView");
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(prepared);
}

WarningGuard::WarningGuard(QQmlEngine &engine)
{
    clear();
    m_previous = qInstallMessageHandler(collect);
    chained = m_previous;
    m_connection = QObject::connect(&engine, &QQmlEngine::warnings, [](const QList<QQmlError> &warnings) {
        QMutexLocker lock(&messagesMutex);
        for (const QQmlError &warning : warnings)
            collected.append(warning.toString());
    });
    // The engine prints its warnings as well; with this off they reach only the signal.
    engine.setOutputWarningsToStandardError(false);
}

WarningGuard::~WarningGuard()
{
    QObject::disconnect(m_connection);
    qInstallMessageHandler(m_previous);
    chained = nullptr;
}

QStringList WarningGuard::messages() const
{
    QMutexLocker lock(&messagesMutex);
    return collected;
}

void WarningGuard::clear()
{
    QMutexLocker lock(&messagesMutex);
    collected.clear();
}

QObject *createInQmlFolder(QQmlEngine &engine, const QByteArray &qml, QString *error)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:///qml/TestDocument.qml")));
    QObject *object = component.create();
    if (!object && error)
        *error = component.errorString();
    return object;
}

QImage grab(QQuickWindow *window)
{
    return window->screen()->grabWindow(window->winId()).toImage();
}

QObject *find(QObject *root, const char *objectName)
{
    return root ? root->findChild<QObject *>(QLatin1String(objectName)) : nullptr;
}

bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, TestSupport::waitBound());
}

} // namespace QmlTest
