#include "WatchWindow.h"

#include "Logger.h"
#include "WatchStatus.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

WatchWindow::WatchWindow(const QWeakPointer<const WatchStatus> &status)
    : m_status(status.toStrongRef())
{ }

WatchWindow::~WatchWindow() = default;

bool WatchWindow::init(QQmlEngine *engine)
{
    const auto fail = [](const QString &error) {
        qWarning("%s", qPrintable(error));
        Logger::LogError(0, "WatchWindow::init", QStringLiteral("Failed to load qml: %1").arg(error));
        return false;
    };
    auto *component = new QQmlComponent(engine, this);
    component->loadUrl(QUrl(QStringLiteral("qrc:///qml/Orvane.qml")));
    if (!component->isReady())
        return fail(component->errorString());
    QObject *root = component->create();
    m_window = qobject_cast<QQuickWindow *>(root);
    if (!m_window) {
        const QString error = root ? QStringLiteral("the page is not a window") : component->errorString();
        delete root;
        return fail(error);
    }
    // The object parent, not a parent window: the window stays top-level.
    m_window->QObject::setParent(this);

    // By name: the close event's type is private to Qt Quick.
    connect(m_window, SIGNAL(closing(QQuickCloseEvent *)), this, SLOT(onCloseWindow()));
    connect(m_window, SIGNAL(closeWindow()), this, SLOT(onCloseWindow()));
    return true;
}

void WatchWindow::switchWatchStatus(const QWeakPointer<const WatchStatus> &status)
{
    m_status = status.toStrongRef();
}

void WatchWindow::onCloseWindow()
{
    const QString id = m_status ? m_status->getMuID() : QString();
    Logger::LogInformation("WatchWindow::onCloseWindow", QStringLiteral("%1").arg(id));
    emit closeWindow(id);
}

QWindow *WatchWindow::window()
{
    return m_window;
}
