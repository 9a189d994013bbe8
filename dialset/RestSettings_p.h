#pragma once

#include "ISettings.h"

#include "settingsprotobufs.pb.h"

// The settings of a watch with a REST interface: its settings document. Ids 0, 1 and 3 are
// the document's UTC offset, first-use-completed switch and language; what the application
// changes is stamped with the current UTC time.
class RestSettings : public ISettings
{
public:
    explicit RestSettings(const FitnessDeviceInfo &info);

    ISettings *clone() const override;
    bool hasRestInterface() const override { return true; }
    bool isModified() const override;
    UserProfile getUserProfile() const override;
    FitnessDeviceInfo getDeviceInfo() const override { return mInfo; }
    QByteArray serialize() const override;
    bool prepare() override { return false; }
    bool isWritable() const override { return true; }
    bool load(const QByteArray &bytes) override;
    bool mergeFirmware(const FitnessDeviceInfo &info, const QByteArray &bytes) override;
    void setUserProfile(const UserProfile &profile) override;
    bool setValue(int id, int value) override;
    bool getValue(int id, int *value) const override;

private:
    void applyProfile(const UserProfile &profile);

    FitnessDeviceInfo mInfo;
    protobuf::http::settings::SettingsV1 mDocument;
    QByteArray mBaseline;
};
