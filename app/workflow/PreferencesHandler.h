#pragma once

#include "SessionError.h"
#include "hearth_export.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class IFilteredSessionManager;
class Preferences;
class WatchData;

// Moves a watch's preferences file between the watch and its WatchData. Every handler on a
// watch's view reacts to every completion of that file, whoever asked for it, so the settings
// page and a state that both hold one stay in step.
class HEARTH_EXPORT PreferencesHandler : public QObject
{
    Q_OBJECT

public:
    // Watch names that switch the watch into a hidden mode when the user gives them; the
    // watch-name state acts on them, this class only recognises them.
    static constexpr const char *kSPECIAL_DEREGISTER = "KLAPNOVUM-STRAYF";
    static constexpr const char *kSPECIAL_CUSTOM_CONFIG = "BLOVANTE-QUIRPZ";
    static constexpr const char *kSPECIAL_ENV_TEST = "BLOVANTE-MUZY";
    static constexpr const char *kSPECIAL_ENV_PREPROD = "BLOVANTE-HOLKAWN";
    static constexpr const char *kSPECIAL_ENV_PROD = "BLOVANTE-KWAF";
    static constexpr const char *kSPECIAL_ENV_EVAL = "BLOVANTE-JIXO";
    // Prefixes: whatever follows names the beta.
    static constexpr const char *kSPECIAL_ENV_TEST_BETA = "BLO-MUZY-DUFE";
    static constexpr const char *kSPECIAL_ENV_PREPROD_BETA = "BLO-HOLKAW-DUFE";
    static constexpr const char *kSPECIAL_ENV_PROD_BETA = "BLO-KWAF-DUFE";
    static constexpr const char *kSPECIAL_ENV_BETA = "BLOVANTE-DUFE";

    // The same names as the watch-name state calls them.
    static constexpr const char *kDEREGISTER_WATCH = kSPECIAL_DEREGISTER;
    static constexpr const char *kREREGISTER_CUSTOM = kSPECIAL_CUSTOM_CONFIG;
    static constexpr const char *kREREGISTER_TEST = kSPECIAL_ENV_TEST;
    static constexpr const char *kREREGISTER_PREPROD = kSPECIAL_ENV_PREPROD;
    static constexpr const char *kREREGISTER_PROD = kSPECIAL_ENV_PROD;
    static constexpr const char *kREREGISTER_EVAL = kSPECIAL_ENV_EVAL;
    static constexpr const char *kREREGISTER_TEST_BETA = kSPECIAL_ENV_TEST_BETA;
    static constexpr const char *kREREGISTER_PREPROD_BETA = kSPECIAL_ENV_PREPROD_BETA;
    static constexpr const char *kREREGISTER_PROD_BETA = kSPECIAL_ENV_PROD_BETA;
    static constexpr const char *kREREGISTER_BETA = kSPECIAL_ENV_BETA;

    PreferencesHandler(const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData);
    ~PreferencesHandler() override;

    void ReadFromWatch();
    void WriteToWatch();

    // "Fitness Tracker" for a band, "Marlek GPS Watch" otherwise.
    static QString GetDefaultDeviceName(bool band);
    // Exact, case-sensitive and untrimmed: six whole names, then four prefixes.
    static bool IsSpecialWatchName(const QString &name);

public slots:
    void onSessionFileReady(QString aFileID, QByteArray aBytes);
    void onSessionWroteFile(QString aFileID);
    void onSessionError(SessionError aError);

signals:
    void Read();
    void Written();
    void InvalidPrefs();
    void Error();
    void SessionDisconnected();

protected:
    // The document as it goes to the watch; false when it could not be made.
    virtual bool serialise(const Preferences &preferences, QByteArray &bytes) const;

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
};
