#pragma once

#include "SessionID.h"
#include "tether_export.h"

#include <string>

// Which watch is connected and what it can do. Every capability rests on the product value,
// read from the product id text ("0x" + the value's four bytes, least significant first).
class TETHER_EXPORT FitnessDeviceInfo
{
public:
    FitnessDeviceInfo();
    explicit FitnessDeviceInfo(const std::wstring &muid);
    virtual ~FitnessDeviceInfo();

    const std::wstring &getMUID() const { return mMUID; }
    const std::string &getHwRevision() const { return mHwRevision; }
    const std::string &getProductId() const { return mProductId; }
    const std::string &getSwVersion() const { return mSwVersion; }
    unsigned int getBLEVersion() const { return mBLEVersion; }
    bool inRecoveryMode() const { return mInRecovery; }
    bool isFirstUse() const { return mIsFirstUse; }
    unsigned int getIntVolStatus() const { return mIntVolStatus; }
    unsigned int getExtVolStatus() const { return mExtVolStatus; }
    long getConnectTime() const { return mConnectTime; }

    void setMUID(const std::wstring &muid) { mMUID = muid; }
    // The texts are kept as well-formed UTF-8: a byte that is not is stored as U+FFFD.
    void setHwRevision(const std::string &revision);
    void setProductId(const std::string &productId);
    void setSwVersion(const std::string &version);
    void setBLEVersion(unsigned int version) { mBLEVersion = version; }
    void setInRecoveryMode(bool inRecovery) { mInRecovery = inRecovery; }
    void setIsFirstUse(bool firstUse) { mIsFirstUse = firstUse; }
    void setIntVolStatus(unsigned int status) { mIntVolStatus = status; }
    void setExtVolStatus(unsigned int status) { mExtVolStatus = status; }
    void setConnectTime(long secs) { mConnectTime = secs; }

    SessionID getSessionID() const;

    // The connect time is not compared.
    bool operator==(const FitnessDeviceInfo &other) const;
    bool operator!=(const FitnessDeviceInfo &other) const;

    // Neither the connect time nor the volume statuses are part of the JSON form.
    std::string serialize() const;
    bool deserialize(const std::string &json);

    // 0 when the text does not hold eight hex digits after an optional "0x".
    unsigned int getProductIdValue() const;
    // The product value in decimal, as the web service knows it.
    std::string getProductIdSwapped() const;

    // 0 nothing to do, 1 try a reboot, 2 format the volume, 3 the volume is broken.
    int getVolAction(unsigned int status) const;
    int getIntVolAction() const;
    int getExtVolAction() const;

    bool isPervoDevice() const;
    bool isTaskelDevice() const;
    bool isMundroDevice() const;
    bool isGravikDevice() const;
    bool isSopwenDevice() const;
    bool isDrumaDevice() const;
    bool isQuilletDevice() const;
    bool isZentheDevice() const;
    bool isVantorDevice() const;
    bool isEskariDevice() const;
    bool isCardioDevice() const;
    bool isMusicDevice() const;
    bool hasMassStorage() const;
    bool isGPSDevice() const;
    bool hasLanguageSupport() const;
    bool isGolfDevice() const;
    bool isGolfV1MapDevice() const;
    bool waitForEphemerisUpdated() const;
    bool hasRestInterface() const;
    bool tryToFixFiles() const;
    bool updateRTC() const;
    int getMaximumPlaylists() const;

private:
    std::wstring mMUID;
    std::string mHwRevision;
    std::string mProductId;
    std::string mSwVersion;
    unsigned int mBLEVersion = 0;
    bool mInRecovery = false;
    bool mIsFirstUse = false;
    unsigned int mIntVolStatus = 0;
    unsigned int mExtVolStatus = 0;
    long mConnectTime;
};
