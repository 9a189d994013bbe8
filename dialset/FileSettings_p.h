#pragma once

#include "ISettings.h"

#include <QMap>

// The settings of a watch without a REST interface, kept in its settings file as JSON:
//
//   {"version": 1,
//    "values": {"0": 0, "1": 1, ...},
//    "profile": {"enabled": true, "birthDate": "2012-05-05", "heightMm": 1650,
//                "weightG": 75000, "male": true, "units": 1, "clock24h": false,
//                "anonymousUpload": false, "hasHrZones": false,
//                "hrZones": [[start, end], ...five pairs], "weekStartDay": "sunday"}}
//
// The profile's language is id 3 and its first use follows id 1; the sync answer of the
// service is not kept.
class FileSettings : public ISettings
{
public:
    static constexpr int kFormatVersion = 1;
    // Anything larger is not a file of ours.
    static constexpr int kMaxFileBytes = 1 << 20;

    explicit FileSettings(const FitnessDeviceInfo &info);

    ISettings *clone() const override;
    bool hasRestInterface() const override { return false; }
    bool isModified() const override;
    UserProfile getUserProfile() const override;
    FitnessDeviceInfo getDeviceInfo() const override { return mInfo; }
    QByteArray serialize() const override;
    bool prepare() override;
    bool isWritable() const override { return mUnknownContent.isEmpty(); }
    bool load(const QByteArray &bytes) override;
    bool mergeFirmware(const FitnessDeviceInfo &info, const QByteArray &bytes) override;
    void setUserProfile(const UserProfile &profile) override;
    bool setValue(int id, int value) override;
    bool getValue(int id, int *value) const override;

private:
    struct Document
    {
        QMap<int, int> values;
        // Without what lives in the values or is not kept.
        UserProfile profile;
        bool operator==(const Document &other) const { return values == other.values && profile == other.profile; }
        bool operator!=(const Document &other) const { return !(*this == other); }
    };

    static Document defaults();
    static UserProfile storedPart(const UserProfile &profile);
    // False when the bytes are no settings file of ours.
    static bool parse(const QByteArray &bytes, Document *document);
    static QByteArray toJson(const Document &document);

    FitnessDeviceInfo mInfo;
    Document mDocument;
    Document mBaseline;
    // Loaded bytes of a format this library does not know; passed on unchanged while
    // nothing was modified.
    QByteArray mUnknownContent;
    // The values and profile came from a settings file of ours.
    bool mReadFromFile = false;
};
