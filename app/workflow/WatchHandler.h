#pragma once

#include "IDeviceHandler.h"
#include "PendingUploadsStore.h"
#include "RequestFailure.h"
#include "StateHelpers.h"
#include "TaggedStateMachine.h"
#include "hearth_export.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>
#include <QWeakPointer>

class ConfigService;
class QAbstractState;
class FirmwareUpdateInfo;
class IFilteredSessionManager;
class IWatchStateFactory;
class ManualRetryUploader;
class MusicManager;
class OrvaneUpdateManager;
class PendingUploadsStore;
class QueuedUploader;
class RetryUploader;
class SettingsController;
class WatchData;
class WatchHandlerConnector;
class WatchStatistics;

namespace Util {
class IProxyTimer;
}

// The controller of one watch: owns the watch's state machine, its window's connector and
// settings controller, and what the states share. It turns device events into machine
// signals and passes every state entry and progress to the connector. It lives as long as
// the application, across unplug and replug.
class HEARTH_EXPORT WatchHandler : public IDeviceHandler
{
    Q_OBJECT

public:
    enum StateTag {
        INITIAL = 0,
        GETDEVINFO = 1,
        GETDEVPREFS = 2,
        GETDEVCONFIG = 3,
        CHECKREGISTRATION = 4,
        GETKIVALOSETTINGS = 5,
        FIRSTTIMEUSE = 6,
        REGISTRATION = 7,
        CHECKINGORVANE = 8,
        ORVANEAVAILABLE = 9,
        ORVANEDOWNLOADING = 10,
        CHECKINGFIRMWARE = 11,
        FIRMWAREAVAILABLE = 12,
        FIRMWAREREQUIRED = 13,
        FIRMWAREUPDATING = 14,
        ISGOLF = 15,
        UPLOADWORKOUTS = 16,
        UPLOADSTEPS = 17,
        UPLOADUSAGEDATA = 18,
        REBOOTINGAFTERRESET = 19,
        REBOOTINGAFTERUPDATE = 20,
        CHARGING = 21,
        CHARGED = 22,
        FIRMWAREUPDATINGONRESET = 23,
        RESETDEVICE = 24,
        HWRESETDEVICE = 25,
        HWRESETREADY = 26,
        REBOOTFAILEDUPGRADE = 27,
        // Carried by no state.
        CONFIGURED = 28,
        QUICKFIX = 29,
        FIXUPWATCH = 30,
        UPLOADANON = 31,
        PROCESSMANIFEST = 32,
        PROCESSCOURSESUMMARY = 33,
        GLOBALPROCESSCOURSES = 34,
        FIXCOURSESUMMARY = 35,
        REBOOTINGAFTERGOLF = 36,
        UPLOADREQUESTED = 37,
        MUSICFIRSTTIMEUSE = 38,
        MUSICSCANNINGPLAYLIST = 39,
        MUSICLOSTSTORAGE = 40,
        PROCESSWATCHNAME = 41,
        DEREGISTERWATCH = 42,
        // Carried by no state.
        REREGISTERWATCH = 43,
        GETCUSTOMCONFIGURL = 44,
        PROCESSCONFIGURL = 45,
        CONFIRMRESET = 46,
        CONFIRMGOLFGLOBALUPDATE = 47,
        CONFIRMDECLINEREGISTRATION = 48,
        REGISTRATIONDECLINED = 49,
        ERRORSTATE = 50,
        REBOOTINGONREQUEST = 51,
    };
    Q_ENUM(StateTag)

    // The states are the production ones.
    WatchHandler(const QSharedPointer<WatchData> &watchData, const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<QueuedUploader> &queuedUploader,
        const QSharedPointer<RetryUploader> &retryUploader,
        const QSharedPointer<ManualRetryUploader> &manualRetryUploader,
        const QSharedPointer<OrvaneUpdateManager> &updateManager, QObject *parent = nullptr);
    // The states come from `states`, which is used only while the constructor runs.
    WatchHandler(const QSharedPointer<WatchData> &watchData, const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<QueuedUploader> &queuedUploader,
        const QSharedPointer<RetryUploader> &retryUploader,
        const QSharedPointer<ManualRetryUploader> &manualRetryUploader,
        const QSharedPointer<OrvaneUpdateManager> &updateManager, const IWatchStateFactory &states,
        QObject *parent = nullptr);
    ~WatchHandler() override;

    QWeakPointer<const WatchStatus> getWatchStatus() const override;
    bool isRebooting() const override;
    bool isConnected() const override;

    virtual QWeakPointer<WatchStatistics> getWatchStatistics() const;
    // Null until the watch disk was first seen.
    virtual QWeakPointer<MusicManager> getMusicManager() const;

    // INITIAL while the machine has no single current state.
    StateTag getState() const;
    static QString enumToString(StateTag tag);

    const TaggedStateMachine<StateTag> &getStateMachine() const { return m_machine; }
    QSharedPointer<SettingsController> getSettingsController() const { return m_settingsController; }
    // The default configuration service made at construction, until its reply came.
    QPointer<ConfigService> getFallbackConfigService() const { return m_fallbackConfigService; }
    // The timer that waits for the end of a time the software service said it is busy until;
    // a test hands in one it fires itself.
    void setBusyEndTimer(const QSharedPointer<Util::IProxyTimer> &timer);

public slots:
    void onDeviceAdded(const DeviceDetails &details) override;
    void onDeviceRemoved(const DeviceDetails &details) override;
    void onStorageAdded(const MassStorageInfo &info) override;
    void onStorageRemoved(const MassStorageInfo &info) override;
    void onInformationResponse(QJsonObject response) override;
    void onRetryUploads() override;

