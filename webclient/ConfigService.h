#pragma once

#include "RequestFailure.h"
#include "wharf_export.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSslError>
#include <QString>
#include <json/value.h>

class FitnessDeviceInfo;
class INetworkAccessManager;
class INetworkProxyFactory;
class INetworkReply;
class QTimer;

// The client of the service's configuration document, one for the application and one per
// watch: fetches it with a time-out and a bounded number of attempts, merges it with the
// built-in defaults and prefs.ini, answers service URLs and settings by key, and builds and
// carries every request of the system through the access manager it owns (shared by clones).
class WHARF_EXPORT ConfigService : public QObject
{
    Q_OBJECT

public:
    struct WHARF_EXPORT Params
    {
        Params(const QString &appVersion, const FitnessDeviceInfo &device, const QString &locale, int ephemerisDays);
        Params(const QString &appVersion, const QString &locale);

        // Lower case; exactly "nb_no" becomes "no_no".
        static QString normaliseLocale(const QString &locale);

        QString appVersion;
        // Empty, not null, without a watch.
        QString muid;
        // Upper case without a leading "0X"; null without a watch.
        QString productId;
        // The product value in decimal; null without a watch.
        QString productIdSwapped;
        QString locale;
        QString ephemerisDays;
    };

    // The access manager takes the proxy factory over.
    ConfigService(const Params &params, INetworkProxyFactory *proxyFactory, QObject *parent = nullptr);
    // A clone sharing `other`'s access manager.
    ConfigService(const ConfigService &other, QObject *parent);
    ~ConfigService() override;

    void createOrCloneTo(ConfigService *&target) const;
    void replaceWith(const ConfigService *other);

    // The outcome arrives as configServiceReply(bool); nothing while a fetch or its retry
    // wait runs, or when `url` is already configured.
    void getConfiguration(const QString &url);

    bool isChecking() const { return m_checking; }
    bool isConfigured() const { return m_configured; }
    bool configServiceUnavailable() const { return m_unavailable; }
    int configServiceRetryTime() const { return m_retryTime; }
    QString getConfigUrl() const { return m_configUrl; }
    QString getCurOrvaneVersion() const { return m_params.appVersion; }
    const QString &getMUID() const { return m_params.muid; }
    INetworkAccessManager *getNetworkAccess() const;
    void setLocale(const QString &locale);

    static void setNumNetworkRetries(int count);
    static void setTimeoutSeconds(int secs);
    static void setEphemerisDays(int days);
    static int getEphemerisDays();
    static void setClearDefaultCaCertificates(int clear);
    static int getNumNetworkRetries();
    static int getTimeoutSeconds();
    static bool getClearDefaultCaCertificates();

    // Requests: TLS 1.2 or later with peer verification against the process-wide certificate set.
    static QNetworkRequest createSecureRequest();
    static QNetworkRequest createRequest(const QString &url, const QString &userAgent, const QString &token,
        const QString &secret, bool preferCache);
    // Starts building the certificate set on a worker thread, once per process, after the
    // tuning keys are set; setDefaultCaCertificates() then only installs it.
    static void prepareDefaultCaCertificates();
    // Installs the certificate set once per process; later calls change nothing.
    static bool setDefaultCaCertificates();
    QNetworkRequest getRequest(const QString &url, const QString &token, const QString &secret, bool preferCache) const;
    QNetworkRequest getRequestIgnoreErrors(const QString &url, bool preferCache) const;

    // Lookups of the merged configuration.
    QString getConfigValue(const QString &key) const;
    QString getServiceUrl(const QString &key) const;
    QString replacePlaceholders(const QString &text) const;
    QMap<QString, QString> getSupportLinks() const;
    int getServerTimeDiff() const;
    void getEnvValues(QString &program, QString &environment, QString &rest) const;
    QString getProgram() const;
    QString getEnvironment() const;
    bool isProgram(const QString &prefix, QString *program = nullptr) const;
    bool isEnvironment(const QString &prefix, QString *environment = nullptr) const;
    QNetworkRequest getServiceRequest(const QString &key, const QString &token, const QString &secret,
        bool preferCache) const;
    QNetworkRequest getServiceRequest(const QString &key, bool preferCache) const;

signals:
    void configServiceReply(bool aOk);
    void uploadError(QString errorStr);

protected:
    // What a successful fetch does with the reply's body and "Date" header (0 without one):
    // false, the configuration unchanged, when the body is no JSON object. The fuzz target
    // reaches it through a subclass, without a network.
    bool mergeReply(const QByteArray &body, qint64 serverTime);
    // A reply's body as the log shows it: the value of every member whose name is a secret's
    // (for a "<section>:<key>" name, as prefs.ini decides for its key) reads "***"; the rest
    // of the text, broken JSON included, is unchanged.
    static QString loggableBody(const QString &body);

private slots:
    void onConfigStarted();
    void onConfigProgress();
    void onConfigResend(int aResendSecs);
    void onConfigReply();
    void onReplyError(QNetworkReply::NetworkError aError);
    void onSslErrors(QList<QSslError> aSslErrors);
    void onRequestTimedout();
    void doCheck();

private:
    void connectTimers();
    void finished(bool ok);
    void initDefaults();
    void parseOrvaneConfig(const Json::Value &object);

    static int sRetryCount;
    static int sTimeoutSecs;
    static int sEphemerisDays;
    static bool sClearDefaultCaCertificates;

    Params m_params;
    Json::Value m_config;
    QString m_configUrl;
    QByteArray m_userAgent;
    QSharedPointer<INetworkAccessManager> m_network;
    QTimer *m_timeoutTimer;
    QTimer *m_retryTimer;
    QPointer<INetworkReply> m_reply;
    bool m_checking = false;
    bool m_configured = false;
    int m_attemptsLeft;
    bool m_unavailable = false;
    int m_retryTime = -1;
    int m_lastErrorKind = 9;
    QString m_lastErrorText;
    // The same failure as the program decides on it and a person reads it.
    RequestFailure m_lastFailure;
    bool m_sslErrorsInAttempt = false;
};
