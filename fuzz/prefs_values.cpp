// The typed values that the application reads from prefs.ini: lists of numbers hold no 0,
// every force command listed is found, the service address for "PalloURL" is made, and a
// firmware's skip count only grows when a skip is counted (it is stored back as text).
// Slower than a parser alone: SystemConfig reads prefs.ini afresh for every value, so that an
// edit by hand counts at once, some twenty reads of the file an input.
#include "FuzzCheck.h"
#include "FuzzSettings.h"
#include "SystemConfig.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray prefs(reinterpret_cast<const char *>(data), int(size));
    fuzzUserData(prefs);

    if (SystemConfig::GetRetryUploadMinGaps().contains(0))
        fuzzFail("a list of numbers with a 0", prefs);
    QString commands;
    SystemConfig::getKeyValue(QStringLiteral("App"), QStringLiteral("ForceCommands"), commands);
    for (const QString &command : commands.split(QLatin1Char(',')))
        if (!command.isEmpty() && !SystemConfig::HaveForceCommand(command.toLower()))
            fuzzFail("a force command listed is not found", prefs);
    SystemConfig::GetDefaultConfigUrl();
    SystemConfig::GetCustomerSupportUrl(QString());
    SystemConfig::GetKivaloActivityUrlOverride(QStringLiteral("https://kivalo.example/a/1"), 12345);
    unsigned int seconds = 0;
    SystemConfig::getTimeKeyValue(QStringLiteral("Environment"), QStringLiteral("UploadTimeoutSecs"), seconds);
    SystemConfig::GetUploadTimeoutSecs();
    SystemConfig::IsDrumaRestEnabled(QStringLiteral("1.3.251"));

    const QString firmware = QStringLiteral("0x00b00005");
    const int skipped = SystemConfig::GetSkippedFirmwareCount(firmware);
    SystemConfig::UpdateSkippedFirmware(firmware);
    if (SystemConfig::GetSkippedFirmwareCount(firmware) < skipped)
        fuzzFail("counting a skip lowered the count", prefs);
    SystemConfig::CanSkipFirmwareUpdate(firmware);
    return 0;
}
