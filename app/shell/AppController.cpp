/*
 * Ties the application's life cycle to its windows, tray icon and connected watches. The
 * constructor shows or skips the splash window and starts the app handler; the device side is
 * built later, when that handler reports compatibility. From then on the device maintainer's
 * signals open and close windows, which the factory keeps by id: a watch's MUID, or the app's own
 * id for the splash. The maintainer stays null until that point, so the look-ups answer with empty
 * results before it. Quit requests from the tray, the app handler and the watches all end in the
 * quit signal.
 */
#include "AppController.h"

#include "AppHandler.h"
#include "DeviceDetector.h"
#include "DeviceMaintainer.h"
#include "ExportHelper.h"
#include "IDeviceHandler.h"
#include "IUIFactory.h"
#include "Logger.h"
#include "ManualRetryUploader.h"
#include "MassStorageDetector.h"
#include "OrvaneUpdateManager.h"
#include "PendingUploadsStore.h"
#include "SessionManager.h"
#include "SystemConfig.h"
#include "Uploader.h"
#include "WatchHandlerFactory.h"
#include "WatchStatus.h"
#include "WatchWindow.h"

namespace {
// The stored kinds a user may ask to upload again: workouts and step counts.
constexpr unsigned long kWorkoutFileType = 0x91;
constexpr unsigned long kStepFileType = 0xb1;
} // namespace

// The factory is kept as a plain pointer and not deleted here, so it must outlive this object. The
// watch directory is stored for onOrvaneCompatible().
AppController::AppController(IUIFactory *factory, const QString &watchDir, bool hideSplashScreen)
    : QObject(nullptr)
    , m_factory(factory)
    , m_watchDir(watchDir)
{
    // deleteLater as the deleter leaves destruction to the event loop, so an object whose last
    // reference goes while one of its own signals is being handled isn't deleted under that call.
    m_sessionManager = QSharedPointer<SessionManager>(new SessionManager(nullptr), &QObject::deleteLater);
    m_updateManager = QSharedPointer<OrvaneUpdateManager>(new OrvaneUpdateManager(nullptr), &QObject::deleteLater);
    m_appHandler = QSharedPointer<AppHandler>(new AppHandler(m_updateManager, QString()), &QObject::deleteLater);

    m_sessionManager->InitialiseHIDAPI();
    m_sessionManager->onDebugLevel(SystemConfig::GetUSBLogging());

    // Connected ahead of start() below, so signals sent during the start already find their slots.
    connect(m_appHandler.data(), &AppHandler::requestQuit, this, &AppController::onRequestQuit);
    connect(m_appHandler.data(), &AppHandler::configured, this, &AppController::onHandlerConfigured);
    connect(m_appHandler.data(), &AppHandler::orvaneCompatible, this, &AppController::onOrvaneCompatible);
    connect(m_appHandler.data(), &AppHandler::showWindow, this, &AppController::showSplashScreen);

    if (hideSplashScreen) {
        // The logo is the splash: a window opened later, on request, shows its page at once.
        WatchWindow::setStartupLogoDue(false);
        m_factory->updateBackgroundForegroundState();
    } else
        showSplashScreen();
    createSystemTray();

    // emit expands to nothing, so this works as a plain call. It comes last, when connections,
    // splash and tray are in place.
    emit m_appHandler->start();
}

AppController::~AppController()
{
    // Gives up the references in a fixed order, the device side before the session manager. A
    // reset only drops this object's share: both managers were also handed to the handler factory,
    // and a last release schedules the deletion.
    m_appHandler.reset();
    m_updateManager.reset();
    m_deviceMaintainer.reset();
    m_sessionManager.reset();
    m_watchDir.clear();
}

// The splash is looked up by the app's id, so a second request brings the open window to the front
// instead of creating another.
void AppController::showSplashScreen()
{
    const QString id = AppHandler::getId();
    if (m_factory->containsWatchWindow(id)) {
        Logger::LogInformation("AppController::showSplashScreen", QStringLiteral("Splash window re-opened"));
        m_factory->activateWindow(id);
        return;
    }
    const QSharedPointer<WatchWindow> window = m_factory->createWatchWindow(m_appHandler->getStatus());
    if (!window)
        return;
    Logger::LogInformation("AppController::showSplashScreen", QStringLiteral("Splash window created"));
    // Connected only for a window just created; doing it on re-opening too would deliver
    // closeWindow twice.
    connect(window.data(), &WatchWindow::closeWindow, this, &AppController::onCloseWatchWindow);
}

