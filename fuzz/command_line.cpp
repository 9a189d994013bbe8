// The program's command line, the arguments split at NUL bytes: a line that does not parse
// changes nothing, and one that does sets only what its arguments name.
#include "FuzzCheck.h"

#include "CommandLine.h"

#include <QStringList>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // The program name comes first, as in main. Splitting an empty input still yields one empty
    // part, so the parser gets at least two arguments.
    std::vector<QByteArray> storage{QByteArrayLiteral("acceptor")};
    for (const QByteArray &argument : bytes.split('\0'))
        storage.push_back(argument);
    // data() on a non-const array detaches it, so each pointer leads to a writable,
    // zero-terminated buffer owned by storage, which must stay unchanged while argv is in use.
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Start values that betray a write: a cleared flag or a replaced text no longer matches them.
    const QString kept = QStringLiteral("kept");
    bool test = true;
    OrvaneMain::Parameters parameters{kept, kept, kept, true, true, true, true};
    parseOptions(int(storage.size()), argv.data(), test, parameters);

    QStringList arguments;
    for (const QByteArray &argument : storage)
        arguments << QString::fromUtf8(argument);
    // The same arguments are read a second time, and this result is the yardstick for what
    // parseOptions did above.
    CommandLineOptions options;
    const bool parsed = readCommandLine(arguments, options);
    // Accepts "--watches" and "--watches=dir", but not "--watchesdir".
    const auto named = [&arguments](const char *name) {
        const QString option = QStringLiteral("--") + QLatin1String(name);
        for (const QString &argument : arguments) {
            if (argument == option || argument.startsWith(option + QLatin1Char('=')))
                return true;
        }
        return false;
    };
    if (!parsed) {
        if (!test || parameters.watchDir != kept || parameters.appDataDir != kept || parameters.configEnv != kept
            || !parameters.hwGfx || !parameters.allowMultiple || !parameters.fromInstaller || !parameters.hideSplashScreen)
            fuzzFail("a line that does not parse changed the parameters", bytes.toHex());
        return 0;
    }
    // An absent text must leave "kept" in place. The flags have no absent state, so an option that
    // is false must have overwritten the initial true.
    const auto text = [&kept](const std::optional<QString> &value) { return value ? *value : kept; };
    if (test != options.test || parameters.watchDir != text(options.watchDir) || parameters.appDataDir != text(options.appDataDir)
        || parameters.configEnv != text(options.configEnv) || parameters.hwGfx != options.hwGfx
        || parameters.allowMultiple != options.allowMultiple || parameters.fromInstaller != options.fromInstaller
        || parameters.hideSplashScreen != options.hideSplashScreen)
        fuzzFail("the parameters differ from the parsed line", bytes.toHex());
    // What is set must at least be named on the line.
    if ((options.test && !named("test")) || (options.watchDir && !named("watches")) || (options.appDataDir && !named("appData"))
        || (options.configEnv && !named("setEnv")) || (options.allowMultiple && !named("allowMultiple")))
        fuzzFail("an option was set that the line does not name", bytes.toHex());
    return 0;
}
