#pragma once

#include "dialset_export.h"

#include <QMetaType>
#include <QString>

// The first day of the user's week, as the account and the watch know it. The day names are
// the texts the web service sends in "week_start_day".
class DIALSET_EXPORT OrvaneDayOfWeek
{
public:
    // Numbered as the watch's settings document numbers them.
    enum Day : int { SUNDAY = 1, MONDAY, TUESDAY, WEDNESDAY, THURSDAY, FRIDAY, SATURDAY };

    OrvaneDayOfWeek();
    explicit OrvaneDayOfWeek(Day day);

    static OrvaneDayOfWeek Sunday();
    // "sunday" ... "saturday" in any case. Other text gives Sunday and sets *ok to false.
    static OrvaneDayOfWeek FromString(const QString &text, bool *ok);

    QString ToString() const;
    Day getDay() const { return mDay; }

    bool operator==(const OrvaneDayOfWeek &other) const { return mDay == other.mDay; }
    bool operator!=(const OrvaneDayOfWeek &other) const { return mDay != other.mDay; }

private:
    Day mDay;
};

Q_DECLARE_METATYPE(OrvaneDayOfWeek)
