#pragma once

#include "HandlerErrors.h"
#include "RequestFailure.h"
#include "hearth_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class MusicViewModel;
class SettingsViewModel;
class StateTransitionBlocker;

// What one window shows of one handler, and the way back from that window to the handler.
// The handler's connector is the only writer of the display data; the window reads it on
// statusChanged() and answers through the const signals.
class HEARTH_EXPORT WatchStatus : public QObject
{
    Q_OBJECT

public:
    // The numbers are stored and compared; the key names appear in logs and acceptance steps.
    enum State : int {
        NOT_CONNECTED = 0,
        CONNECTED = 1,
        PREPARING = 2,
        TRANSFERING = 3,
        EXPORTING = 4,
        UPDATING_QUICKFIX = 5,
        FINISHING = 6,
        CHARGING = 7,
        CHARGED = 8,
        ORVANE_UPDATE_AVAILABLE = 9,
        ORVANE_UPDATE_DOWNLOADING = 10,
        WATCH_UPDATE_AVAILABLE = 11,
        WATCH_UPDATE_REQUIRED = 12,
        WATCH_UPDATING = 13,
        REBOOTING_AFTER_UPDATE = 14,
        REGISTRATION_REQUIRED = 15,
        REGISTRATION_INPROGRESS = 16,
        WAIT_ON_REBOOT = 17,
        FACTORY_RESET = 18,
        REBOOTING_AFTER_RESET = 19,
        MUSIC_FIRST_TIME_USE = 20,
        MUSIC_SCANNING_PLAYLST = 21,
        MUSIC_LOST_STORAGE = 22,
        GET_CUSTOM_CONFIG = 23,
        REGISTERING_CUSTOM_CONFIG = 24,
        GOLF_PROCESS_COURSES = 25,
        CONFIRM_GOLF_GLOBALUPDATE = 26,
        GOLF_GLOBAL_UPDATE = 27,
        CHECK_LEGAL = 28,
        CRASH_REPORT = 29,
        CRASH_REPORT_UPLOAD = 30,
        CONFIRM_RESET = 31,
        HARDWARE_RESET = 32,
        HARDWARE_RESET_READY = 33,
        ERROR_STATE = 34,
        CONTACTING_SERVER = 35,
        REGISTRATION_DECLINED = 36,
    };
    Q_ENUM(State)

    // What a button or page action asks of the handler.
    enum Command : int {
        NO_COMMAND = 0,
        START_REGISTRATION = 1,
        RESUME_REGISTRATION = 2,
        PERFORM_ORVANE_UPDATE = 3,
        PERFORM_FACTORY_RESET = 4,
        QUIT_ORVANE_UPDATE = 5,
        PERFORM_WATCH_UPDATE = 6,
        SKIP_WATCH_UPDATE = 7,
        FORMAT_MUSIC_VOLUME = 8,
        PERFORM_MUSIC_SCAN = 9,
        SKIP_MUSIC_SCAN = 10,
        SHOW_MUSIC_PAGE = 11,
        EJECT_STORAGE = 12,
        PERFORM_CUSTOM_REGISTER = 13,
        QUIT_CUSTOM_REGISTER = 14,
        REBOOT_WATCH = 15,
        FIX_GOLF_MAPS = 16,
        FIX_COURSE_INDEX = 17,
        CONTINUE_FROM_ERROR = 18,
        RETRY_UPLOADS = 19,
        SKIP_TO_CHARGING = 20,
        ACCEPT_LEGAL = 21,
        REJECT_LEGAL = 22,
        SEND_CRASH_REPORT = 23,
        SHOW_KIVALO_PAGE = 24,
        DECLINE_REGISTRATION = 25,
        CONFIRM_DECLINE_REGISTRATION = 26,
    };
    Q_ENUM(Command)

    enum DeviceType {
        UnknownDeviceType = 0,
        Watch = 1,
        Band = 2,
        Puck = 3,
    };
    Q_ENUM(DeviceType)

