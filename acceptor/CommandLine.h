#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// One option of the program's command line; a null value name makes it a switch.
struct CommandLineOption
{
    const char *name;
    const char *valueName;
    const char *description;
};

// Declared in this order.
extern const std::array<CommandLineOption, 8> kCommandLineOptions;

// What a command line that parsed holds; a text is empty when its option was not given.
struct CommandLineOptions
{
    bool test = false;
    std::optional<QString> watchDir;
    std::optional<QString> appDataDir;
    std::optional<QString> configEnv;
    bool hwGfx = false;
    bool allowMultiple = false;
    bool fromInstaller = false;
    bool hideSplashScreen = false;
};

// False, printing nothing, when the arguments (the program name first) do not parse.
bool readCommandLine(const QStringList &arguments, CommandLineOptions &options);

// Points QT_OPENGL_BUGLIST at "opengl.blacklist.json" unless it is set, even to an empty value.
// Called before any Qt object exists.
void setOpenGlBugList();

// Sets the test flag and the start parameters from the command line; a line that does not
// parse changes nothing. Parameters is the application's start-parameter record.
template<typename Parameters>
void parseOptions(int argc, char **argv, bool &test, Parameters &parameters)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    CommandLineOptions options;
    if (!readCommandLine(arguments, options))
        return;
    test = options.test;
    if (options.watchDir)
        parameters.watchDir = *options.watchDir;
    if (options.appDataDir)
        parameters.appDataDir = *options.appDataDir;
    if (options.configEnv)
        parameters.configEnv = *options.configEnv;
    parameters.hwGfx = options.hwGfx;
    parameters.allowMultiple = options.allowMultiple;
    parameters.fromInstaller = options.fromInstaller;
    parameters.hideSplashScreen = options.hideSplashScreen;
}
