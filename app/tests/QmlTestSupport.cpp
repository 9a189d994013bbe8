#include "QmlTestSupport.h"
#include "SystemConfig.h"

#include "TestWait.h"
#include "UIFactory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>

// The type Qt registers for Behavior's targetProperty, known here by the same name.
Q_DECLARE_METATYPE(QQmlProperty)

namespace QmlTest {

OwnUserData::OwnUserData()
{
    SystemConfig::SetTestPath(QString());
    SystemConfig::SetDesktopFolders(m_folder.path(), m_folder.path());
}

OwnUserData::~OwnUserData()
{
    SystemConfig::SetDesktopFolders(QString(), QString());
}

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
        // Offscreen runs have no OpenGL. A run that names its scene graph keeps it (Qt's own
        // OpenGL path is QT_QUICK_BACKEND=rhi).
        if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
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

namespace {

// A view's delegates are in the visual tree only, a page's Behaviors in the object tree only.
void collectObjects(QObject *object, QSet<QObject *> &seen)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    for (QObject *child : object->children())
        collectObjects(child, seen);
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems())
            collectObjects(child, seen);
    }
}

bool animationsEnded(QObject *root)
{
    QSet<QObject *> objects;
    collectObjects(root, objects);
    if (auto *window = qobject_cast<QQuickWindow *>(root))
        collectObjects(window->contentItem(), objects);
    for (QObject *object : qAsConst(objects)) {
        if (object->inherits("QQuickBehavior")) {
            const QVariant target = object->property("targetValue");
            const QQmlProperty property = object->property("targetProperty").value<QQmlProperty>();
            // A property that cannot be read counts as still moving: the wait must not pass
            // by not looking.
            if (target.isValid() && (!property.isValid() || property.read() != target))
                return false;
        } else if (object->inherits("QQuickFlickable")) {
            if (object->property("moving").toBool())
                return false;
        } else if (object->inherits("QQuickAbstractAnimation")) {
            if (object->property("running").toBool() && object->property("loops").toInt() > 0)
                return false;
        }
    }
    return true;
}

} // namespace

bool waitForNextFrame(QQuickWindow *window, int msecs)
{
    // The render thread may swap the frame: counted there, in a counter that outlives a wait
    // that gave up.
    const auto frames = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; }, Qt::DirectConnection);
    window->update();
    const bool swapped = QTest::qWaitFor([&frames] { return *frames > 0; }, msecs);
    QObject::disconnect(counting);
    return swapped;
}

bool waitForAnimationsToEnd(QQuickWindow *window)
{
    const QDeadlineTimer deadline(TestSupport::waitBound());
    bool ended = false;
    // Positioners and layouts place their items as the next frame is prepared, which may
    // start another animation: ended once a frame drawn after the end leaves it so.
    while (!ended && !deadline.hasExpired()) {
        if (!QTest::qWaitFor([window] { return animationsEnded(window); }, int(deadline.remainingTime())))
            break;
        if (!waitForNextFrame(window, int(deadline.remainingTime())))
            break;
        ended = animationsEnded(window);
    }
    return ended;
}

} // namespace QmlTest
