/*
 * Converts weekdays between their names and the numbers 1 to 7, falling back to Sunday for unknown
 * input.
 */
#include "OrvaneDayOfWeek.h"

namespace {

const char *const kDayNames[] = { "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday" };

} // namespace

OrvaneDayOfWeek::OrvaneDayOfWeek()
    : mDay(SUNDAY)
{
}

// A number outside the enum becomes Sunday, which keeps ToString's table index within 0 to 6.
OrvaneDayOfWeek::OrvaneDayOfWeek(Day day)
    : mDay(day >= SUNDAY && day <= SATURDAY ? day : SUNDAY)
{
}

OrvaneDayOfWeek OrvaneDayOfWeek::Sunday() { return OrvaneDayOfWeek(SUNDAY); }

OrvaneDayOfWeek OrvaneDayOfWeek::FromString(const QString &text, bool *ok)
{
    for (int i = 0; i < 7; ++i) {
        if (text.compare(QLatin1String(kDayNames[i]), Qt::CaseInsensitive) == 0) {
            if (ok)
                *ok = true;
            // The table starts at 0 and the enum at 1: "tuesday" at index 2 gives 3.
            return OrvaneDayOfWeek(static_cast<Day>(SUNDAY + i));
        }
    }
    if (ok)
        *ok = false;
    return Sunday();
}

QString OrvaneDayOfWeek::ToString() const { return QLatin1String(kDayNames[mDay - SUNDAY]); }
