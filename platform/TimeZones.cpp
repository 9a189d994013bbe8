/*
 * Finds a time zone id for an offset by asking ICU for zones with exactly that raw offset,
 * rounding more coarsely until some match. Among the matches an "Etc/" id wins, then the first one
 * in a listed region, then any other.
 */
#include "TimeZones.h"

#include <memory>
#include <unicode/strenum.h>
#include <unicode/timezone.h>

namespace {

// With step 900, 20000 becomes 20450 / 900 = 22 steps, or 19800; -20000 gives -19800.
int roundToStep(int offset, int step)
{
    // Halves away from zero; the division truncates toward zero.
    return offset >= 0 ? (offset + step / 2) / step * step : (offset - step / 2) / step * step;
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// ICU counts offsets in milliseconds. Null stands for a failed lookup, which zoneCount treats as
// no zones.
std::unique_ptr<icu::StringEnumeration> zonesWithOffset(int offsetSeconds)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> zones(
        icu::TimeZone::createEnumerationForRawOffset(offsetSeconds * 1000, status));
    if (U_FAILURE(status))
        return nullptr;
    return zones;
}

int zoneCount(icu::StringEnumeration *zones)
{
    if (!zones)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int count = zones->count(status);
    return U_SUCCESS(status) ? count : 0;
}

} // namespace

std::string TimeZones::getTimeZoneName(int offset)
{
    std::unique_ptr<icu::StringEnumeration> zones;
    // The finest step goes first, so the closest match wins: 20000 is tried as 19980, and as 19800
    // only if no zone has that.
    for (int step : { 60, 900, 1800, 3600 }) {
        zones = zonesWithOffset(roundToStep(offset, step));
        if (zoneCount(zones.get()) > 0)
            break;
    }
    if (!zones)
        return std::string();

    static const char *const kRegions[] = { "Europe/", "America/", "Atlantic/", "Pacific/", "Asia/" };
    std::string result;
    std::string fallback;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    while (const char *id = zones->next(&length, status)) {
        if (U_FAILURE(status))
            break;
        const std::string name(id, length);
        if (startsWith(name, "Etc/"))
            return name;
        // A regional id is settled, but the loop runs on because a later "Etc/" id still takes
        // precedence.
        if (!result.empty())
            continue;
        bool inRegion = false;
        for (const char *region : kRegions)
            inRegion = inRegion || startsWith(name, region);
        if (inRegion)
            result = name;
        else
            fallback = name;
    }
    return result.empty() ? fallback : result;
}
