// The two description files of a watch folder of the pending-uploads store, one input read as
// both: "deviceinfo.dat" (the device information, read as Latin-1 up to a zero byte) and
// "preferences.dat" (the preferences document). What loads saves, and loads back the same.
#include "FitnessDeviceInfo.h"
#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "Preferences.h"
#include "RetryUtils.h"
#include "SessionID.h"

#include <QCoreApplication>
#include <QFile>

namespace {

const QString kMuid = QStringLiteral("W1");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFolder folder;
    const QString input = folder.filePath(QStringLiteral("input.dat"));
    const QString saved = folder.filePath(QStringLiteral("saved.dat"));
    if (!writeFuzzInput(input, data, size))
        return 0;

    FitnessDeviceInfo info;
    if (RetryUtils::loadFitnessDeviceInfo(input, info)) {
        FitnessDeviceInfo back;
        if (!RetryUtils::saveFitnessDeviceInfo(saved, info) || !RetryUtils::loadFitnessDeviceInfo(saved, back))
            fuzzFail("device information loaded does not save and load");
        if (back != info || !(back.getSessionID() == info.getSessionID()))
            fuzzFail("device information changed through a save and a load");
    }

    Preferences preferences(kMuid);
    preferences.SetWatchName(QStringLiteral("old"));
    const Preferences old(preferences);
    if (RetryUtils::loadPreferences(input, preferences)) {
        Preferences back(kMuid);
        if (!RetryUtils::savePreferences(saved, preferences) || !RetryUtils::loadPreferences(saved, back))
            fuzzFail("preferences loaded do not save and load");
        if (back != preferences)
            fuzzFail("preferences changed through a save and a load");
    } else if (preferences != old) {
        fuzzFail("preferences that did not load changed the record");
    }
    return 0;
}