void AppController::createSystemTray()
{
    Logger::LogInformation("AppController::createSystemTray", QString());
    if (SystemConfig::HaveForceCommand(QStringLiteral("NO-TRAY-ICON"))) {
        Logger::LogInformation("AppController::createSystemTray", QStringLiteral("NO-TRAY-ICON set => don't create"));
        return;
    }
    // The tray's signals are connected only when a tray was created.
    if (!m_factory->createSystemTray())
        return;
    connect(m_factory, &IUIFactory::openClient, this, &AppController::onOpenClient);
    connect(m_factory, &IUIFactory::quitClient, this, &AppController::onQuitClient);
}

// Ends in one of three ways: a window for this watch exists and is left alone, an open splash is
// turned into its window, or a new one is created. An existing window isn't raised here;
// onOpenClient() does that afterwards.
void AppController::displayWindowForDevice(const QString &muid)
{
    const char category[] = "AppController::displayWindowForDevice";
    if (m_factory->containsWatchWindow(muid)) {
        Logger::LogInformation(category, QStringLiteral("%1: WatchWindow already exists").arg(muid));
        return;
    }
    // The strong reference keeps the handler alive until this method returns.
    const QSharedPointer<IDeviceHandler> handler = getHandlerForId(muid).toStrongRef();
    if (!handler)
        return;
    const QWeakPointer<const WatchStatus> weakStatus = handler->getWatchStatus();
    if (!weakStatus.toStrongRef())
        return;

    // This point can be reached again for the same handler, for example after its window was
    // closed and re-opened. UniqueConnection keeps that from forwarding one quit request twice.
    connect(handler.data(), &IDeviceHandler::requestQuit, this, &AppController::onRequestQuit, Qt::UniqueConnection);

    const QString appId = AppHandler::getId();
    if (m_factory->containsWatchWindow(appId)) {
        Logger::LogInformation(category, QStringLiteral("%1: Reuse ApplicationWindow").arg(muid));
        // The window goes from the app's id to the MUID, so with two watches the first takes over
        // the splash and the second gets a window of its own. closeWindow needs no new connection,
        // as showSplashScreen() made it.
        m_factory->switchWatchWindow(appId, muid, weakStatus);
        m_factory->activateWindow(muid);
        return;
    }
    Logger::LogInformation(category, QStringLiteral("%1: Create WatchWindow").arg(muid));
    const QSharedPointer<WatchWindow> window = m_factory->createWatchWindow(weakStatus);
    if (window)
        connect(window.data(), &WatchWindow::closeWindow, this, &AppController::onCloseWatchWindow);
}

QList<QString> AppController::connectedWatchIds()
{
    QList<QString> ids;
    for (const QString &muid : listHandlerIds()) {
        const QSharedPointer<IDeviceHandler> handler = getHandlerForId(muid).toStrongRef();
        // A handler may be gone between listing the ids and looking one up; such an id is skipped,
        // as is a watch that is known but not connected.
        if (handler && handler->isConnected())
            ids.append(muid);
    }
    return ids;
}

bool AppController::isWatchRebooting(const QString &muid) const
{
    const QSharedPointer<IDeviceHandler> handler = getHandlerForId(muid).toStrongRef();
    // An unknown id counts as not rebooting, so onDeviceRemoved() then closes its window.
    return handler && handler->isRebooting();
}

QWeakPointer<IDeviceHandler> AppController::getHandlerForId(const QString &muid) const
{
    // Before the maintainer exists this yields an empty weak pointer, which callers already treat
    // like an unknown id.
    return m_deviceMaintainer ? m_deviceMaintainer->getHandlerForId(muid) : QWeakPointer<IDeviceHandler>();
}

QList<QString> AppController::listHandlerIds() const
{
    return m_deviceMaintainer ? m_deviceMaintainer->listHandlerIds() : QList<QString>();
}

QList<QString> AppController::listTestWatchIds() const
{
    return m_deviceMaintainer ? m_deviceMaintainer->listTestWatchIds() : QList<QString>();
}

bool AppController::addTestWatch(const QString &id)
{
    // False both when the maintainer refuses the id and when there is no maintainer yet.
    return m_deviceMaintainer && m_deviceMaintainer->addTestWatch(id);
}

bool AppController::removeTestWatch(const QString &id)
{
    return m_deviceMaintainer && m_deviceMaintainer->removeTestWatch(id);
}

// Activating the application does the same as choosing to open it from the tray.
void AppController::onActivate()
{
    onOpenClient();
}

void AppController::onAboutToQuit()
{
    Logger::LogInformation("AppController::onAboutToQuit", QString());
    m_factory->closeAllWatchWindows();
}

void AppController::onHandlerConfigured()
{
    Logger::LogInformation("AppController::onHandlerConfigured", QString());
}

