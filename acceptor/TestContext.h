#pragma once

#include "OrvaneMain.h"
#include "TextStreams.h"
#include "WatchStatus.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWeakPointer>

#include <functional>

class AppController;
class IDeviceHandler;
class MusicViewModel;
class PlaylistViewModel;
class QQuickItem;
class QWindow;
class UIFactory;

// The bridge between the scenario steps and the application that runs in this process: it
// starts and stops the application, records the display states of every handler, captures the
// web pages the application opens, and offers the waits the steps assert on. The application
// moves only inside the event slices of these operations.
class TestContext : public QObject
{
    Q_OBJECT

public:
    static const QString kApplicationHandlerId;

    struct HandlerData
    {
        QList<WatchStatus::State> states;
        QWeakPointer<IDeviceHandler> handler;
        bool isRecording = false;
    };

    // Where the handler and the window of an id are found: the running application's
    // controller and factory, unless a test puts its own in their place.
    struct Lookups
    {
        std::function<QSharedPointer<IDeviceHandler>(const QString &)> handler;
        std::function<QWindow *(const QString &)> window;
    };

    TestContext();
    ~TestContext() override;

    void setLookups(Lookups lookups) { iLookups = std::move(lookups); }

    // Serves one step client on the loopback port, then returns with the application gone.
    void waitForTests(int argc, char **argv, const OrvaneMain::Parameters &parameters);
    void startApplication();
    void quitApplication();

    AppController *app() const;
    UIFactory *ui() const;

    void addWatch(const QString &watchId);
    void removeWatch(const QString &watchId);
    QString currentWatchId() const { return iCurrentWatchId; }
    bool isWatchConnected(const QString &watchId) const;
    bool waitForWatchConnected(const QString &watchId, int timeoutSecs = 5);
    bool waitForWatchDisconnected(const QString &watchId, int timeoutSecs = 5);
    bool waitForApplicationCompatible(int timeoutSecs);
    bool waitForWatchWindow(const QString &watchId, int timeoutSecs);
    bool clickItem(const QString &watchId, const QString &itemName);
    // The first item named `name` of the visual tree below `root` (itself included), depth first.
    static QQuickItem *findItem(QQuickItem *root, const QString &name);
    bool waitForWebPageToBeOpened(int timeoutSecs);
    // From now on every https address the application asks the desktop to open is captured
    // instead; other schemes open as usual.
    void captureWebPages();
    const QStringList &webPages() const { return iWebPages; }

    void onWatchStatusChanged();
    bool waitForWatchToReachState(const QString &watchId, const QString &stateName, int timeoutSecs, QString &lastState);
    int getUploadStat(const QString &watchId, const QString &type, bool successful);
    QString getWatchErrorType(const QString &watchId);

    MusicViewModel *musicViewModel(const QString &watchId);
    PlaylistViewModel *findPlaylistByName(const QString &watchId, const QString &name);
    bool waitForPlaylistToReachState(const QString &watchId, const QString &name, const QString &stateName, int timeoutSecs,
                                     QString &lastState);
    bool scanForPlaylists(const QString &watchId);
    QSet<QString> compareMassStorageWithWatchPlaylists(const QString &watchId);

    bool registerWatch(const QString &watchId, const QString &user, const QString &password);

    // Runs the application for ms milliseconds: events, then deferred deletes, then 10 ms of
    // sleep, over and over.
    static void eventSlice(int ms);
    // The slice time asked for so far in this process, summed: what the counted waits used of
    // their budgets, whatever time the slices really took.
    static qint64 slicedMs();
    // The activation budgets the window waits gave themselves so far in this process, summed.
    static qint64 activationBudgetsMs();

public slots:
    void openWebPage(const QUrl &url);
    void startRecordWatch(QString watchId);
    void stopRecordWatch(QString watchId);

private:
    static void slicePass(int maxMs);
    QSharedPointer<IDeviceHandler> handlerFor(const QString &watchId) const;
    QWindow *windowFor(const QString &watchId) const;
    bool waitWhile(int timeoutSecs, const std::function<bool()> &condition);

    OrvaneMain *iOrvaneMain = nullptr;
    int iArgc = 0;
    char **iArgv = nullptr;
    OrvaneMain::Parameters iParameters;
    QMap<QString, HandlerData> iHandlers;
    QStringList iWebPages;
    QString iCurrentWatchId;
    Lookups iLookups;
};

extern TestContext gTestContext;
