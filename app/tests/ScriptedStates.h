#pragma once

// States for walking the watch machine: they declare every signal and slot the tables connect
// to and do nothing on entry, so a test moves the machine only by the signals it sends.

#include "ErrorState.h"
#include "HandlerState.h"
#include "IWatchStateFactory.h"
#include "StateHelpers.h"
#include "WatchStateFactory.h"

#include <QJsonObject>
#include <QList>

// Signals are told apart by case and by parameters: Done and done are two signals, and Error
// exists with and without a text. A new transition in the tables needs its exact signature
// declared here.
class ScriptedState : public HandlerState
{
    Q_OBJECT

public:
    using HandlerState::HandlerState;
    using HandlerState::setProgress;

    // Keeps the response instead of acting on it, so a test can see which state a response was
    // delivered to and in what order.
    void onInformationResponse(QJsonObject response) override { responses.append(response); }

    QList<QJsonObject> responses;

public slots:
    // Empty on purpose: the connection can be made, and the call has no effect on the walk.
    void onPerformOrvaneUpdate() { }
    void onGoOn() { }
    void onStartRegistration() { }

signals:
    void DeviceOK();
    void FirstTimeUse();
    void SessionError();
    void CannotConnect();
    void RecoveryMode();
    void TryReboot();
    void FormatInternalVolume();
    void FormatExternalVolume();
    void VolumeBroken();
    void GotDeviceInfo();
    void SessionDisconnected();
    void GotPreferenceInfo();
    void NoPreferenceFile();
    void PreferenceError();
    void InvalidPreferenceFile();
    void ConfigOK();
    void ConfigFail();
    void ConfigTryReset();
    void ConfigUnavailable();
    void ConfigUnavailableTime(QString retryAt);
    void Registered();
    void NotRegistered();
    void DeclinedRegistration();
    void Done();
    void Continue();
    void Error();
    void Error(QString failure);
    void Okay();
    void NetworkError();
    void WatchError();
    void WatchRefused();
    void WatchResponseError(QString detail);
    void NoSettings();
    void RegistrationComplete();
    void RegistrationCancelled();
    void RegistrationError(QString failure);
    void orvaneCompatible();
    void orvaneUpdateRequired();
    void orvaneNotCompatible(QString minimumVersion);
    void orvaneUnsupportedOS();
    void downloadStarted();
    void wentOn();
    void orvaneUpdateDownloadFailed(QString aError);
    void orvaneUpdateDownloadFailedBelowMinimum(QString aError);
    void orvaneInstallerLaunched();
    void firmwareOK();
    void updateAvailable();
    void updateRequired();
    void checkFailed();
    void RebootWatch();
    void ContinueGolfFix();
    void UpdateError();
    void FirmwareUnavailable();
    void finishedWithoutErrors();
    void finishedWithErrors();
    void fatalError();
    void NotGolf();
    void IsGolf();
    void EphemerisTimeout();
    void done();
    void charged();
    void updateFirmware();
    void resetError();
    void Reboot();
    void MapsNeedsFixing();
    void DeregisterWatch();
    void ReregisteredWatch();
    void RegisterCustomConfig();
    void NameProcessed();
    void WatchDeregistered();
    void WatchDeregKeptSettings();
    void InternalError();
    void filesNotKept(StateHelpers::NotWritten why, QStringList fileIds);
    void sentNotKept(StateHelpers::NotWritten why, QStringList ids);
    void filesFailed(int count);
    void waitingForService(bool waiting);
};

// An error page whose unsupported-OS variant passes on only when the test says so.
class ScriptedErrorState : public ErrorState
{
    Q_OBJECT

public:
    using ErrorState::ErrorState;

signals:
    // Declared here so that a transition can be tied to it; nothing in this class emits it.
    void Continue();
};

// Scripted states for every row, except the classes listed in `real`, which are the
// production ones.
class ScriptedStateFactory : public IWatchStateFactory
{
public:
    // With the default empty list all rows get scripted states.
    explicit ScriptedStateFactory(QList<WatchStateTable::StateClass> real = {})
        : m_real(std::move(real))
    { }

    QAbstractState *createState(
        const WatchStateTable::StateRow &row, const WatchStateShares &shares) const override
    {
        using C = WatchStateTable::StateClass;
        // Asked first, so listing an error class as real gives the production page and not the
        // scripted one.
        if (m_real.contains(row.cls))
            return WatchStateFactory().createState(row, shares);
        // The row's argument is taken as the error type here, so it must hold a value of that
        // enumeration for these two classes.
        if (row.cls == C::Error || row.cls == C::OSUnsupported)
            return new ScriptedErrorState(HandlerErrors::Type(row.arg), shares.muid, shares.updateManager);
        // The argument is passed on for Handler rows alone: a Handler row with argument 5 gives a
        // state made with 5, and another class with argument 5 gives one made with 0.
        return new ScriptedState(row.cls == C::Handler ? row.arg : 0);
    }

private:
    QList<WatchStateTable::StateClass> m_real;
};