void AppController::onOrvaneCompatible()
{
    const char category[] = "AppController::onOrvaneCompatible";
    // The signal may come again; the first setup stays, since a second would replace the
    // maintainer along with its handlers.
    if (m_deviceMaintainer)
        return;
    Logger::LogInformation(category, QStringLiteral("Setup AppController"));
    const QVector<int> retryGaps = SystemConfig::GetRetryUploadMinGaps();

    const QSharedPointer<DeviceDetector> deviceDetector(new DeviceDetector(nullptr), &QObject::deleteLater);
    const QSharedPointer<PendingUploadsStore> store(
        new PendingUploadsStore(ExportHelper::getBaseDir(), nullptr), &QObject::deleteLater);
    // One store is shared by the uploader, the handler factory and the maintainer, so they work on
    // the same pending uploads.
    const QSharedPointer<Uploader> uploader(new Uploader(store, nullptr), &QObject::deleteLater);
    // The user's retry sends every stored kind: step counts that used up their timed retries
    // would otherwise wait for a failed visit's own retry button.
    const QSharedPointer<ManualRetryUploader> manualRetryUploader(
        new ManualRetryUploader({ kWorkoutFileType, kStepFileType }, nullptr), &QObject::deleteLater);
    const QSharedPointer<MassStorageDetector> storageDetector(new MassStorageDetector(nullptr), &QObject::deleteLater);

    // The retry gaps were read once above, so the factory works with the values from setup time.
    const QSharedPointer<IDeviceHandlerFactory> handlerFactory(new WatchHandlerFactory(
        m_sessionManager, store, uploader, manualRetryUploader, m_updateManager, retryGaps));

    m_deviceMaintainer = QSharedPointer<DeviceMaintainer>(
        new DeviceMaintainer(deviceDetector, storageDetector, store, handlerFactory, nullptr), &QObject::deleteLater);
    // Connected before setUp(), so that watches reported during it already get their windows.
    connect(m_deviceMaintainer.data(), &DeviceMaintainer::deviceAdded, this, &AppController::onDeviceAdded);
    connect(m_deviceMaintainer.data(), &DeviceMaintainer::deviceRemoved, this, &AppController::onDeviceRemoved);

    // The session manager and the maintainer receive the same directory, the session manager
    // first.
    m_sessionManager->onSystemTestDir(m_watchDir.toStdString());
    m_deviceMaintainer->setUp(m_watchDir);
    Logger::LogInformation(category, QStringLiteral("Setup complete"));
}

void AppController::onRequestQuit()
{
    // Only passes the request on; stopping the application is left to whoever is connected to
    // quit.
    emit quit();
}

void AppController::onDeviceAdded(QString aMUID)
{
    Logger::LogInformation("AppController::onDeviceAdded", QStringLiteral("MUID %1").arg(aMUID));
    // The window comes first, so receivers of deviceAdded can already find it if one could be
    // opened.
    displayWindowForDevice(aMUID);
    emit deviceAdded(aMUID);
}

void AppController::onDeviceRemoved(QString aMUID)
{
    Logger::LogInformation("AppController::onDeviceRemoved", aMUID);
    // A rebooting watch is expected back: its window stays open, and displayWindowForDevice()
    // finds it on return. deviceRemoved is sent in both cases.
    if (!isWatchRebooting(aMUID))
        onCloseWatchWindow(aMUID);
    emit deviceRemoved(aMUID);
}

// Serves both the windows' own closeWindow signal and the removal of a watch.
void AppController::onCloseWatchWindow(QString aMUID)
{
    Logger::LogInformation("AppController::closeWatchWindow", QStringLiteral("%1: Close window").arg(aMUID));
    m_factory->closeWatchWindow(aMUID);
}

void AppController::onOpenClient()
{
    const char category[] = "AppController::onOpenClient";
    Logger::LogInformation(category, QString());
    const QList<QString> ids = connectedWatchIds();
    // Watches that are known but not connected don't count here, so with only those the splash
    // opens.
    if (ids.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("No connected devices => Open splash window"));
        showSplashScreen();
    } else {
        for (const QString &muid : ids) {
            // Does nothing for a watch whose window is already open, which is why the windows are
            // activated together after the loop.
            displayWindowForDevice(muid);
            Logger::LogInformation(category, QStringLiteral("%1 => OPENED").arg(muid));
        }
    }
    m_factory->activateAllWindows();
}

void AppController::onQuitClient()
{
    Logger::LogInformation("AppController::onQuitClient", QString());
    emit quit();
}

void AppController::onAddReopenHandler()
{
}
