#pragma once

#include "OrvaneMain.h"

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

// Sets the test flag and the start parameters from the command line; a line that does not
// parse changes nothing.
void parseOptions(int argc, char **argv, bool &test, OrvaneMain::Parameters &parameters);
