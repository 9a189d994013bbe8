#pragma once

#include "OrvaneDayOfWeek.h"

#include <QByteArray>
#include <QDate>
#include <QMetaType>

#include <array>

// The account user's profile as it travels between the web service, the watch's settings and
// the registration page. It lives with the watch settings that take and give it, below the
// services library, which registers the meta type.
class UserProfile
{
public:
    struct HrZone
    {
        qint32 start = 0;
        qint32 end = 0;
        bool operator==(const HrZone &other) const { return start == other.start && end == other.end; }
    };
    static constexpr int kHrZoneCount = 5;

    // Units, distance and weight: 0 km and kg, 1 neither, 2 km only, 3 kg only.
    static constexpr quint32 kUnitsKmKg = 0;
    static constexpr quint32 kUnitsMiLb = 1;
    static constexpr quint32 kUnitsKmLb = 2;
    static constexpr quint32 kUnitsMiKg = 3;

    // Whether the watch uses the profile's body values; kept by the watch settings only.
    bool isProfileEnabled() const { return mProfileEnabled; }
    void setProfileEnabled(bool enabled) { mProfileEnabled = enabled; }

    // Invalid when the service's text was no "yyyy-MM-dd" date.
    QDate getBirthDate() const { return mBirthDate; }
    void setBirthDate(const QDate &date) { mBirthDate = date; }

    quint32 getHeightMm() const { return mHeightMm; }
    void setHeightMm(quint32 millimetres) { mHeightMm = millimetres; }

    quint32 getWeightG() const { return mWeightG; }
    void setWeightG(quint32 grams) { mWeightG = grams; }

    bool isMale() const { return mMale; }
    void setMale(bool male) { mMale = male; }

    // The watch's language code.
    quint32 getLanguage() const { return mLanguage; }
    void setLanguage(quint32 language) { mLanguage = language; }

    quint32 getUnits() const { return mUnits; }
    void setUnits(quint32 units) { mUnits = units; }

    bool is24HourClock() const { return m24HourClock; }
    void set24HourClock(bool on) { m24HourClock = on; }

    bool isAnonymousUpload() const { return mAnonymousUpload; }
    void setAnonymousUpload(bool allowed) { mAnonymousUpload = allowed; }

    // The watch has not finished its first-use set-up; the watch settings report it.
    bool isFirstUse() const { return mFirstUse; }
    void setFirstUse(bool firstUse) { mFirstUse = firstUse; }

    bool hasHrZones() const { return mHasHrZones; }
    void setHasHrZones(bool has) { mHasHrZones = has; }

    // A zero zone for an index out of range; setting one is ignored.
    HrZone getHrZone(int index) const { return validZone(index) ? mHrZones[size_t(index)] : HrZone(); }
    void setHrZone(int index, qint32 start, qint32 end)
    {
        if (validZone(index))
            mHrZones[size_t(index)] = HrZone { start, end };
    }

    OrvaneDayOfWeek getWeekStartDay() const { return mWeekStartDay; }
    void setWeekStartDay(const OrvaneDayOfWeek &day) { mWeekStartDay = day; }

    // The settings document the service returned for the watch; empty when no sync took place.
    QByteArray getSettings() const { return mSettings; }
    void setSettings(const QByteArray &settings) { mSettings = settings; }

    // True when those settings replace the watch's ("FORCE"), false for a patch ("PATCH").
    bool isForceSettings() const { return mForceSettings; }
    void setForceSettings(bool force) { mForceSettings = force; }

    bool operator==(const UserProfile &other) const
    {
        return mProfileEnabled == other.mProfileEnabled && mBirthDate == other.mBirthDate
            && mHeightMm == other.mHeightMm && mWeightG == other.mWeightG && mMale == other.mMale
            && mLanguage == other.mLanguage && mUnits == other.mUnits && m24HourClock == other.m24HourClock
            && mAnonymousUpload == other.mAnonymousUpload && mFirstUse == other.mFirstUse
            && mHasHrZones == other.mHasHrZones && mHrZones == other.mHrZones
            && mWeekStartDay == other.mWeekStartDay && mSettings == other.mSettings
            && mForceSettings == other.mForceSettings;
    }
    bool operator!=(const UserProfile &other) const { return !(*this == other); }

private:
    static bool validZone(int index) { return index >= 0 && index < kHrZoneCount; }

    bool mProfileEnabled = true;
    QDate mBirthDate = QDate(2012, 5, 5);
    quint32 mHeightMm = 1650;
    quint32 mWeightG = 75000;
    bool mMale = true;
    quint32 mLanguage = 1;
    quint32 mUnits = kUnitsMiLb;
    bool m24HourClock = false;
    bool mAnonymousUpload = false;
    bool mFirstUse = true;
    bool mHasHrZones = false;
    std::array<HrZone, kHrZoneCount> mHrZones {};
    OrvaneDayOfWeek mWeekStartDay = OrvaneDayOfWeek::Sunday();
    QByteArray mSettings;
    bool mForceSettings = false;
};

Q_DECLARE_METATYPE(UserProfile)
