/*
 * Prepares what the windows share (translations, QML types, fonts and one engine) and then manages
 * the windows through a table keyed by the id their status reports. Creating, switching and
 * closing a window go through that table, so an id in it stands for one window. The constructor's
 * order counts: texts and types must be in place before a window loads its QML. The tray is
 * separate and made on request; its menu entries are passed on as the interface's signals, and a
 * locale change renews their texts.
 */
#include "UIFactory.h"

#include "LocalWebView.h"
#include "Logger.h"
#include "MusicViewModel.h"
#include "OrvQMLExtensions.h"
#include "PlaylistViewModel.h"
#include "PlaylistsListModel.h"
#include "SettingsViewModel.h"
#include "UILocale.h"
#include "WatchStatus.h"
#include "WatchWindow.h"
#include "WindowDragArea.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QQmlEngine>
#include <QWindow>
#include <cstdlib>

namespace {

const char moduleName[] = "Orvane";

// Returned by reference so that the setter can replace the function; made at the first call and
// shared by all factories of the process.
std::function<void()> &badInstallHandler()
{
    static std::function<void()> handler;
    return handler;
}

std::function<bool()> &systemTrayCheck()
{
    static std::function<bool()> check;
    return check;
}

bool systemTrayAvailable()
{
    // An empty function counts as false, which selects Qt's own answer.
    return systemTrayCheck() ? systemTrayCheck()() : QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

UIFactory::UIFactory(QObject *parent)
    : IUIFactory(parent)
    , m_engine(new QQmlEngine(this))
{
    // The catalogues are in before any window or tray text is made.
    UILocale::init();
    connect(UILocale::getInstance(), &UILocale::localeChanged, this, &UIFactory::onLanguageChanged);

    registerQmlTypes();

    QFontDatabase::addApplicationFont(QStringLiteral(":/resources/Montserrat-Light.otf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/resources/Montserrat-Bold.otf"));
    const int regular = QFontDatabase::addApplicationFont(QStringLiteral(":/resources/Montserrat-Regular.otf"));
    // A font that could not be loaded has the id -1. The family list is then empty and the
    // application keeps its default font.
    const QStringList families = regular >= 0 ? QFontDatabase::applicationFontFamilies(regular) : QStringList();
    if (!families.isEmpty()) {
        QFont font(families.first());
        font.setPixelSize(13);
        QApplication::setFont(font);
    }
}

UIFactory::~UIFactory() = default;

void UIFactory::registerQmlTypes()
{
    // The initialiser of a local static runs once, so a second factory, or a direct call before
    // the first, does not register the types again.
    static const bool registered = [] {
        qmlRegisterType<SettingsViewModel>(moduleName, 1, 0, "SettingsViewModel");
        qmlRegisterType<MusicViewModel>(moduleName, 1, 0, "MusicViewModel");
        qmlRegisterType<PlaylistsListModel>(moduleName, 1, 0, "PlaylistsListModel");
        qmlRegisterType<PlaylistViewModel>(moduleName, 1, 0, "Playlist");
        qmlRegisterType<WindowDragArea>(moduleName, 1, 0, "WindowDragArea");
        qmlRegisterSingletonType<UILocale>(moduleName, 1, 0, "UILocale", &UILocale::getInstance);
        qmlRegisterAnonymousType<OrvQMLExtensionsAttachedType>(moduleName, 1);
        qmlRegisterUncreatableType<OrvQMLExtensions>(
            moduleName, 1, 0, "OrvExtensions", QStringLiteral("OrvExtensions has attached properties only"));
        // The pages' web views: compiled-in documents drawn in-process.
        qmlRegisterType<LocalWebView>(moduleName, 1, 0, "LocalWebView");
        return true;
    }();
    Q_UNUSED(registered);
}

void UIFactory::setBadInstallHandler(std::function<void()> handler)
{
    badInstallHandler() = std::move(handler);
}

void UIFactory::setSystemTrayCheck(std::function<bool()> check)
{
    systemTrayCheck() = std::move(check);
}

bool UIFactory::containsWatchWindow(const QString &id) const
{
    return m_windows.contains(id);
}

QSharedPointer<WatchWindow> UIFactory::createWatchWindow(const QWeakPointer<const WatchStatus> &status)
{
    // The strong reference keeps the status alive while its id is read and the window is set up. A
    // status that is already gone gives no window.
    const QSharedPointer<const WatchStatus> live = status.toStrongRef();
    if (!live) {
        Logger::LogInformation("UIFactory::createWatchWindow", QStringLiteral("No watch status info"));
        return {};
    }
    const QString id = live->getMuID();
    if (containsWatchWindow(id)) {
        Logger::LogInformation(
            "UIFactory::createWatchWindow", QStringLiteral("WatchWindow already exists: %1").arg(id));
        return {};
    }

    Logger::LogInformation("UIFactory::createWatchWindow", QStringLiteral("Create WatchWindow: %1").arg(id));
    // The last reference does not delete the window on the spot but leaves it to the event loop,
    // so a window may be released from within one of its own signals.
    const QSharedPointer<WatchWindow> window(new WatchWindow(status), &QObject::deleteLater);
    // In the table while it initialises, so the id already counts as taken.
    m_windows.insert(id, window);
    if (window->init(m_engine)) {
        updateBackgroundForegroundState();
        return window;
    }
    Logger::LogInformation("UIFactory::createWatchWindow", QStringLiteral("Failed to init -> closing: %1").arg(id));
    // The entry must go before the message: the message box runs an event loop, and code called
    // from there would find a window that failed to start.
    m_windows.remove(id);
    ShowBadInstallMessage();
    // Reached only when a handler is set, since the real message ends the process.
    return {};
}

void UIFactory::closeWatchWindow(const QString &id)
{
    const auto entry = m_windows.find(id);
    if (entry == m_windows.end()) {
        Logger::LogInformation("UIFactory::closeWatchWindow", QStringLiteral("WatchWindow not found: %1").arg(id));
        return;
    }
    Logger::LogInformation("UIFactory::closeWatchWindow", QStringLiteral("Close WatchWindow: %1").arg(id));
    // Kept until the end: the window goes to its deferred delete when nobody else holds it.
    const QSharedPointer<WatchWindow> window = entry.value();
    // Out of the table before close(), so code that runs during the closing finds the id free and
    // a nested call for it only logs.
    m_windows.erase(entry);
    if (QWindow *top = window->window())
        top->close();
    updateBackgroundForegroundState();
    // An unknown id has returned above, so the signal follows a real removal and not a call on a
    // table that was empty anyway.
    if (m_windows.isEmpty())
        emit lastWindowClosed();
}

void UIFactory::closeAllWatchWindows()
{
    // A copy of the ids, because each close erases an entry from the table being walked. An id
    // that vanishes in the meantime is only logged.
    const QStringList ids = m_windows.keys();
    for (const QString &id : ids)
        closeWatchWindow(id);
}

void UIFactory::switchWatchWindow(
    const QString &oldId, const QString &newId, const QWeakPointer<const WatchStatus> &status)
{
    Logger::LogInformation("UIFactory::switchWatchWindow",
        QStringLiteral("switching WatchWindow from: %1, to: %2").arg(oldId, newId));
    if (!m_windows.contains(oldId)) {
        Logger::LogError(
            0, "UIFactory::switchWatchWindow", QStringLiteral("WatchWindow for: %1 does not exist").arg(oldId));
        return;
    }
    // The same window object moves to the new key, so it is neither closed nor loaded again. Equal
    // ids work too: the entry is taken out and put back.
    const QSharedPointer<WatchWindow> window = m_windows.take(oldId);
    // A window already under the new id leaves the table without being closed.
    m_windows.insert(newId, window);
    // Last, so that lookups made during the switch already find the window under the new id.
    window->switchWatchStatus(status);
}

void UIFactory::activateWindow(const QString &id)
{
    const auto entry = m_windows.constFind(id);
    if (entry == m_windows.constEnd())
        return;
    if (QWindow *top = entry.value()->window()) {
        // Brings a minimised or hidden window back first; raising alone would not show it.
        top->showNormal();
        top->raise();
        top->requestActivate();
    }
}

void UIFactory::activateAllWindows()
{
    // The const view keeps the loop from detaching the map. It runs in the order of the ids, so
    // the window with the greatest id is the last to ask for the focus.
    for (const QSharedPointer<WatchWindow> &window : qAsConst(m_windows)) {
        if (QWindow *top = window->window()) {
            top->showNormal();
            top->raise();
            top->requestActivate();
        }
    }
}

void UIFactory::updateBackgroundForegroundState() { }

bool UIFactory::createSystemTray()
{
    Logger::LogInformation("UIFactory::createSystemTray", QString());
    if (!systemTrayAvailable()) {
        Logger::LogInformation("UIFactory::createSystemTray", QStringLiteral("No system tray support"));
        return false;
    }

    // The old icon goes before the menu it shows.
    m_trayIcon.reset(new QSystemTrayIcon);
    // On a repeated call this deletes the old menu together with its actions, so both action
    // pointers must be set anew right after it.
    m_trayMenu.reset(new QMenu);
    m_openAction = m_trayMenu->addAction(qtTrId("ORVANE_APP_SYS_TRAY_OPEN"));
    m_trayMenu->addSeparator();
    m_exitAction = m_trayMenu->addAction(qtTrId("ORVANE_APP_SYS_TRAY_EXIT"));
    connect(m_openAction, &QAction::triggered, this, &IUIFactory::openClient);
    connect(m_exitAction, &QAction::triggered, this, &IUIFactory::quitClient);

    // The icon does not take ownership of the menu, which is why the factory holds it as a member.
    m_trayIcon->setContextMenu(m_trayMenu.data());
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/resources/status_menu_watch.png")));
    connect(m_trayIcon.data(), &QSystemTrayIcon::activated, this, &UIFactory::onSystemTrayActivated);
    // Shown last, when the icon has its picture, menu and connections.
    m_trayIcon->setVisible(true);
    return true;
}

QWindow *UIFactory::getQWindowForWatch(const QString &id)
{
    const auto entry = m_windows.constFind(id);
    return entry == m_windows.constEnd() ? nullptr : entry.value()->window();
}

void UIFactory::ShowBadInstallMessage()
{
    // With a handler set the method returns to its caller, which must therefore cope with going
    // on.
    if (badInstallHandler()) {
        badInstallHandler()();
        return;
    }
    QMessageBox box(QMessageBox::Warning, qtTrId("ORVANE_APP_BAD_INSTALL_TITLE"),
        qtTrId("ORVANE_APP_BAD_INSTALL_MESSAGE"), QMessageBox::Close);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // At once: nothing of the broken installation is torn down in order.
    std::_Exit(1);
}

void UIFactory::onSystemTrayActivated(QSystemTrayIcon::ActivationReason aReason)
{
    // Windows open only through the menu's "open" entry.
    Logger::LogInformation("UIFactory::onSystemTrayActivated", QStringLiteral("Reason: %1").arg(int(aReason)));
}

void UIFactory::onLanguageChanged()
{
    // Both actions are null until a tray has been made, and a locale change can come before that
    // or without a tray at all.
    if (m_openAction)
        m_openAction->setText(qtTrId("ORVANE_APP_SYS_TRAY_OPEN"));
    if (m_exitAction)
        m_exitAction->setText(qtTrId("ORVANE_APP_SYS_TRAY_EXIT"));
}
