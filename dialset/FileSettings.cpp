/*
 * Holds a JSON settings document in memory beside a baseline copy; a difference between the two is
 * what counts as modified. The setters and prepare touch the current copy alone, while load and an
 * accepted mergeFirmware also set a new baseline. Bytes that do not parse are kept aside, and
 * serialize returns them untouched until something is modified. Language and first use live among
 * the integer values, so they are taken out of the stored profile and put back by getUserProfile.
 */
#include "FileSettings_p.h"

#include "Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <climits>
#include <cmath>

namespace {

struct DefaultValue
{
    int id;
    int value;
};

// Time offset, first use not complete, heart rate off, language and voice language 1.
const DefaultValue kDefaultValues[] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 1 }, { 4, 1 }, { 5, 0 } };

const int kFirstUseId = 1;
const int kLanguageId = 3;

// JSON numbers arrive as doubles. Only a finite whole number from low to high inclusive passes,
// which keeps the callers' casts exact: 3 passes, while 3.5, the string "3" or, for an int range,
// 1e10 do not. On failure *out is untouched.
bool integral(const QJsonValue &value, double low, double high, double *out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number) || number < low || number > high)
        return false;
    *out = number;
    return true;
}

bool read(const QJsonValue &value, bool *out)
{
    if (!value.isBool())
        return false;
    *out = value.toBool();
    return true;
}

bool read(const QJsonValue &value, quint32 *out)
{
    double number = 0;
    if (!integral(value, 0, UINT_MAX, &number))
        return false;
    *out = static_cast<quint32>(number);
    return true;
}

bool read(const QJsonValue &value, qint32 *out)
{
    double number = 0;
    if (!integral(value, INT_MIN, INT_MAX, &number))
        return false;
    *out = static_cast<qint32>(number);
    return true;
}

// A key of the wrong type leaves the profile's value as it is.
template <typename T>
void readField(const QJsonObject &object, const char *key, UserProfile &profile, void (UserProfile::*set)(T))
{
    // T comes from the setter's parameter and so picks the overload of read; a JSON 1 therefore
    // does not satisfy a bool setter.
    T value {};
    if (read(object.value(QLatin1String(key)), &value))
        (profile.*set)(value);
}

UserProfile readProfile(const QJsonObject &object)
{
    UserProfile profile;
    readField(object, "enabled", profile, &UserProfile::setProfileEnabled);
    readField(object, "heightMm", profile, &UserProfile::setHeightMm);
    readField(object, "weightG", profile, &UserProfile::setWeightG);
    readField(object, "male", profile, &UserProfile::setMale);
    readField(object, "units", profile, &UserProfile::setUnits);
    readField(object, "clock24h", profile, &UserProfile::set24HourClock);
    readField(object, "anonymousUpload", profile, &UserProfile::setAnonymousUpload);
    readField(object, "hasHrZones", profile, &UserProfile::setHasHrZones);

    const QJsonValue birth = object.value(QLatin1String("birthDate"));
    if (birth.isString())
        profile.setBirthDate(QDate::fromString(birth.toString(), QStringLiteral("yyyy-MM-dd")));

    const QJsonArray zones = object.value(QLatin1String("hrZones")).toArray();
    // Anything but an array reads as an empty one and skips the loop. A short array leaves the
    // later zones at their defaults, and entries beyond kHrZoneCount are ignored.
    for (int i = 0; i < zones.size() && i < UserProfile::kHrZoneCount; ++i) {
        const QJsonArray pair = zones.at(i).toArray();
        if (pair.size() != 2)
            continue;
        // Starts from the zone's present bounds, because a read that fails leaves its bound alone:
        // ["x", 120] changes the end only.
        UserProfile::HrZone zone = profile.getHrZone(i);
        read(pair.at(0), &zone.start);
        read(pair.at(1), &zone.end);
        profile.setHrZone(i, zone.start, zone.end);
    }

    const QJsonValue day = object.value(QLatin1String("weekStartDay"));
    // An unknown day name becomes Sunday here, whereas a value that is no string keeps the
    // profile's default.
    if (day.isString())
        profile.setWeekStartDay(OrvaneDayOfWeek::FromString(day.toString(), nullptr));
    return profile;
}

