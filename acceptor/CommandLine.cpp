/*
 * Turns the program's arguments into start-up parameters in two stages. readCommandLine()
 * registers the option table with a fresh QCommandLineParser and copies what was given into a
 * CommandLineOptions; parseOptions() then moves that into the caller's test flag and
 * OrvaneMain::Parameters. The option names stand both in the table and in the lookups of
 * readCommandLine(), so a renamed or added option has to change in both places.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

const std::array<CommandLineOption, 8> kCommandLineOptions = {{
    {"test", nullptr, "Enable cucumber test mode."},
    {"hw-gfx", nullptr, "Enable hardware graphics."},
    {"watches", "watchDir", "Specify the test watch directory."},
    {"appData", "appDataDir", "Specify the app Data (Prefs) directory."},
    {"setEnv", "setConfigEnv", "Specify the ConfigService environment - sets prefs.ini"},
    {"allowMultiple", nullptr, "Allow multiple instances to be run simultaneously"},
    {"fromInstaller", nullptr, "Launched from installer"},
    {"hideSplashScreen", nullptr, "Hide splash screen on launch"},
}};

bool readCommandLine(const QStringList &arguments, CommandLineOptions &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Marlek Kivalo Connect"));
    for (const CommandLineOption &option : kCommandLineOptions) {
        // An empty value name makes Qt treat the option as a switch, which takes no argument.
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString::fromLatin1(option.description),
                                            option.valueName ? QString::fromLatin1(option.valueName) : QString()));
    }
    // parse(), unlike process(), neither prints nor exits.
    if (!parser.parse(arguments))
        return false;

    // Asking isSet() first keeps an option given with an empty value apart from one not given;
    // value() alone returns an empty string for both.
    const auto text = [&parser](const char *name) -> std::optional<QString> {
        const QString option = QString::fromLatin1(name);
        return parser.isSet(option) ? std::optional<QString>(parser.value(option)) : std::nullopt;
    };
    options.test = parser.isSet(QStringLiteral("test"));
    options.watchDir = text("watches");
    options.appDataDir = text("appData");
    options.configEnv = text("setEnv");
    options.hwGfx = parser.isSet(QStringLiteral("hw-gfx"));
    options.allowMultiple = parser.isSet(QStringLiteral("allowMultiple"));
    options.fromInstaller = parser.isSet(QStringLiteral("fromInstaller"));
    options.hideSplashScreen = parser.isSet(QStringLiteral("hideSplashScreen"));
    return true;
}

void parseOptions(int argc, char **argv, bool &test, OrvaneMain::Parameters &parameters)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    CommandLineOptions options;
    if (!readCommandLine(arguments, options))
        return;
    test = options.test;
    // A text option that was not given leaves the caller's value standing, whereas the switches
    // below are written either way, so an absent one becomes false.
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
