#include "OrvaneMain.h"

#include "AppController.h"
#include "AutoStart.h"
#include "BreakpadHandler.h"
#include "ConfigService.h"
#include "CrashReportUploader.h"
#include "Logger.h"
#include "OrvaneHelper.h"
#include "SingleInstanceApplication.h"
#include "StartupPreferences.h"
#include "SystemConfig.h"
#include "UIFactory.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
const char kCategory[] = "OrvaneMain::OrvaneMain";
// A second start hands its message over within this bound and ends.
constexpr int kMessageTimeoutMs = 5000;
// Controller, maintainer, handler table, handlers and their parts: a few levels deep.
constexpr int kDeferredDeletePasses = 8;

QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList locations = QStandardPaths::standardLocations(location);
    return locations.isEmpty() ? QString() : locations.first();
}
} // namespace

OrvaneMain::OrvaneMain(int &argc, char **argv, const Parameters &parameters)
{
    iApplication = new SingleInstanceApplication(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    if (iApplication->isRunning() && !parameters.allowMultiple) {
        iApplication->sendMessage(QString(), kMessageTimeoutMs);
        return;
    }

    // With a tray the application stays reachable after its last window closes.
    QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

    QCoreApplication::setApplicationVersion(QStringLiteral("3.3.9"));
    QCoreApplication::setApplicationName(QStringLiteral("KivaloConnect"));
    QCoreApplication::setOrganizationName(QStringLiteral("Marlek"));

    // A folder given relative to where the program was started stays that folder for the run.
    const QString userData = parameters.appDataDir.isEmpty()
        ? firstLocation(QStandardPaths::AppDataLocation)
        : QFileInfo(parameters.appDataDir).absoluteFilePath();
    SystemConfig::SetDesktopFolders(userData, firstLocation(QStandardPaths::HomeLocation));
    SystemConfig::SetUserAgentFormat(QStringLiteral("Orvane/%1-%2"));

    BreakpadHandler::Config crashConfig;
    crashConfig.dumpDirectory = SystemConfig::GetMinidumpPath().toStdString();
    iCrashHandler = new BreakpadHandler(crashConfig);

    const QString userDataPath = SystemConfig::GetUserDataPath();
    if (userDataPath.isEmpty()) {
        // The platform named no per-user folder: the run keeps nothing rather than writing
        // beside whatever the working directory is.
        std::fprintf(stderr, "No user-data folder: this run keeps no log, settings or crash reports\n");
    } else {
        if (!QDir().mkpath(userDataPath))
            Logger::LogError(0, kCategory, QStringLiteral("Could not create user data dir %1").arg(userDataPath));
        Logger::SetLoggerFileName(userDataPath + QDir::separator() + QStringLiteral("Log.txt"));
    }

    Logger::LogInformation(kCategory, QStringLiteral("Orvane started"));
    Logger::LogInformation(kCategory, QStringLiteral("Local Time: %1")
                                          .arg(QDateTime::currentDateTime().toString(
                                              QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))));
    // Before the run reaches the network: a dump of the run that crashed keeps that run's logs
    // now, whether or not this start gets as far as offering it.
    CrashReportUploader::PrepareFolder();
    const QString graphics = selectSceneGraph(parameters.hwGfx, qEnvironmentVariable("QT_QUICK_BACKEND"));
    Logger::LogInformation(kCategory, QStringLiteral("Graphics: %1").arg(graphics));

    // Before anything that reads a watch's tokens: the token key reaches prefs.ini only here.
    initPreferences();
    // The first secure request needs the certificate set; it is built beside the window's
    // start-up, once the tuning keys have said whether the system's roots belong to it.
    ConfigService::prepareDefaultCaCertificates();

    if (SystemConfig::GetLocale().isEmpty())
        SystemConfig::SetLocale(QLocale::system().name());

    if (!parameters.configEnv.isEmpty())
        SystemConfig::setKeyValue(QStringLiteral("App"), QStringLiteral("PalloURL"), parameters.configEnv);

    AutoStart::updateAutoStartup();

    iUIFactory = new UIFactory(nullptr);
    // Without a tray the application ends with its last window, also one closed during start-up
    // (the controller shows the splash window as it is made).
    QObject::connect(iUIFactory, &UIFactory::lastWindowClosed, iApplication, [this] {
        if (!QApplication::quitOnLastWindowClosed())
            return;
        if (iLoopRunning)
            QCoreApplication::quit();
        else
            iQuitWhenLoopRuns = true;
    });
    iController = new AppController(iUIFactory, parameters.watchDir, parameters.hideSplashScreen);

    QObject::connect(iController, &AppController::quit, iApplication, &QCoreApplication::quit);
    QObject::connect(iApplication, &SingleInstanceApplication::messageReceived, iController, &AppController::onActivate);
    QObject::connect(iApplication, &QCoreApplication::aboutToQuit, iController, &AppController::onAboutToQuit);

    StartSleepWakeEventLog();

    iInitialised = true;
    Logger::LogInformation(kCategory, QStringLiteral("Orvane setup complete"));
}

