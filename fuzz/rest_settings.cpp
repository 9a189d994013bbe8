// The settings document of a watch with a REST interface, as read from the watch, and the same
// bytes as the service's answer to the settings sync. A document just loaded counts as
// unchanged; its profile applied to it reads back the same, and applying that again changes
// nothing; an answer is applied or refused, and what it leaves is a document that loads.
#include "FitnessDeviceInfo.h"
#include "FuzzCheck.h"
#include "ISettings.h"
#include "ISettingsFactory.h"
#include "UserProfile.h"

#include <memory>

namespace {

// Product 2017, a watch that speaks REST.
FitnessDeviceInfo restWatch()
{
    FitnessDeviceInfo info(L"SYSTEST-1");
    info.setProductId("0xe1070000");
    return info;
}

std::unique_ptr<ISettings> settingsOf(const FitnessDeviceInfo &watch)
{
    std::unique_ptr<ISettings> settings(ISettingsFactory::create(watch));
    if (!settings || !settings->hasRestInterface())
        fuzzFail("the watch has no REST interface");
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FitnessDeviceInfo watch = restWatch();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    const std::unique_ptr<ISettings> settings = settingsOf(watch);
    settings->load(bytes);
    if (settings->isModified())
        fuzzFail("a document just loaded counts as modified");
    for (int id : { 0, 1, 3 })
        settings->getValue(id, nullptr);

    const UserProfile profile = settings->getUserProfile();
    settings->setUserProfile(profile);
    const QByteArray applied = settings->serialize();
    if (!(settings->getUserProfile() == profile))
        fuzzFail("the document's own profile reads back otherwise once applied");
    settings->setUserProfile(settings->getUserProfile());
    if (settings->serialize() != applied)
        fuzzFail("applying the same profile again changed the document");

    UserProfile answer;
    answer.setSettings(bytes);
    answer.setForceSettings(size > 0 && (data[0] & 1));
    const std::unique_ptr<ISettings> synced = settingsOf(watch);
    synced->setUserProfile(answer);
    synced->getUserProfile();
    const std::unique_ptr<ISettings> next = settingsOf(watch);
    if (!next->load(synced->serialize()))
        fuzzFail("a synced document does not load");
    return 0;
}
