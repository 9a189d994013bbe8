// The account's profile reply: any input fills the profile or leaves it exactly as it was,
// and what the service never sets stays as it was.
#include "GetUserRequestKivalo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), int(size));
    UserProfile start;
    start.setProfileEnabled(false);
    start.setSettings("kept");
    start.setForceSettings(true);
    UserProfile profile = start;
    const bool parsed = GetUserRequestKivalo::parseUserPrefs(reply, profile);
    if (!parsed && profile != start)
        std::abort();
    if (profile.isProfileEnabled() || !profile.isFirstUse() || profile.getSettings() != "kept" || !profile.isForceSettings()
        || profile.getUnits() > UserProfile::kUnitsMiKg)
        std::abort();
    return 0;
}