QString OrvaneMain::selectSceneGraph(bool hwGfx, const QString &environmentBackend)
{
    if (!environmentBackend.isEmpty())
        return QStringLiteral("%1 (QT_QUICK_BACKEND)").arg(environmentBackend);
    if (hwGfx)
        return QStringLiteral("OpenGL");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    return QStringLiteral("software");
}

std::vector<OrvaneMain::EnvironmentValue> OrvaneMain::environmentValues(bool hwGfx,
    const std::function<const char *(const char *)> &lookup)
{
    std::vector<EnvironmentValue> values;
    const auto unlessSet = [&](const char *name, const char *value) {
        if (!lookup(name))
            values.push_back({ name, value });
    };
    // Qt's list of graphics drivers not to trust, shipped beside the program.
    unlessSet("QT_OPENGL_BUGLIST", "opengl.blacklist.json");
    // The pages are compiled in; Qt's own effects ship without a compiled copy, and the engine
    // would keep one in the user's cache folder, where a full disk may leave it cut. A path
    // below a device can hold no file: the engine compiles those few documents as it loads
    // them and neither reads nor writes a cache.
    unlessSet("QML_DISK_CACHE_PATH", "/dev/null");
    // Qt's OpenGL drawing would keep its compiled shader programs in the user's cache folder
    // too, as cut as a full disk leaves them; they are compiled as they load instead.
    unlessSet("QT_DISABLE_SHADER_DISK_CACHE", "1");
    // The pictures' web pages paint in their item's paint(), which the threaded render loop
    // calls on its own thread; the web engine works on the GUI thread only.
    const char *backend = lookup("QT_QUICK_BACKEND");
    if (hwGfx && (!backend || !*backend))
        unlessSet("QSG_RENDER_LOOP", "basic");
    return values;
}

void OrvaneMain::prepareEnvironment(const Parameters &parameters)
{
    for (const EnvironmentValue &entry : environmentValues(parameters.hwGfx, [](const char *name) { return std::getenv(name); }))
        ::setenv(entry.name, entry.value, 0);
}

OrvaneMain::~OrvaneMain()
{
    delete iController;
    iController = nullptr;
    // The controller's services go as deferred deletes, each of which may release more; the
    // event loop has ended, so they are run here, before the objects they use are gone.
    for (int pass = 0; pass < kDeferredDeletePasses; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete iUIFactory;
    iUIFactory = nullptr;
    delete iApplication;
    iApplication = nullptr;
    delete iCrashHandler;
    iCrashHandler = nullptr;
}

int OrvaneMain::ExecApp()
{
    Logger::LogInformation("OrvaneMain::ExecApp", QStringLiteral("Orvane exec started"));
    iLoopRunning = true;
    // A quit before the loop runs would be forgotten by it.
    if (iQuitWhenLoopRuns) {
        Logger::LogInformation("OrvaneMain::ExecApp", QStringLiteral("Last window closed during start-up"));
        QTimer::singleShot(0, iApplication, &QCoreApplication::quit);
    }
    const int result = QCoreApplication::exec();
    Logger::LogInformation("OrvaneMain::ExecApp", QStringLiteral("Orvane exec complete"));
    return result;
}

bool OrvaneMain::initPreferences()
{
    return StartupPreferences::initPreferences();
}

void OrvaneMain::injectPreferences() const
{
    StartupPreferences::injectPreferences();
}
