#include "RFC822Date.h"

#include <cmath>
#include <memory>
#include <vector>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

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

// Building a formatter loads its locale's data, far dearer than a parse: each thread builds
// the set once and keeps it (a formatter is not safe to share between threads).
struct Formatters
{
    std::vector<std::unique_ptr<icu::SimpleDateFormat>> strict;
    // The locale's own pattern for weekday, day, numeric month, year, time and zone, lenient.
    std::unique_ptr<icu::SimpleDateFormat> localePattern;
};

Formatters makeFormatters()
{
    Formatters made;
    const icu::Locale locale("en_GB");
    for (const char *pattern : kHttpPatterns) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern, -1, US_INV), locale, status);
        if (U_FAILURE(status))
            continue;
        format->setLenient(false);
        // asctime carries no zone: its times are GMT.
        format->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
        made.strict.push_back(std::move(format));
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return made;
    const icu::UnicodeString pattern
        = generator->getBestPattern(icu::UnicodeString("E, d MM yyyy hh:mm:ss Z", -1, US_INV), status);
    if (U_FAILURE(status))
        return made;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_SUCCESS(status))
        made.localePattern = std::move(format);
    return made;
}

Formatters &formatters()
{
    thread_local Formatters kept = makeFormatters();
    return kept;
}

bool parseStrict(Formatters &set, const icu::UnicodeString &text, long &seconds)
{
    for (const auto &format : set.strict) {
        icu::ParsePosition position(0);
        const UDate millis = format->parse(text, position);
        if (position.getErrorIndex() < 0 && position.getIndex() == text.length()
            && toSeconds(millis, seconds))
            return true;
    }
    return false;
}

bool parseLocalePattern(Formatters &set, const icu::UnicodeString &text, long &seconds)
{
    if (!set.localePattern)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = set.localePattern->parse(text, status);
    return U_SUCCESS(status) && toSeconds(millis, seconds);
}

// Every form read names its weekday: a text without a letter (the plain seconds of a
// "Retry-After", say) is no date, and needs no formatter's look.
bool holdsLetter(const icu::UnicodeString &text)
{
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        if (u_isalpha(text.char32At(i)))
            return true;
    }
    return false;
}

} // namespace

long RFC822Date::parse(const char *text)
{
    if (!text || !*text)
        return 0;
    const icu::UnicodeString unicodeText = icu::UnicodeString::fromUTF8(text);
    if (!holdsLetter(unicodeText))
        return 0;
    Formatters &set = formatters();
    long seconds = 0;
    if (parseStrict(set, unicodeText, seconds) || parseLocalePattern(set, unicodeText, seconds))
        return seconds;
    return 0;
}
