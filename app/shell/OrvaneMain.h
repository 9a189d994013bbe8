#pragma once

#include "hearth_export.h"

#include <QString>

#include <functional>
#include <vector>

class AppController;
class BreakpadHandler;
class SingleInstanceApplication;
class UIFactory;

// Brings the application up, runs its event loop and tears it down.
class HEARTH_EXPORT OrvaneMain
{
public:
    struct Parameters
    {
        QString watchDir;
        QString appDataDir;
        QString configEnv;
        bool hwGfx = false;
        bool allowMultiple = false;
        bool fromInstaller = false;
        bool hideSplashScreen = false;
    };

    OrvaneMain(int &argc, char **argv, const Parameters &parameters);
    ~OrvaneMain();

    OrvaneMain(const OrvaneMain &) = delete;
    OrvaneMain &operator=(const OrvaneMain &) = delete;

    bool isInitialised() const { return iInitialised; }
    int ExecApp();

    bool initPreferences();
    void injectPreferences() const;

    // Qt Quick draws in software unless `hwGfx` asks for the hardware (OpenGL) scene graph:
    // a display without working OpenGL (a virtual machine, a remote session) would otherwise
    // abort at the first window. A QT_QUICK_BACKEND of the environment (`environmentBackend`)
    // still decides. Before the first window; returns what was chosen, for the log.
    static QString selectSceneGraph(bool hwGfx, const QString &environmentBackend);

    struct EnvironmentValue
    {
        const char *name;
        const char *value;
    };
    // What the program sets in its own environment, each only where the environment (as
    // `lookup` reads it) holds no value of its own, an empty one included.
    static std::vector<EnvironmentValue> environmentValues(bool hwGfx, const std::function<const char *(const char *)> &lookup);
    // Writes those values: the one place the program writes its environment. Called first in
    // main, before any thread of the process starts (setenv beside another thread's getenv can
    // crash it); nothing writes the environment afterwards.
    static void prepareEnvironment(const Parameters &parameters);

    // The acceptance-step server reaches the controller and the factory through these.
    SingleInstanceApplication *iApplication = nullptr;
    AppController *iController = nullptr;
    UIFactory *iUIFactory = nullptr;
    BreakpadHandler *iCrashHandler = nullptr;

private:
    bool iInitialised = false;
    bool iLoopRunning = false;
    bool iQuitWhenLoopRuns = false;
};
