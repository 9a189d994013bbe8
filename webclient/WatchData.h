#pragma once

#include "wharf_export.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

class ConfigService;
class FitnessDeviceInfo;
class Preferences;

// What travels with one watch through the application: its identity, the device information
// and preferences read from it, its own configuration service (made on demand once both are
// seeded, dropped by every seed), the anonymous-data choice and the files the service asked
// for. Getters hand out weak references; a caller that keeps an object across an event-loop
// turn holds it strongly for that time, and it outlives a seed that replaces it.
class WHARF_EXPORT WatchData : public QObject
{
    Q_OBJECT

public:
    using UploadRequest = QPair<QString, bool>;

    explicit WatchData(const QString &muid, QObject *parent = nullptr);
    // A copy holds copies of the objects and a clone of the service (sharing its access
    // manager), but none of the upload requests.
    WatchData(const WatchData &other);
    WatchData &operator=(const WatchData &other);
    ~WatchData() override;

    QString getMUID() const { return mMUID; }
    bool getSendAnonymousData() const { return mSendAnonymousData; }
    void setSendAnonymousData(bool send) { mSendAnonymousData = send; }
    bool getDeclinedRegistration() const;

    QWeakPointer<FitnessDeviceInfo> getFitnessDeviceInfo() const { return mFitnessDeviceInfo; }
    QWeakPointer<Preferences> getPreferences() const { return mPreferences; }
    // Null until both seeds are there. A new service is not configured yet: its owner starts
    // the fetch.
    QWeakPointer<ConfigService> getConfigService();
    bool isConfigured() const;
    static bool assertConfigured(const QString &caller, const QSharedPointer<WatchData> &data);

    void seedFitnessDeviceInfo(const FitnessDeviceInfo &info);
    void seedPreferences(const Preferences &prefs);

    // `fileId` as "0x" and eight hex digits.
    void addUploadRequest(QString fileId, bool deleteAfterUpload);
    QList<UploadRequest> getUploadRequests() const { return mUploadRequests; }
    void clearUploadRequests() { mUploadRequests.clear(); }

    QString shortSummaryString() const;

signals:
    // After every successful fetch of the current service.
    void configured();

public slots:
    void onConfigServiceReply();

private:
    void copyFrom(const WatchData &other);
    void holdService(ConfigService *service);
    void dropService();
    void checkMUID(const QString &seeded, const char *origin) const;

    QString mMUID;
    bool mSendAnonymousData = false;
    QSharedPointer<FitnessDeviceInfo> mFitnessDeviceInfo;
    QSharedPointer<Preferences> mPreferences;
    QSharedPointer<ConfigService> mConfigService;
    QList<UploadRequest> mUploadRequests;
};
