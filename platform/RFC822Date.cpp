#include "RFC822Date.h"

#include <cmath>
#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

// The forms HTTP allows for a date (RFC 7231 7.1.1.1): IMF-fixdate, with a numeric zone as
// older servers send it, RFC 850 and asctime. Each must match the whole text.
const char *const kHttpPatterns[] = {
    "EEE, d MMM yyyy HH:mm:ss zzz",
    "EEE, d MMM yyyy HH:mm:ss Z",
    "EEEE, d-MMM-yy HH:mm:ss zzz",
    "EEE MMM d HH:mm:ss yyyy",
};

bool toSeconds(UDate millis, long &seconds)
{
    const double value = std::trunc(millis / 1000.0);
    if (!std::isfinite(value))
        return false;
    seconds = static_cast<long>(value);
    return true;
}

bool parseStrict(const icu::UnicodeString &text, const icu::Locale &locale, long &seconds)
{
    for (const char *pattern : kHttpPatterns) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat format(icu::UnicodeString(pattern, -1, US_INV), locale, status);
        if (U_FAILURE(status))
            continue;
        format.setLenient(false);
        // asctime carries no zone: its times are GMT.
        format.adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
        icu::ParsePosition position(0);
        const UDate millis = format.parse(text, position);
        if (position.getErrorIndex() < 0 && position.getIndex() == text.length()
            && toSeconds(millis, seconds))
            return true;
    }
    return false;
}

// The locale's own pattern for weekday, day, numeric month, year, time and zone, parsed leniently.
bool parseLocalePattern(const icu::UnicodeString &text, const icu::Locale &locale, long &seconds)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return false;
    const icu::UnicodeString pattern
        = generator->getBestPattern(icu::UnicodeString("E, d MM yyyy hh:mm:ss Z", -1, US_INV), status);
    if (U_FAILURE(status))
        return false;
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return false;
    const UDate millis = format.parse(text, status);
    return U_SUCCESS(status) && toSeconds(millis, seconds);
}

} // namespace

long RFC822Date::parse(const char *text)
{
    if (!text || !*text)
        return 0;
    const icu::Locale locale("en_GB");
    const icu::UnicodeString unicodeText = icu::UnicodeString::fromUTF8(text);
    long seconds = 0;
    if (parseStrict(unicodeText, locale, seconds) || parseLocalePattern(unicodeText, locale, seconds))
        return seconds;
    return 0;
}
