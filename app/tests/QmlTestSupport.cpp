#include "QmlTestSupport.h"

#include "TestWait.h"
#include "UIFactory.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <algorithm>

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

IdTranslator::IdTranslator(QHash<QString, QString> texts)
    : m_texts(std::move(texts))
{ }

QString IdTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    return m_texts.value(QString::fromUtf8(sourceText));
}

void prepare()
{
    static const bool prepared = [] {
        UIFactory::registerQmlTypes();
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
    QStringList kept;
    for (const QString &message : qAsConst(collected)) {
        if (std::none_of(m_ignored.begin(), m_ignored.end(), [&](const QString &text) { return message.contains(text); }))
            kept.append(message);
    }
    return kept;
}

void WarningGuard::ignore(const QString &text)
{
    m_ignored.append(text);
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
