#pragma once

#include "hearth_export.h"

#include <QString>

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
    // abort at the first window. OpenGL draws on the GUI thread (unless QSG_RENDER_LOOP says
    // otherwise). A QT_QUICK_BACKEND of the environment still decides. Before the first
    // window; returns what was chosen, for the log.
    static QString selectSceneGraph(bool hwGfx);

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
