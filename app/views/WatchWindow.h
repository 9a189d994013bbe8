#pragma once

#include "WatchStatus.h"
#include "hearth_export.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QScreen>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QWeakPointer>

class QEventLoop;
class QQmlEngine;
class QQuickWindow;
class QScreen;
class QTimer;
class QWindow;
class StateTransitionBlocker;
struct ErrorData;

// One top-level window of the application, drawn from the page "qrc:///qml/Orvane.qml" for the
// status of one handler. What each display state shows is the page table's data.
class HEARTH_EXPORT WatchWindow : public QObject
{
    Q_OBJECT

public:
    // One display state's page. The texts are static strings that live as long as the program.
    struct PageData
    {
        const char *illustration = "";
        bool containerIllustration = false;
        const char *titleId = "";
        const char *textId = "";
        bool showSettingsButton = false;
        bool showMusicButton = false;
        bool showTextInput = false;
        const char *actionButtonTextId = "";
        WatchStatus::Command actionCommand = WatchStatus::NO_COMMAND;
        const char *cancelButtonTextId = "";
        WatchStatus::Command cancelCommand = WatchStatus::NO_COMMAND;
        const char *additionalTextId = "";
        const char *progressDevice = "";
        const char *watchIcon = "";
        const char *strokeClass = "";
        const char *fillClass = "";
        const char *leadClass = "";
    };

    // Holds the status for as long as it shows it (none when it is already gone).
    explicit WatchWindow(const QWeakPointer<const WatchStatus> &status);
    ~WatchWindow() override;

    // Creates the window in `engine` and shows the first page; false when the page cannot be made.
    bool init(QQmlEngine *engine);
    // Shows another handler's status in the same window.
    void switchWatchStatus(const QWeakPointer<const WatchStatus> &status);

    // Whether the next window to open shows the start-up logo first: true at the start of a
    // run, false once a window showed it or when the run starts without its splash.
    static void setStartupLogoDue(bool due);

    // The page of each state as built for a fresh window, before any device is known.
    static QMap<WatchStatus::State, PageData> defaultPageTable();
    // The table as this window has adjusted it for its device and preferences.
    const QMap<WatchStatus::State, PageData> &pageTable() const { return m_pages; }

signals:
    void closeWindow(QString id);

public slots:
    void onCloseWindow();
    void onStackedViewChanged();
    void onWatchStatusChanged();
    void onLanguageChanged();
    void onActionButton();
    void onCancelButton();
    void onChangeUIWatchName(QString name);
    void onTextInputChange();
    void onEjectStorage();
    void onShowMusicPage();
    void onRequestShowMusicPage();
    // The root window, null before a successful init().
    QWindow *window();
    void onStateTransitionPending(QSharedPointer<StateTransitionBlocker> blocker);
    void onReleasePendingTransition();
    void onRequestInformation(QJsonObject req);
    void onGotWatchInfo();
    void onGotWatchPrefs();
    void onStorageConnectedChanged();
    // A failed eject shows on the status page too, next to its eject button, until answered.
    void onMusicErrorChanged();
    void onEjectFailureAnswered();
    // Why the music cannot be reached, told under the music button while its disk is gone.
    void onStorageReasonAnswered();
    void onLeaveSettingsPage();
    void onScreenChanged(QScreen *screen);

private:
    // The network error page as its cause and its road have it: its texts, what the user can
    // do, and its button's label where the row's does not say what it does.
    struct NetworkPage
    {
        const char *titleId = "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_T";
        const char *textId = "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_D";
        const char *stepId = "";
        const char *actionButtonId = nullptr;
        // Words of the failure in place of its own, where its own end on what to check and
        // the step says it.
        const char *detailId = nullptr;
    };

    void initialisePageData();
    void connectToWatchStatus();
    void disconnectFromWatchStatus();
    void updatePage(bool full);
    void updateProgress();
    void updateSupportLinks();
    void updateStorageReason(bool music, bool eject);
    void showLogoScreen();
    QTimer *startWaitTimer(const char *name, int ms, QEventLoop *loop);
    void logStatus(const char *category);
    // `n` picks the text's form for that many where the catalogue has forms by number.
    QString getMessageText(const QString &id, int n = -1);
    QString getMessageParameter();
    NetworkPage networkPage() const;
    QString getAdditionalTextParameter();
    // The error-table row that replaces the error page's texts and buttons, or null.
    const ErrorData *currentErrorRow() const;
    // The current state's page, as the status's details have it now.
    PageData currentPage() const;
    void sendCommand(WatchStatus::Command command, const char *category);

    QObject *tryObject(const char *name) const;
    QObject *getObject(const char *name) const;
    void setProperty(const char *object, const char *property, const QVariant &value);
    QVariant getProperty(const char *object, const char *property) const;
    void runJavaScript(const char *object, const QString &script);

    QQuickWindow *m_window = nullptr;
    QSharedPointer<const WatchStatus> m_status;
    QSharedPointer<StateTransitionBlocker> m_heldBlocker;
    QMap<WatchStatus::State, PageData> m_pages;
    // A close asked while init runs its waits reaches the owner only once init has returned:
    // the owner connects to closeWindow after that.
    bool m_initialising = false;
    bool m_closeAskedInInit = false;
    // The music button was pressed while the watch disk was gone, and the reason not answered.
    bool m_storageReasonShown = false;
};