QJsonObject writeProfile(const UserProfile &profile)
{
    QJsonArray zones;
    for (int i = 0; i < UserProfile::kHrZoneCount; ++i) {
        const UserProfile::HrZone zone = profile.getHrZone(i);
        zones.append(QJsonArray { zone.start, zone.end });
    }
    QJsonObject object;
    object.insert(QLatin1String("enabled"), profile.isProfileEnabled());
    object.insert(QLatin1String("birthDate"), profile.getBirthDate().toString(QStringLiteral("yyyy-MM-dd")));
    // The unsigned fields are cast because QJsonValue has no constructor for quint32 and the call
    // would be ambiguous; a double holds each 32-bit number exactly.
    object.insert(QLatin1String("heightMm"), double(profile.getHeightMm()));
    object.insert(QLatin1String("weightG"), double(profile.getWeightG()));
    object.insert(QLatin1String("male"), profile.isMale());
    object.insert(QLatin1String("units"), double(profile.getUnits()));
    object.insert(QLatin1String("clock24h"), profile.is24HourClock());
    object.insert(QLatin1String("anonymousUpload"), profile.isAnonymousUpload());
    object.insert(QLatin1String("hasHrZones"), profile.hasHrZones());
    object.insert(QLatin1String("hrZones"), zones);
    object.insert(QLatin1String("weekStartDay"), profile.getWeekStartDay().ToString());
    return object;
}

} // namespace

// The baseline copies mDocument, so mDocument must stay declared before mBaseline. New settings
// thus start unmodified.
FileSettings::FileSettings(const FitnessDeviceInfo &info)
    : mInfo(info)
    , mDocument(defaults())
    , mBaseline(mDocument)
{
}

FileSettings::Document FileSettings::defaults()
{
    Document document;
    for (const DefaultValue &entry : kDefaultValues)
        document.values.insert(entry.id, entry.value);
    return document;
}

// Resets the parts the file does not keep in its profile to fixed values, so that comparing two
// documents ignores them. Two profiles that differ only in their settings answer are stored as
// equal and do not count as a modification.
UserProfile FileSettings::storedPart(const UserProfile &profile)
{
    const UserProfile fresh;
    UserProfile stored = profile;
    stored.setFirstUse(fresh.isFirstUse());
    stored.setLanguage(fresh.getLanguage());
    stored.setSettings(QByteArray());
    stored.setForceSettings(false);
    return stored;
}