    // What a visit left undone or changed besides its normal road, for the resting page
    // (RestingText decides what it says of each). Noted by the handler while the visit runs,
    // with a detail where the sentence names one (a time, a reason).
    enum Outcome : int {
        // The watch's configuration was unavailable: nothing read from the watch, nothing sent.
        NOT_SYNCED = 0,
        // The watch was reset but its software was not written again.
        RESET_SOFTWARE_NOT_LOADED = 1,
        // A software update the user chose did not run.
        SOFTWARE_NOT_UPDATED = 2,
        // The GPS quick-fix data failed or timed out and was passed over.
        GPS_NOT_UPDATED = 3,
        // Activities that could not be kept on this computer and stay on the watch (declined
        // registration, a store that took nothing).
        NOT_KEPT = 4,
        // A golf map update found nothing new: the watch was left as it was.
        GOLF_MAPS_UP_TO_DATE = 5,
        // A golf map update loaded maps onto the watch.
        GOLF_MAPS_UPDATED = 6,
        // Activities sent whose copy this computer could not keep: the store keeps them for
        // another try.
        SENT_NOT_KEPT = 7,
        // A software update the user chose failed and the visit went on without it; the
        // detail is the failure as a person reads it.
        SOFTWARE_UPDATE_FAILED = 8,
        // Activities sent whose copy no name on this computer can hold: they stay on the
        // service only, and nothing tries to keep them again.
        SENT_KEPT_THERE_ONLY = 9,
        // Activities sent and kept whose link or export beside them no name on this computer
        // can hold: nothing tries to keep it again.
        KEPT_WITHOUT_EXPORT = 10,
        // The check for new software failed and the visit went on without it; the detail is a
        // busy service's time, where it named one.
        SOFTWARE_NOT_CHECKED = 11,
        // A software update the service was busy with until a time (the detail) that has
        // passed since: Settings offers it again.
        SOFTWARE_OFFERED_AFTER_BUSY = 12,
    };
    Q_ENUM(Outcome)

    explicit WatchStatus(QObject *parent = nullptr);
    ~WatchStatus() override;

    State getState() const { return m_state; }
    int getProgress() const { return m_progress; }
    QString getMuID() const { return m_muid; }
    QString getWatchName() const { return m_watchName; }
    DeviceType getDeviceType() const { return m_deviceType; }
    bool firmwareUpdateAvailable() const { return m_firmwareUpdateAvailable; }
    bool isMusic() const { return m_isMusic; }
    bool isGolf() const { return m_isGolf; }
    bool getDeclinedRegistration() const { return m_declinedRegistration; }
    // The offered application update must be installed before this version is used again.
    bool isOrvaneUpdateRequired() const { return m_orvaneUpdateRequired; }
    QMap<QString, QString> getSupportLinks() const { return m_supportLinks; }
    // False until a configuration has given its links (it may give none).
    bool supportLinksKnown() const { return m_supportLinksKnown; }
    QString getUserHomePageURL() const { return m_userHomePageURL; }
    QString getConfigUrl() const { return m_configUrl; }
    QString getErrorInfoURL() const { return m_errorInfoURL; }
    HandlerErrors::Type getErrorType() const { return m_errorType; }
    // The error page's detail: its state's own, or the words of the failure that led there,
    // in the current language.
    QString getErrorInfo() const { return m_errorInfo.isEmpty() ? m_errorFailure.text() : m_errorInfo; }
    // The request failure that led to the error page, by its kind; null when none did.
    RequestFailure getErrorFailure() const { return m_errorFailure; }
    // How many activities the error page speaks of; 0 when not known.
    int getErrorCount() const { return m_errorCount; }
    // The error page shown came from loading the software again after a reset.
    bool isErrorAfterReset() const { return m_errorAfterReset; }
    // The error page shown came from downloading the device's software (an update, or the
    // software loaded again after a reset).
    bool isErrorOfSoftwareDownload() const { return m_errorOfSoftwareDownload; }
    QString getRegistrationURL() const { return m_registrationURL; }
    QString getServerFlag() const { return m_serverFlag; }
    QString getServerEnvironment() const { return m_serverEnvironment; }
    int getWaitingUploads() const { return m_waitingUploads; }
    // The visit waits for the service's answer about the account's settings.
    bool isWaitingForAccount() const { return m_waitingForAccount; }
    // The crash reports the crash-report pages speak of: those offered, being sent, or not
    // sent and kept; and those the last send delivered.
    int getCrashReports() const { return m_crashReports; }
    int getSentCrashReports() const { return m_sentCrashReports; }
    bool hasOutcome(Outcome outcome) const { return m_outcomes.contains(outcome); }
    QString getOutcomeDetail(Outcome outcome) const { return m_outcomes.value(outcome); }
    // How many activities the outcome is of; 0 where it counts none.
    int getOutcomeCount(Outcome outcome) const { return m_outcomeCounts.value(outcome); }
    QDateTime getRetriedAt() const { return m_retriedAt; }
    QSharedPointer<MusicViewModel> getMusicViewModel() const { return m_musicViewModel; }
    QSharedPointer<SettingsViewModel> getSettingsViewModel() const { return m_settingsViewModel; }
    // False while no music view model is attached.
    bool getStorageConnected() const;

    void setState(State state, int progress);
    void setProgress(int progress);
    void setWatchName(const QString &name);
    // Until the watch's own name arrives, the id stands in for it.
    void setMuID(const QString &muid);