    void onErrorReport(QString aMUID, int aType, QString aDetails, RequestFailure aFailure);
    void onProgress();
    void onWaitingForService(bool waiting);
    void onStateEntered();
    void onDeviceConfigured();
    void onDisconnectError();
    void onShowMusicPage();
    void onGotDeviceInfo();
    void onSkipFirmwareUpdate();
    void onGotDevicePreferences();
    void onPendingUploadCountChanged();
    // The declined road, or a store that took nothing, left files on the watch that this
    // computer could not keep.
    void onFilesNotKept(const StateHelpers::NotWritten &why, const QStringList &fileIds);
    // Workouts sent whose copy this computer could not keep (the visit's, or a retry's).
    void onSentNotKept(const StateHelpers::NotWritten &why, const QStringList &ids);
    // An upload of workouts, or its retry, failed for `count` of them.
    void onUploadsFailed(int count);
    // The watch did not finish loading its GPS data in time; the road went on without it.
    void onQuickFixTimedOut();
    // A golf map update: nothing new on the service, or maps written to the watch.
    void onGolfMapsUpToDate();
    void onGolfMapsUpdated();
    void onFallbackConfigService(bool isOK);

signals:
    void deviceAdded();
    void deviceRemoved();
    void restartStateMachine();

private:
    void configureStateMachine();
    void onLocaleChanged();
    void onAddMKBinsToRetry(const QList<QUrl> &urls);
    void onManualRetryUploaderFinished(int errors);
    // A retry, timed or asked for, sent a workout whose copy this computer could not keep.
    void onRetryCopyNotKept(PendingUploadsStore::Key key, const UploadResultParser::NotKept &notKept);
    // The device renamed in Settings: what asked for a shorter name asks only for the step left.
    void onWatchRenamed(const QString &name);
    QString muid() const;
    // What the resting page will say of the visit, from the state just entered.
    void noteOutcomeOf(StateTag tag, QAbstractState *state);
    // Follows a software update the user chose until it ran or the visit rests without it.
    void followSoftwareUpdate(StateTag tag, QAbstractState *state);
    // Whether the service said it is busy with the software until a time still to come.
    bool firmwareServiceBusy() const;
    // The end of that busy time as the pages name it: the minute at or after it.
    qint64 firmwareBusyShownUntil() const;
    // Settings' Update, and the mark on its button.
    void offerFirmwareUpdate(bool offered);
    // Waits for the end of the software service's busy time, once for each time it names.
    void followFirmwareServiceBusy();
    // That time has passed: a resting watch is offered its update in Settings again, and its
    // resting page no longer names the time.
    void onFirmwareServiceBack();

    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<PendingUploadsStore> m_store;
    QSharedPointer<QueuedUploader> m_queuedUploader;
    QSharedPointer<RetryUploader> m_retryUploader;
    QSharedPointer<ManualRetryUploader> m_manualRetryUploader;
    QSharedPointer<SettingsController> m_settingsController;
    QSharedPointer<WatchHandlerConnector> m_connector;
    TaggedStateMachine<StateTag> m_machine;
    QSharedPointer<FirmwareUpdateInfo> m_firmwareInfo;
    QSharedPointer<Util::IProxyTimer> m_busyEnd;
    // The busy time the timer waits for; 0 while it waits for none.
    qint64 m_busyEndSecs = 0;
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
    QSharedPointer<QString> m_configUrl;
    QSharedPointer<WatchStatistics> m_statistics;
    QSharedPointer<QSharedPointer<MusicManager>> m_musicHolder;
    // What this visit has shown; a restart of the machine begins a new visit.
    QSharedPointer<QStringList> m_shownProblems;
    // A retry asked for on the settings page, and the first failure it met as a person reads it.
    bool m_settingsRetrying = false;
    QString m_settingsRetryFailure;
    // Why the last try kept no copy of a workout sent; the store decides whether any such waits,
    // and how many.
    StateHelpers::NotWritten m_notKeptWhy;
    int m_notKeptCount = 0;
    // The store's keys of this watch's workouts sent in this run.
    QSet<unsigned long> m_sentKeys;
    StateHelpers::NotWritten m_settingsRetryNotKept;
    // Why the copies of the outcome that Settings shows of its last Try again were not kept.
    StateHelpers::NotWritten m_settingsShownNotKept;
    // This visit's activities this computer could not keep, each kind with why its first was
    // not: left on the watch, sent with no name here to hold them, and kept without a link or
    // export no name here can hold.
    struct NotKept
    {
        StateHelpers::NotWritten why;
        QStringList ids;
        // Adds the ids not yet among them; false when none was new.
        bool add(const StateHelpers::NotWritten &reason, const QStringList &more);
    };
    NotKept m_leftOnDevice;
    NotKept m_keptThereOnly;
    NotKept m_keptWithoutExport;

    // What the error page shown now leaves undone when the user goes on past it (outcomes of
    // WatchStatus), its detail, and the states its ways on lead to.
    QVector<int> m_passedOver;
    QString m_passedOverDetail;
    QStringList m_passedOverTargets;
    // The watch's files were read and sent in this pass (a restart of the watch begins another).
    bool m_syncedThisPass = false;
    // A software update chosen and not run yet, and what its resting page then says of it: an
    // outcome of WatchStatus and its detail, from the last failure the update's road met.
    bool m_softwareAsked = false;
    int m_softwareOutcome = 0;
    QString m_softwareDetail;
    // This pass met the page of a failed software download.
    bool m_softwareDownloadFailed = false;
    // The account pages this visit met, by label.
    QSet<QString> m_accountPagesMet;

    // Deleted here when the handler goes before its reply came.
    QPointer<ConfigService> m_fallbackConfigService;
    // Only while the constructor builds the machine.
    const IWatchStateFactory *m_stateFactory = nullptr;
};
