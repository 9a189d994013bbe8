// The settings file of a watch without a REST interface (watch file 0x00850000): a file of
// ours loads and reads back the same after a save and a load, and the save of an unchanged
// file of another format is that file, byte for byte, and never written over.
#include "FitnessDeviceInfo.h"
#include "FuzzCheck.h"
#include "ISettings.h"
#include "ISettingsFactory.h"

#include <climits>
#include <memory>

namespace {

// An optical heart-rate watch (product 1003) without a REST interface.
FitnessDeviceInfo fileWatch()
{
    FitnessDeviceInfo info(L"SYSTEST-1");
    info.setProductId("0xeb030000");
    return info;
}

bool sameValues(const ISettings &a, const ISettings &b)
{
    // Ids are any int; the file of ours holds few, so a walk of the small ones and the ends
    // finds any that differ in practice.
    for (int id = -64; id < 64; ++id) {
        int left = 0, right = 0;
        const bool inLeft = a.getValue(id, &left);
        if (inLeft != b.getValue(id, &right) || (inLeft && left != right))
            return false;
    }
    for (int id : { INT_MIN, INT_MAX }) {
        int left = 0, right = 0;
        if (a.getValue(id, &left) != b.getValue(id, &right) || left != right)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FitnessDeviceInfo watch = fileWatch();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const std::unique_ptr<ISettings> settings(ISettingsFactory::create(watch));
    if (settings->hasRestInterface())
        fuzzFail("the watch has a REST interface", QByteArray());
    const bool ours = settings->load(bytes);
    if (settings->isModified())
        fuzzFail("a file just loaded counts as modified", bytes);
    const QByteArray saved = settings->serialize();
    if (!ours) {
        if (saved != bytes || settings->isWritable())
            fuzzFail("a file of another format is not passed on as it is", bytes);
        return 0;
    }

    const std::unique_ptr<ISettings> again(ISettingsFactory::create(watch));
    if (!again->load(saved))
        fuzzFail("a saved file does not load", saved);
    if (!(again->getUserProfile() == settings->getUserProfile()) || !sameValues(*again, *settings))
        fuzzFail("a file changed through a save and a load", saved);
    if (again->serialize() != saved)
        fuzzFail("a second save differs", saved);

    // The ids the watch needs are filled in; the profile stays.
    const UserProfile profile = settings->getUserProfile();
    settings->prepare();
    for (int id = 0; id <= 5; ++id)
        if (!settings->getValue(id, nullptr))
            fuzzFail("prepare left an id out", saved);
    if (settings->getUserProfile() != profile)
        fuzzFail("prepare changed the profile", saved);
    return 0;
}