    // Plain setters: the window picks these up at the next statusChanged() or batch signal.
    // `failure`: the request failure that led there, decided on by its kind.
    void setError(HandlerErrors::Type type, const QString &detail, int count = 0,
        const RequestFailure &failure = RequestFailure());
    void setIsMusic(bool music) { m_isMusic = music; }
    void setIsGolf(bool golf) { m_isGolf = golf; }
    void setDeclinedRegistration(bool declined) { m_declinedRegistration = declined; }
    void setOrvaneUpdateRequired(bool required) { m_orvaneUpdateRequired = required; }
    void setDeviceType(DeviceType type) { m_deviceType = type; }
    void setUserHomePageURL(const QString &url) { m_userHomePageURL = url; }
    void setConfigUrl(const QString &url) { m_configUrl = url; }
    void setErrorInfoURL(const QString &url) { m_errorInfoURL = url; }
    void setErrorAfterReset(bool afterReset) { m_errorAfterReset = afterReset; }
    void setErrorOfSoftwareDownload(bool download) { m_errorOfSoftwareDownload = download; }
    void setRegistrationURL(const QString &url) { m_registrationURL = url; }
    void setServerFlag(const QString &flag) { m_serverFlag = flag; }
    void setServerEnvironment(const QString &environment) { m_serverEnvironment = environment; }
    void setRetriedAt(const QDateTime &when) { m_retriedAt = when; }
    void setCrashReports(int kept, int sent)
    {
        m_crashReports = kept;
        m_sentCrashReports = sent;
    }
    // These change what a resting page says: shown at once when one is up.
    void setWaitingUploads(int count);
    // Tells the page of a change at once.
    void setWaitingForAccount(bool waiting);
    // Without a word: the page of the state entered next tells it.
    void clearWaitingForAccount() { m_waitingForAccount = false; }
    // The mark on the settings button: an update Settings offers.
    void setFirmwareUpdateAvailable(bool available);
    void noteOutcome(Outcome outcome, const QString &detail = QString(), int count = 0);
    void clearOutcome(Outcome outcome);
    void clearOutcomes();
    void setMusicViewModel(const QSharedPointer<MusicViewModel> &model);
    // Says so at once, the first time and on a change: the help panel's links follow whatever
    // page is shown.
    void setSupportLinks(const QMap<QString, QString> &links);
    void setSettingsViewModel(const QSharedPointer<SettingsViewModel> &model);

    // Key names through the meta-object; empty for a value without a key.
    static QString stateToQString(State state);
    static QString commandToQString(Command command);

signals:
    void stateTransitionPending(QSharedPointer<StateTransitionBlocker> blocker);
    void requestInformation(QJsonObject req);
    // The window emits these three through its read-only pointer.
    void informationResponse(QJsonObject resp) const;
    void statusChanged();
    void watchNameChanged(QString aNewName);
    void gotWatchInfo();
    void gotWatchPrefs();
    void action(Command command) const;
    void changeRegistrationURL(QString aNewURL) const;
    void showMusicPage();
    void storageConnectedChanged();
    void supportLinksChanged();
    // The music view model's error changed (a failed eject is shown wherever it was asked).
    void musicErrorChanged();

private:
    void announce();
    // A change a resting page shows: shown at once when one is up.
    void announceAtRest();

    State m_state = NOT_CONNECTED;
    int m_progress = 0;
    QString m_muid;
    QString m_watchName;
    DeviceType m_deviceType = UnknownDeviceType;
    bool m_firmwareUpdateAvailable = false;
    bool m_isMusic = false;
    bool m_isGolf = false;
    bool m_declinedRegistration = false;
    bool m_orvaneUpdateRequired = true;
    QMap<QString, QString> m_supportLinks;
    bool m_supportLinksKnown = false;
    QString m_userHomePageURL;
    QString m_configUrl;
    QString m_errorInfoURL;
    HandlerErrors::Type m_errorType = HandlerErrors::E_NO_ERROR;
    QString m_errorInfo;
    RequestFailure m_errorFailure;
    int m_errorCount = 0;
    bool m_waitingForAccount = false;
    bool m_errorAfterReset = false;
    bool m_errorOfSoftwareDownload = false;
    QString m_registrationURL;
    QString m_serverFlag;
    QString m_serverEnvironment;
    int m_waitingUploads = 0;
    int m_crashReports = 0;
    int m_sentCrashReports = 0;
    QMap<Outcome, QString> m_outcomes;
    QMap<Outcome, int> m_outcomeCounts;
    QDateTime m_retriedAt;
    QSharedPointer<MusicViewModel> m_musicViewModel;
    QSharedPointer<SettingsViewModel> m_settingsViewModel;

    // The error the window was last told about: a new error on the error page is a change
    // even when state and progress stay the same.
    HandlerErrors::Type m_shownErrorType = HandlerErrors::E_NO_ERROR;
    QString m_shownErrorInfo;
    RequestFailure m_shownErrorFailure;
    int m_shownErrorCount = 0;
};
