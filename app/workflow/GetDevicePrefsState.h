#pragma once

#include "FitnessFile.h"
#include "SessionError.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>

class IFilteredSessionManager;
class PreferencesHandler;
class WatchData;

// Reads the watch's preferences file into the watch data: lists the files, then hands the
// session to a preferences reader once the file is there. A watch without the file is new.
class HEARTH_EXPORT GetDevicePrefsState : public QState
{
    Q_OBJECT

public:
    GetDevicePrefsState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~GetDevicePrefsState() override;

public slots:
    void onSessionFilesListed(QFitnessFileMap aFiles);
    void onSessionError(SessionError aError);
    // After the reader stored what it read: a blank watch name gets the default one.
    void onGotPreferences();

signals:
    void SessionDisconnected();
    void PreferenceError();
    void NoPreferenceFile();
    void InvalidPreferenceFile();
    void GotPreferenceInfo();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    void releaseReader();

    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<PreferencesHandler> m_reader;
};
