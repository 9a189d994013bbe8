#pragma once

#include "dialset_export.h"

#include "FitnessDeviceInfo.h"
#include "UserProfile.h"

#include <QByteArray>

// One watch's settings: integer values by id and the user profile. A watch with a REST
// interface keeps them in its settings document, any other in the settings file 0x00850000.
//
// Ids: 0 time offset in seconds, 1 first-use set-up complete, 2 heart-rate use, 3 language,
// 4 voice language, 5 voice language set. A REST watch holds 0, 1 and 3 only.
class DIALSET_EXPORT ISettings
{
public:
    virtual ~ISettings();

    // A new copy, owned by the caller.
    virtual ISettings *clone() const = 0;
    // The settings travel through the watch's REST interface, not the settings file.
    virtual bool hasRestInterface() const = 0;
    // Something differs from what was created or last loaded.
    virtual bool isModified() const = 0;
    // First use while id 1 is 0 or absent.
    virtual UserProfile getUserProfile() const = 0;
    virtual FitnessDeviceInfo getDeviceInfo() const = 0;
    // The settings file, or for a REST watch its serialised settings document.
    virtual QByteArray serialize() const = 0;
    // Fills the ids the watch model needs that are still absent; true when it added any.
    virtual bool prepare() = 0;
    // False after content of an unknown format was loaded: writing would replace it.
    virtual bool isWritable() const = 0;
    // Bytes as serialize() gives them. Empty or unknown content reads as the defaults
    // (result false for unknown content).
    virtual bool load(const QByteArray &bytes) = 0;
    // Takes the settings file of a new firmware, keeping the values and profile read from
    // the watch. False, and nothing changes, when either firmware has a REST interface.
    virtual bool mergeFirmware(const FitnessDeviceInfo &info, const QByteArray &bytes) = 0;
    // Applies the account profile and the settings answer it carries.
    virtual void setUserProfile(const UserProfile &profile) = 0;
    // False when this watch cannot hold the id or the value.
    virtual bool setValue(int id, int value) = 0;
    // False when the id is absent.
    virtual bool getValue(int id, int *value) const = 0;
};