bool FileSettings::parse(const QByteArray &bytes, Document *document)
{
    // Checked before the JSON parser does any work; exactly 1048576 bytes still passes.
    if (bytes.size() > kMaxFileBytes)
        return false;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return false;
    const QJsonObject root = json.object();
    double version = 0;
    // Both bounds are kFormatVersion, so only that version is accepted. A missing or newer one
    // makes the whole file unknown content, which protects it from being rewritten in this format.
    if (!integral(root.value(QLatin1String("version")), kFormatVersion, kFormatVersion, &version))
        return false;

    // Filled apart from *document, which is assigned only on success. It does not start from the
    // defaults: ids missing in the file stay absent until prepare adds them.
    Document read;
    const QJsonObject values = root.value(QLatin1String("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        bool ok = false;
        const int id = it.key().toInt(&ok);
        double value = 0;
        // A key that is no int, or a value that is no whole int, drops out alone; the remaining
        // entries are still read.
        if (ok && integral(it.value(), INT_MIN, INT_MAX, &value))
            read.values.insert(id, static_cast<int>(value));
    }
    read.profile = storedPart(readProfile(root.value(QLatin1String("profile")).toObject()));
    *document = read;
    return true;
}

QByteArray FileSettings::toJson(const Document &document)
{
    QJsonObject values;
    // JSON keys are strings, so id 3 is written as "3" and parse converts it back.
    for (auto it = document.values.begin(); it != document.values.end(); ++it)
        values.insert(QString::number(it.key()), it.value());
    QJsonObject root;
    root.insert(QLatin1String("version"), kFormatVersion);
    root.insert(QLatin1String("values"), values);
    root.insert(QLatin1String("profile"), writeProfile(document.profile));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

ISettings *FileSettings::clone() const { return new FileSettings(*this); }

bool FileSettings::isModified() const { return mDocument != mBaseline; }

UserProfile FileSettings::getUserProfile() const
{
    UserProfile profile = mDocument.profile;
    profile.setFirstUse(mDocument.values.value(kFirstUseId, 0) == 0);
    const auto language = mDocument.values.constFind(kLanguageId);
    // A negative number would turn into a huge unsigned one, so -1 leaves the profile's own
    // language in place.
    if (language != mDocument.values.constEnd() && language.value() >= 0)
        profile.setLanguage(static_cast<quint32>(language.value()));
    return profile;
}

QByteArray FileSettings::serialize() const
{
    // After a modification the unknown bytes are no longer returned and JSON built from the
    // defaults plus the changes is. isWritable stays false then, so callers have to ask it before
    // writing.
    if (!mUnknownContent.isEmpty() && !isModified())
        return mUnknownContent;
    return toJson(mDocument);
}

// The baseline does not get the added ids, so a file that lacked one counts as modified
// afterwards. A file holding only ids 0 and 1 gains 2 to 5. Defaults already hold them all, so
// unknown content stays unmodified here.
bool FileSettings::prepare()
{
    bool added = false;
    for (const DefaultValue &entry : kDefaultValues) {
        if (!mDocument.values.contains(entry.id)) {
            mDocument.values.insert(entry.id, entry.value);
            added = true;
        }
    }
    return added;
}

bool FileSettings::load(const QByteArray &bytes)
{
    Document read;
    // Empty bytes count as known but not as read: the defaults apply without a warning, and
    // mReadFromFile becomes false, so a later mergeFirmware lets the new firmware's values win.
    const bool known = bytes.isEmpty() || parse(bytes, &read);
    mDocument = bytes.isEmpty() || !known ? defaults() : read;
    mBaseline = mDocument;
    mReadFromFile = known && !bytes.isEmpty();
    mUnknownContent = known ? QByteArray() : bytes;
    if (!known)
        Logger::LogWarning("FileSettings::load",
            QStringLiteral("Settings file of unknown format (%1 bytes) read as defaults").arg(bytes.size()));
    return known;
}

bool FileSettings::mergeFirmware(const FitnessDeviceInfo &info, const QByteArray &bytes)
{
    if (info.hasRestInterface()) {
        Logger::LogWarning("FileSettings::mergeFirmware", QStringLiteral("New firmware has a REST interface"));
        return false;
    }
    Document next;
    const bool known = bytes.isEmpty() || parse(bytes, &next);
    if (bytes.isEmpty())
        next = defaults();
    // From here on the object describes the new firmware, even if its file turns out to be unknown
    // and the result is false.
    mInfo = info;
    if (!known) {
        // The new firmware's own file goes to the watch as it came.
        Logger::LogWarning("FileSettings::mergeFirmware",
            QStringLiteral("New settings file of unknown format (%1 bytes) kept as it is").arg(bytes.size()));
        // Both copies are made equal so that isModified is false and serialize hands out the new
        // file's bytes.
        mDocument = mBaseline = defaults();
        mUnknownContent = bytes;
        mReadFromFile = false;
        return false;
    }
    // Taken before the watch's values are laid over the new file, so isModified then tells whether
    // the merged result differs from what the firmware brought.
    mBaseline = next;
    // The watch's values win id by id, and ids found only in the new file remain: {0: 0, 6: 1}
    // under {0: 3600, 3: 2} gives {0: 3600, 3: 2, 6: 1}. If nothing was read from a file, the
    // current values, those from setValue included, give way to the new file.
    if (mReadFromFile) {
        for (auto it = mDocument.values.begin(); it != mDocument.values.end(); ++it)
            next.values.insert(it.key(), it.value());
        next.profile = mDocument.profile;
    }
    mDocument = next;
    mUnknownContent.clear();
    return true;
}

void FileSettings::setUserProfile(const UserProfile &profile)
{
    // First use is not taken from the profile; it changes only through id 1.
    mDocument.profile = storedPart(profile);
    // The values are ints, so a language above INT_MAX cannot be held and the previous one stays.
    if (profile.getLanguage() <= quint32(INT_MAX))
        mDocument.values.insert(kLanguageId, static_cast<int>(profile.getLanguage()));
    if (!profile.getSettings().isEmpty())
        Logger::LogInformation("FileSettings::setUserProfile",
            QStringLiteral("Settings answer (%1 bytes) not used: no REST interface").arg(profile.getSettings().size()));
}

bool FileSettings::setValue(int id, int value)
{
    // Accepts any id, including ones without a default; they are written to the file like the
    // others.
    mDocument.values.insert(id, value);
    return true;
}

bool FileSettings::getValue(int id, int *value) const
{
    const auto it = mDocument.values.constFind(id);
    if (it == mDocument.values.constEnd())
        return false;
    // A null pointer makes the call a plain test for presence.
    if (value)
        *value = it.value();
    return true;
}
