// Every page of the window as a user sees it: one window walks every display state and one
// error page of each way its "%1" is filled, in the order a watch's road reaches them, and
// each settled frame is saved and checked from the item tree and the web views. The details of
// failed requests are made by the request layer from real failures: the local server's 500, a
// name under .invalid, a silent server, a closed port.

#include "BuildPaths.h"
#include "DownloadRequest.h"
#include "EnglishLocales.h"
#include "HandlerErrors.h"
#include "HttpServer.h"
#include "LocalWebView.h"
#include "Locales.h"
#include "MusicViewModel.h"
#include "OpenedUrls.h"
#include "PlaylistViewModel.h"
#include "PlaylistsListModel.h"
#include "PostedEvents.h"
#include "QmlTestSupport.h"
#include "ScopedLocale.h"
#include "ServedConfigService.h"
#include "ServiceBusy.h"
#include "SettingsViewModel.h"
#include "StateHelpers.h"
#include "TempDir.h"
#include "TestWait.h"
#include "WatchStatus.h"
#include "WatchWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextDocument>
#include <QJSValue>
#include <QTextLayout>
#include <QXmlStreamReader>
#include <QTest>
#include <QTranslator>
#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

using S = WatchStatus;
using E = HandlerErrors;

// Where an error page's detail comes from: given as it is, or made by the request layer from a
// request that failed so.
enum class Failure {
    Given,
    ServerError,
    HostNotFound,
    TimedOut,
    Refused,
    // A connection the service takes and closes without an answer.
    Closed,
    Busy,
    Unavailable,
    // The service's answers by what their status means: refused (401), nothing found (404),
    // not taken (400), too many requests with a time (429) and without.
    Denied,
    NotFound,
    NotTaken,
    TooMany,
    TooManyWithoutTime,
    // The application's proxy asks for a user name and password that its settings do not give.
    ProxyCredentials
};

// One stop of the walk: the status as its handler sets it, and what its text must show and
// must not.
struct Stop
{
    S::State state;
    int progress;
    E::Type error = E::E_NO_ERROR;
    const char *detail = "";
    const char *shows = "";
    Failure failure = Failure::Given;
    // The application's own pages: no device is connected.
    bool withoutDevice = false;
    const char *never = "";
    // A resting page's facts: what the visit left undone or changed, and activities waiting.
    QMap<S::Outcome, QString> outcomes = {};
    int waiting = 0;
    // The page's one button, where the stop says what it must read.
    const char *button = "";
    // Told apart from another stop of the same state.
    const char *suffix = "";
    // An error page met while the software was loaded again after a reset.
    bool afterReset = false;
    // The crash-report pages' reports: kept (offered, sending, not sent), and sent.
    int crashReports = 0;
    int sentCrashReports = 0;
    // How many activities the resting page's facts, or the error page, are of (0: a number not
    // known).
    int outcomeCount = 0;
    // An error page of a download of the device's software.
    bool softwareDownload = false;
    // An error page met again after its way on: it says when it tried.
    bool metAgain = false;
    // The transfer's page while the program asks the service for the account's settings.
    bool waitingForAccount = false;
};

// A folder's path as the program names it in a sentence, marked where it begins and ends.
#define MARKED_PATH(path) "\u2068" path "\u2069"


// Why a workout sent was not kept on a full disk, and what keeps it, as the handler says it.
const char kFullDiskNotKept[] = "the disk that holds " MARKED_PATH("/home/ann/Marlek Sports/Runner/2016-03-01") " is full; make "
                                "room on it, then Try again in Settings keeps them";

// A watch's road first (quickly, as a simulated watch takes it), then the other pages; the
// error pages take one type of each way the page's "%1" is filled, and the detail-filled kind
// both with a detail and, where a failure has none, without.
const Stop stops[] = {
    { S::NOT_CONNECTED, -1 },
    { S::CONNECTED, 50 },
    { S::PREPARING, 8 },
    { S::REGISTRATION_REQUIRED, 0 },
    { S::REGISTRATION_INPROGRESS, -1 },
    { S::TRANSFERING, 20 },
    { S::TRANSFERING, 20, E::E_NO_ERROR, "",
        "Asking Marlek Sports for your account's settings. Please keep your device connected.", Failure::Given, false,
        "Copying", {}, 0, "", "-reading-account", false, 0, 0, 0, false, false, true },
    { S::EXPORTING, 55 },
    { S::GOLF_PROCESS_COURSES, 70 },
    { S::UPDATING_QUICKFIX, 80 },
    { S::FINISHING, 95 },
    { S::MUSIC_FIRST_TIME_USE, 0 },
    { S::MUSIC_SCANNING_PLAYLST, 50 },
    { S::CHARGING, 100 },
    { S::CHARGED, 100 },
    // The resting pages of visits that did not do all they set out to do, and of one that did
    // and has more to tell.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device was not synced because Marlek Sports is busy until 23:42; its activities stay on it and are "
        "sent when you plug your device in again after that. You can unplug your device or leave it to charge.",
        Failure::Given, false, "All done", { { S::NOT_SYNCED, "23:42" } } },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device was not synced because Marlek Sports is not available right now; its activities stay on it and "
        "are sent when you plug your device in again.",
        Failure::Given, false, "All done", { { S::NOT_SYNCED, "" } } },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device was not synced or updated because Marlek Sports is not available right now; its activities stay "
        "on it, and both come when you plug your device in again.",
        Failure::Given, false, "All done", { { S::NOT_SYNCED, "" }, { S::SOFTWARE_NOT_UPDATED, "" } } },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device was not synced or updated because Marlek Sports is busy until 23:42; its activities stay on "
        "it, and both come when you plug your device in again after that. You can unplug",
        Failure::Given, false, "All done", { { S::NOT_SYNCED, "23:42" }, { S::SOFTWARE_NOT_UPDATED, "23:42" } } },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device was reset, but its software could not be loaded again; it is checked when you plug your device "
        "in again.",
        Failure::Given, false, "All done", { { S::RESET_SOFTWARE_NOT_LOADED, "" } } },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "could not be loaded again because Marlek Sports is busy until 23:42; it is checked when you plug your device "
        "in again after that.",
        Failure::Given, false, "next sync", { { S::RESET_SOFTWARE_NOT_LOADED, "23:42" } } },
    // A software update chosen in Settings that did not run: its time, its cause, or neither.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device's software was not updated because Marlek Sports is not available right now; the update is "
        "offered when you plug your device in again.",
        Failure::Given, false, "All done", { { S::SOFTWARE_NOT_UPDATED, "" } } },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device's software was not updated because Marlek Sports is busy until 23:42; the update is offered "
        "when you plug your device in again after that.",
        Failure::Given, false, "next sync", { { S::SOFTWARE_NOT_UPDATED, "23:42" } } },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device's software was not updated because the service met a problem of its own. The update is "
        "offered when you plug your device in again. You can unplug",
        Failure::Given, false, "All done", { { S::SOFTWARE_UPDATE_FAILED, "the service met a problem of its own." } } },
    // An answer of the service, in words of what it means.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device's software was not updated because the service did not find what was requested. The update is "
        "offered when you plug your device in again. You can unplug",
        Failure::Given, false, "All done",
        { { S::SOFTWARE_UPDATE_FAILED, "the service did not find what was requested." } }, 0, "", "-answer" },
    { S::CHARGED, 100, E::E_NO_ERROR, "",
        "Your device's software was not updated; the update is offered when you plug your device in again.",
        Failure::Given, false, "All done", { { S::SOFTWARE_UPDATE_FAILED, "" } } },
    // A software update the service was busy with, once that time has passed: Settings offers it.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Your device's software was not updated because Marlek Sports was busy until 23:42; Update in Settings "
        "updates it now. You can unplug",
        Failure::Given, false, "after that", { { S::SOFTWARE_OFFERED_AFTER_BUSY, "23:42" } } },
    { S::CHARGED, 100, E::E_NO_ERROR, "",
        "Your device's software was not updated because Marlek Sports was busy; Update in Settings updates it now.",
        Failure::Given, false, "All done", { { S::SOFTWARE_OFFERED_AFTER_BUSY, "" } } },
    // The check for new software that failed on an ordinary visit: when it comes again.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "New software for your device could not be checked for; it is checked when you plug your device in again. "
        "You can unplug",
        Failure::Given, false, "All done", { { S::SOFTWARE_NOT_CHECKED, "" } } },
    { S::CHARGED, 100, E::E_NO_ERROR, "",
        "New software for your device could not be checked for because Marlek Sports is busy until 23:42; it is "
        "checked when you plug your device in again after that.",
        Failure::Given, false, "All done", { { S::SOFTWARE_NOT_CHECKED, "23:42" } } },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "The GPS data on your device could not be updated; it is loaded when you plug your device in again.",
        Failure::Given, false, "next sync", { { S::GPS_NOT_UPDATED, "" } } },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "The GPS data on your device could not be updated because Marlek Sports is busy until 23:42; it is loaded "
        "when you plug your device in again after that.",
        Failure::Given, false, "next sync", { { S::GPS_NOT_UPDATED, "23:42" } } },
    // Two facts, activities from an earlier visit still waiting among them: the text is drawn
    // smaller, the link stays on the page.
    { S::CHARGING, 100, E::E_NO_ERROR, "", "The GPS data on your device could not be updated", Failure::Given, false,
        "All done", { { S::GPS_NOT_UPDATED, "" } }, 3 },
    { S::CHARGED, 100, E::E_NO_ERROR, "", "Fully charged. Your device was not synced because Marlek Sports is busy",
        Failure::Given, false, "All done", { { S::NOT_SYNCED, "23:42" } }, 1 },
    { S::CHARGING, 100, E::E_NO_ERROR, "", "All done. Your golf course maps were already up to date, so none were loaded.",
        Failure::Given, false, "", { { S::GOLF_MAPS_UP_TO_DATE, "" } } },
    { S::CHARGED, 100, E::E_NO_ERROR, "",
        "Fully charged. Some activities have not been sent to Marlek Sports yet; they are kept on this computer, and "
        "Try again in Settings sends them. You can unplug your device.",
        Failure::Given, false, "All done", {}, 2 },
    // Sent, but the export folder took no copy: each with what keeps it (a read-only folder, a
    // full disk, the device's name too long for its folder), or none where no try can (a file
    // name longer than the disk allows); one from an earlier run whose reason is not known, and
    // one beside activities still to send. One activity is told as one, in every sentence.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Some activities were sent to Marlek Sports but could not be kept on this computer: the folder "
        "/home/ann/Marlek Sports cannot be written to; once it can be, Try again in Settings keeps them. You can unplug",
        Failure::Given, false, "not been sent",
        { { S::SENT_NOT_KEPT, "the folder " MARKED_PATH("/home/ann/Marlek Sports") " cannot be written to; once it can be, Try "
                              "again in Settings keeps them" } },
        0, "", "", false, 0, 0, 2 },
    { S::CHARGED, 100, E::E_NO_ERROR, "",
        "An activity was sent to Marlek Sports but could not be kept on this computer: the disk that holds "
        "/home/ann/Marlek Sports/Runner/2016-03-01 is full; make room on it, then Try again in Settings keeps it.",
        Failure::Given, false, "them",
        { { S::SENT_NOT_KEPT, "the disk that holds " MARKED_PATH("/home/ann/Marlek Sports/Runner/2016-03-01") " is full; make "
                              "room on it, then Try again in Settings keeps it" } },
        0, "", "-one", false, 0, 0, 1 },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "An activity was sent to Marlek Sports but could not be kept on this computer: your device's name is too long "
        "to name its folder on the disk that holds /home/ann/Marlek Sports; give your device a shorter name in "
        "Settings, then Try again there keeps it.",
        Failure::Given, false, "them",
        { { S::SENT_NOT_KEPT, "your device's name is too long to name its folder on the disk that holds "
                              MARKED_PATH("/home/ann/Marlek Sports") "; give your device a shorter name in Settings, then Try "
                              "again there keeps it" } },
        0, "", "-name-too-long", false, 0, 0, 1 },
    // The device renamed in Settings since: only Try again is left to ask for.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "An activity was sent to Marlek Sports but could not be kept on this computer: your device's name was too long "
        "to name its folder on the disk that holds /home/ann/Marlek Sports; Try again in Settings keeps it.",
        Failure::Given, false, "shorter name",
        { { S::SENT_NOT_KEPT, "your device's name was too long to name its folder on the disk that holds "
                              MARKED_PATH("/home/ann/Marlek Sports") "; Try again in Settings keeps it" } },
        0, "", "-renamed", false, 0, 0, 1 },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "An activity was sent to Marlek Sports but could not be kept on this computer: its file name is longer than "
        "the disk that holds /home/ann/Marlek Sports/Runner/2016-03-01 allows, so it stays on Marlek Sports only.",
        Failure::Given, false, "Try again",
        { { S::SENT_KEPT_THERE_ONLY, "its file name is longer than the disk that holds "
                                     MARKED_PATH("/home/ann/Marlek Sports/Runner/2016-03-01") " allows, so it stays on Marlek "
                                     "Sports only" } },
        0, "", "-file-name-too-long", false, 0, 0, 1 },
    { S::CHARGED, 100, E::E_NO_ERROR, "",
        "Some activities were sent to Marlek Sports but could not be kept on this computer: their file names are "
        "longer than the disk that holds /home/ann/Marlek Sports/Run Watch/2016-03-01 allows, so they stay on Marlek "
        "Sports only.",
        Failure::Given, false, "Try again",
        { { S::SENT_KEPT_THERE_ONLY, "their file names are longer than the disk that holds "
                                     MARKED_PATH("/home/ann/Marlek Sports/Run Watch/2016-03-01") " allows, so they stay on "
                                     "Marlek Sports only" } },
        0, "", "-file-names-too-long", false, 0, 0, 2 },
    // The copy kept, its link not: the page says what is true of each.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "An activity was sent to Marlek Sports and kept on this computer, but its link could not be saved beside it: "
        "the link's name is longer than the disk that holds /home/ann/Marlek Sports/Runner/2016-03-01 allows.",
        Failure::Given, false, "could not be kept",
        { { S::KEPT_WITHOUT_EXPORT, "its link could not be saved beside it: the link's name is longer than the disk "
                                    "that holds " MARKED_PATH("/home/ann/Marlek Sports/Runner/2016-03-01") " allows" } },
        0, "", "-link-name-too-long", false, 0, 0, 1 },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Some activities were sent to Marlek Sports but are not kept on this computer yet; Try again in Settings "
        "tries to keep them.",
        Failure::Given, false, "not been sent", { { S::SENT_NOT_KEPT, "" } }, 0, "", "-not-kept-earlier", false, 0, 0, 3 },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "An activity was sent to Marlek Sports but is not kept on this computer yet; Try again in Settings tries to "
        "keep it.",
        Failure::Given, false, "them", { { S::SENT_NOT_KEPT, "" } }, 0, "", "-not-kept-earlier-one", false, 0, 0, 1 },
    { S::CHARGED, 100, E::E_NO_ERROR, "",
        "An activity has not been sent to Marlek Sports yet; it is kept on this computer, and Try again in Settings "
        "sends it.",
        Failure::Given, false, "Some activities have",
        { { S::SENT_NOT_KEPT, kFullDiskNotKept } },
        1, "", "-not-kept-and-waiting", false, 0, 0, 2 },
    // Left on the device (declined registration, a store that took nothing): why, the step
    // that keeps them, and that the next plug-in does.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Some activities could not be kept on this computer and stay on your device: the disk that holds "
        "/home/ann/Marlek Sports/SYSTEST-1 is full; make room on it, and they are kept when you plug your device in "
        "again.",
        Failure::Given, false, "could not be sent",
        { { S::NOT_KEPT, "the disk that holds " MARKED_PATH("/home/ann/Marlek Sports/SYSTEST-1") " is full; make room on it, and "
                         "they are kept when you plug your device in again" } },
        0, "", "", false, 0, 0, 2 },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "An activity could not be kept on this computer and stays on your device: your device's name is too long to "
        "name its folder on the disk that holds /home/ann/Marlek Sports; give your device a shorter name in Settings, "
        "and it is kept when you plug your device in again.",
        Failure::Given, false, "file names",
        { { S::NOT_KEPT, "your device's name is too long to name its folder on the disk that holds "
                         MARKED_PATH("/home/ann/Marlek Sports") "; give your device a shorter name in Settings, and it is kept "
                         "when you plug your device in again" } },
        0, "", "-name-too-long", false, 0, 0, 1 },
    // The device renamed in Settings since: only the plug-in is left to ask for.
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Some activities could not be kept on this computer and stay on your device: your device's name was too long "
        "to name its folder on the disk that holds /home/ann/Marlek Sports; they are kept when you plug your device in "
        "again.",
        Failure::Given, false, "shorter name",
        { { S::NOT_KEPT, "your device's name was too long to name its folder on the disk that holds "
                         MARKED_PATH("/home/ann/Marlek Sports") "; they are kept when you plug your device in again" } },
        0, "", "-renamed", false, 0, 0, 2 },
    { S::CHARGED, 100, E::E_NO_ERROR, "",
        "An activity could not be kept on this computer and stays on your device: the folder /home/ann/Marlek "
        "Sports/Run Watch/2016-03-01 cannot be written to; make it writable, and it is kept when you plug your device in "
        "again.",
        Failure::Given, false, "they",
        { { S::NOT_KEPT, "the folder " MARKED_PATH("/home/ann/Marlek Sports/Run Watch/2016-03-01") " cannot be written to; make "
                         "it writable, and it is kept when you plug your device in again" } },
        0, "", "-read-only", false, 0, 0, 1 },
    { S::CHARGING, 100, E::E_NO_ERROR, "",
        "Some activities could not be kept on this computer and stay on your device: a file stands where the folder "
        "/home/ann/Marlek Sports/Run Watch should be; move that file away, and they are kept when you plug your device "
        "in again.",
        Failure::Given, false, "Try again",
        { { S::NOT_KEPT, "a file stands where the folder " MARKED_PATH("/home/ann/Marlek Sports/Run Watch") " should be; move "
                         "that file away, and they are kept when you plug your device in again" } },
        0, "", "-file-in-the-way", false, 0, 0, 3 },
    { S::ORVANE_UPDATE_AVAILABLE, 0 },
    { S::ORVANE_UPDATE_DOWNLOADING, 40 },
    { S::WATCH_UPDATE_AVAILABLE, 0 },
    { S::WATCH_UPDATE_REQUIRED, 0 },
    // The firmware download before its first byte (a slow service), then under way.
    { S::WATCH_UPDATING, -1, E::E_NO_ERROR, "", "", Failure::Given, false, "", {}, 0, "", "-before-first-byte" },
    { S::WATCH_UPDATING, 30 },
    { S::REBOOTING_AFTER_UPDATE, 60 },
    // The restart the user asked for, and the watch's other restarts: no word of a reset.
    { S::WAIT_ON_REBOOT, 50, E::E_NO_ERROR, "", "Waiting for your device to restart." },
    { S::CONFIRM_RESET, 0 },
    { S::FACTORY_RESET, 30 },
    { S::REBOOTING_AFTER_RESET, 60, E::E_NO_ERROR, "", "restarts to finish the reset" },
    { S::MUSIC_LOST_STORAGE, 0 },
    { S::GET_CUSTOM_CONFIG, 0 },
    { S::REGISTERING_CUSTOM_CONFIG, 0 },
    { S::CONFIRM_GOLF_GLOBALUPDATE, 0 },
    { S::GOLF_GLOBAL_UPDATE, 40 },
    { S::CHECK_LEGAL, 0 },
    // Offered at a start: a report kept from an earlier run, whichever run that was.
    { S::CRASH_REPORT, 0, E::E_NO_ERROR, "", "closed unexpectedly in an earlier run", Failure::Given, false,
        "The application closed unexpectedly." },
    // What declining does: the reports kept are deleted.
    { S::CRASH_REPORT, 0, E::E_NO_ERROR, "", "to help us fix it? Not now deletes it.",
        Failure::Given, false, "asked again", {}, 0, "Not now", "-not-now" },
    { S::CRASH_REPORT_UPLOAD, -1, E::E_NO_ERROR, "", "Sending the crash report." },
    // Five kept by more crashes, with no service to take them at the starts between: the offer
    // and its sending speak of five.
    { S::CRASH_REPORT, 0, E::E_NO_ERROR, "",
        "This application closed unexpectedly in earlier runs, and 5 reports of those crashes are kept on this "
        "computer. Send the 5 ",
        Failure::Given, false, "a report of it", {}, 0, "", "-5-reports", false, 5 },
    { S::CRASH_REPORT, 0, E::E_NO_ERROR, "", "to help us fix it? Not now deletes them.",
        Failure::Given, false, "asked again", {}, 0, "Not now", "-5-reports-not-now", false, 5 },
    { S::CRASH_REPORT_UPLOAD, -1, E::E_NO_ERROR, "", "Sending the 5 crash reports.", Failure::Given, false,
        "the crash report", {}, 0, "", "-5-reports", false, 5 },
    { S::HARDWARE_RESET, 50 },
    { S::HARDWARE_RESET_READY, 0 },
    { S::CONTACTING_SERVER, -1 },
    { S::REGISTRATION_DECLINED, 0 },
    // A configuration address the device keeps that fails: why, and what Reset does; the address
    // itself is for the log.
    { S::ERROR_STATE, 0, E::E_CONFIG_PROBLEM, "",
        "The configuration could not be read from the address your device keeps: the service refused the connection. "
        "Click Reset to return your device to factory defaults: its activities are kept, it uses the standard address "
        "again, and you are asked to sign in to register it again.",
        Failure::Refused, false, "https://", {}, 0, "Reset" },
    { S::ERROR_STATE, 0, E::E_INTERNAL_ERROR },
    { S::ERROR_STATE, 0, E::E_WATCH_CONNECTION, "", "https://help.marlek.test/faq" },
    // A device that answered its settings read and refused it did not stop answering.
    { S::ERROR_STATE, 0, E::E_WATCH_REFUSED, "", "answered, but refused to give its settings", Failure::Given, false,
        "stopped answering" },
    // A service not found: what to check, not a server's name; then what the button does.
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports cannot be reached: the service was not found on the network. Check the internet connection, "
        "then click Try again.",
        Failure::HostNotFound, false, "config." },
    // Each cause names what the user can do.
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports cannot be reached: the service refused the connection. Check the internet connection, then "
        "click Try again.",
        Failure::Refused, false, "Try again later", {}, 0, "Try again" },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports cannot be reached: the service closed the connection. Check the internet connection, then "
        "click Try again.",
        Failure::Closed, false, "server", {}, 0, "Try again" },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports cannot be reached: the proxy did not accept the user name and password. Check the proxy "
        "settings in Settings, then click Try again.",
        Failure::ProxyCredentials, false, "internet connection", {}, 0, "Try again" },
    // The service answered with an error: it was reached.
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports could not do what was asked: the service met a problem of its own. Click Try again "
        "to send the request again.",
        Failure::ServerError, false, "cannot be reached", {}, 0, "Try again" },
    // Each class of answer in words of what it means, never its number or the server's phrase.
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports could not do what was asked: the service refused the request. Click Try again to send the "
        "request again.",
        Failure::Denied, false, "Unauthorized", {}, 0, "Try again" },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports could not do what was asked: the service did not find what was requested. Click Try again to "
        "send the request again.",
        Failure::NotFound, false, "Not Found", {}, 0, "Try again" },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports could not do what was asked: the service could not take the request. Click Try again to send "
        "the request again.",
        Failure::NotTaken, false, "Bad Request", {}, 0, "Try again" },
    // Too many requests: the service is busy, with the time it named, as a 503.
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "", "Marlek Sports did not take the request: the service is busy until ",
        Failure::TooMany, false, "Too Many Requests", {}, 0, "Try again" },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "", ". Click Try again after that time.", Failure::TooMany, false,
        "Try again later", {}, 0, "Try again", "-step" },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports did not take the request: the service is busy right now. Click Try again in a few minutes.",
        Failure::TooManyWithoutTime, false, "Too Many Requests", {}, 0, "Try again" },
    // A service that answered it is busy was reached: its page says it is busy, and when its
    // button helps.
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "", "Marlek Sports did not take the request: the service is busy until ",
        Failure::Busy, false, "cannot be reached" },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "", ". Click Try again after that time.", Failure::Busy, false,
        "Try again later", {}, 0, "Try again", "-step" },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports did not take the request: the service is not available right now. Click Try again in a few "
        "minutes.",
        Failure::Unavailable, true, "Try again later" },
    // The device's software not downloaded: what did not happen, why, and what the button does.
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Your device's software could not be downloaded: the service met a problem of its own. Click Try "
        "again to be offered the update again.",
        Failure::ServerError, false, "cannot be reached", {}, 0, "Try again", "-software", false, 0, 0, 0, true },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Your device's software could not be downloaded: the service refused the connection. Check the internet "
        "connection, then click Try again.",
        Failure::Refused, false, "cannot be reached", {}, 0, "Try again", "-software", false, 0, 0, 0, true },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Your device's software could not be downloaded: the service did not find what was requested. Click Try "
        "again to be offered the update again.",
        Failure::NotFound, false, "cannot be reached", {}, 0, "Try again", "-software", false, 0, 0, 0, true },
    // Too many requests for the files: the time they named is kept as a 503's.
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Your device's software could not be downloaded: the service is busy until ", Failure::TooMany, false,
        "Try again", {}, 0, "Got it", "-software", false, 0, 0, 0, true },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        ". Click Got it to go on; the update is offered when you plug your device in again after that.",
        Failure::TooMany, false, "Try again", {}, 0, "Got it", "-software-step", false, 0, 0, 0, true },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Your device's software could not be downloaded: the service is not available right now. Click Try again in "
        "a few minutes.",
        Failure::Unavailable, false, "Try again later", {}, 0, "Try again", "-software", false, 0, 0, 0, true },
    // Busy until a time: no sync before it offers the update, so the button goes on.
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        ". Click Got it to go on; the update is offered when you plug your device in again after that.",
        Failure::Busy, false, "Try again", {}, 0, "Got it", "-software", false, 0, 0, 0, true },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "", "Your device was reset, but its software could not be downloaded: "
        "the service is busy until ",
        Failure::Busy, false, "Try again", {}, 0, "Got it", "-software-after-reset", true, 0, 0, 0, true },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        ". Click Got it to go on; it is checked when you plug your device in again after that.",
        Failure::Busy, false, "update is offered", {}, 0, "Got it", "-software-after-reset-step", true, 0, 0, 0, true },
    // The account's settings the service could not give: no sign-in to do.
    { S::ERROR_STATE, 0, E::E_GET_KIVALO_USER, "",
        "Your account's settings could not be read from Marlek Sports: the service met a problem of its own. Click "
        "Sign in to register your device again in your browser, or unplug it and connect it again later.",
        Failure::ServerError, false, "Sign-in needed", {}, 0, "Sign in" },
    { S::ERROR_STATE, 0, E::E_GET_KIVALO_USER, "",
        "Your account's settings could not be read from Marlek Sports: the service refused the request. Click Sign "
        "in to register your device again in your browser, or unplug it and connect it again later.",
        Failure::Denied, false, "Sign-in needed", {}, 0, "Sign in" },
    { S::ERROR_STATE, 0, E::E_GET_KIVALO_USER, "",
        "Your account's settings could not be read from Marlek Sports: the service did not answer in time. Click",
        Failure::TimedOut, false, "Sign in again" },
    { S::ERROR_STATE, 0, E::E_GET_KIVALO_USER, "",
        "or unplug it and connect it again later.<br/>Tried again at 14:05:09.", Failure::ServerError, false,
        "Sign-in needed", {}, 0, "Sign in", "-met-again", false, 0, 0, 0, false, true },
    // The registration the service failed: what the user can do, and, met again, when it tried.
    { S::ERROR_STATE, 0, E::E_REGISTRATION_ERROR, "",
        "Your device could not be registered: the service met a problem of its own. Click Sign in to register it "
        "again in your browser, or unplug it and connect it again later.",
        Failure::ServerError, false, "Tried again", {}, 0, "Sign in" },
    { S::ERROR_STATE, 0, E::E_REGISTRATION_ERROR, "",
        "or unplug it and connect it again later.<br/>Tried again at 14:05:09.", Failure::ServerError, false,
        "Sign-in needed", {}, 0, "Sign in", "-met-again", false, 0, 0, 0, false, true },
    // The update check's cause in words, and no link that leads nowhere; after a reset, the
    // software still to be loaded.
    { S::ERROR_STATE, 0, E::E_FIRMWARE_CHECK_FAILED, "the service did not find what was requested.",
        "New software could not be checked for: the service did not find what was requested. Click Got it to go on; "
        "it is checked when you plug your device in again.",
        Failure::Given, false, "Customer support", {}, 0, "Got it" },
    { S::ERROR_STATE, 0, E::E_FIRMWARE_CHECK_FAILED, "",
        "New software could not be checked for. Click Got it to go on; it is checked when you plug your device in "
        "again.",
        Failure::Given, false, "Customer support" },
    // A busy service's time on an ordinary visit: no sync before it checks, so the page says when.
    { S::ERROR_STATE, 0, E::E_FIRMWARE_CHECK_FAILED, "", "New software could not be checked for: the service is busy "
        "until ", Failure::Busy, false, "Try again", {}, 0, "Got it" },
    { S::ERROR_STATE, 0, E::E_FIRMWARE_CHECK_FAILED, "",
        ". Click Got it to go on; it is checked when you plug your device in again after that.", Failure::Busy, false,
        "Customer support", {}, 0, "Got it", "-step" },
    { S::ERROR_STATE, 0, E::E_FIRMWARE_CHECK_FAILED, "the service did not find what was requested.",
        "Your device was reset, but its software could not be loaded: the service did not find what was "
        "requested. It is checked when you plug your device in again.",
        Failure::Given, false, "New software", {}, 0, "Got it", "-after-reset", true },
    // A busy service's time: no sync before it checks, so the page says when.
    { S::ERROR_STATE, 0, E::E_FIRMWARE_CHECK_FAILED, "",
        ". Click Got it to go on; it is checked when you plug your device in again after that.", Failure::Busy, false,
        "next sync", {}, 0, "Got it", "-after-reset", true },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "cannot be reached: the service did not answer in time. Check the internet connection, then click Try again.",
        Failure::TimedOut, true },
    { S::ERROR_STATE, 0, E::E_UPLOAD_WORKOUT_ERROR, "",
        "activities could not be sent: the service met a problem of its own.",
        Failure::ServerError },
    { S::ERROR_STATE, 0, E::E_UPLOAD_WORKOUT_ERROR, "",
        "Some activities could not be sent: the service could not take the request.", Failure::NotTaken },
    { S::ERROR_STATE, 0, E::E_UPLOAD_WORKOUT_ERROR, "",
        "An activity could not be sent: the service met a problem of its own.", Failure::ServerError, false,
        "Some activities", {}, 0, "", "-one", false, 0, 0, 1 },
    { S::ERROR_STATE, 0, E::E_UPLOAD_STEP_ERROR, "",
        "step counts could not be sent: the service refused the connection.", Failure::Refused },
    { S::ERROR_STATE, 0, E::E_NETWORK_ERROR, "",
        "Marlek Sports cannot be reached. Check the internet connection, then click Try again." },
    // A busy service: the device charges meanwhile only where one is connected.
    { S::ERROR_STATE, 0, E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, "23:42",
        "busy until 23:42, so your device cannot be synced now. Your device charges meanwhile.", Failure::Given,
        false, "", {}, 0, "Got it" },
    // The application's page: its button asks again, and the page says when that helps.
    { S::ERROR_STATE, 0, E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, "23:42",
        "Marlek Sports is busy until 23:42. Try again after that.", Failure::Given, true, "after 23:42", {}, 0,
        "Try again" },
    { S::ERROR_STATE, 0, E::E_CONFIG_UNAVAILABLE_PROBLEM, "",
        "Marlek Sports is not available right now, so your device cannot be synced. Your device charges meanwhile.",
        Failure::Given, false, "cannot be reached", {}, 0, "Got it" },
    { S::ERROR_STATE, 0, E::E_CONFIG_UNAVAILABLE_PROBLEM, "",
        "Marlek Sports is not available right now. Try again in a few minutes.", Failure::Given, true,
        "cannot be reached", {}, 0, "Try again" },
    // The application's own pages of a failed installer download and a crash report not sent.
    { S::ERROR_STATE, 0, E::E_ORVANE_DOWNLOAD_FAILED, "",
        "could not be downloaded: the service met a problem of its own.", Failure::ServerError, true,
        "Update not saved" },
    { S::ERROR_STATE, 0, E::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM, "",
        "could not be downloaded: the service did not answer in time.", Failure::TimedOut, true },
    // Downloaded, and the Downloads folder did not take it.
    { S::ERROR_STATE, 0, E::E_ORVANE_DOWNLOAD_FAILED,
        "The update was downloaded but not saved: check your Downloads folder's room and permissions.",
        "was downloaded but not saved", Failure::Given, true, "could not be downloaded" },
    // A newer version this system cannot run: this one goes on with Got it.
    { S::ERROR_STATE, 0, E::E_ORVANE_UNSUPPORTED_OS, "Newer OS", "This version goes on working: click Got it",
        Failure::Given, true, "no longer supported" },
    { S::ERROR_STATE, 0, E::E_CRASH_REPORT_NOT_SENT, "", "The crash report could not be sent. It is kept",
        Failure::Given, true },
    // Five not sent, and one not sent after four went.
    { S::ERROR_STATE, 0, E::E_CRASH_REPORT_NOT_SENT, "",
        "The 5 crash reports could not be sent: the service met a problem of its own. They are kept, and "
        "you are asked again at the next start.",
        Failure::ServerError, true, "Report not sent", {}, 0, "", "-5-reports", false, 5 },
    { S::ERROR_STATE, 0, E::E_CRASH_REPORT_NOT_SENT, "",
        "4 crash reports were sent. The other one could not be sent: the service met a problem of its own. It is "
        "kept, and you are asked again at the next start.",
        Failure::ServerError, true, "The crash report", {}, 0, "", "-4-sent", false, 1, 4 },
};

const char *failureName(Failure failure)
{
    switch (failure) {
    case Failure::Given:
        break;
    case Failure::ServerError:
        return "-500";
    case Failure::HostNotFound:
        return "-host-not-found";
    case Failure::TimedOut:
        return "-timed-out";
    case Failure::Refused:
        return "-refused";
    case Failure::Closed:
        return "-closed";
    case Failure::Busy:
        return "-busy";
    case Failure::Unavailable:
        return "-unavailable";
    case Failure::Denied:
        return "-401";
    case Failure::NotFound:
        return "-404";
    case Failure::NotTaken:
        return "-400";
    case Failure::TooMany:
        return "-429";
    case Failure::TooManyWithoutTime:
        return "-429-without-time";
    case Failure::ProxyCredentials:
        return "-proxy-credentials";
    }
    return "";
}

QString nameOf(const Stop &stop)
{
    QString name = S::stateToQString(stop.state);
    for (auto it = stop.outcomes.cbegin(); it != stop.outcomes.cend(); ++it)
        name += QLatin1Char('-') + QLatin1String(QMetaEnum::fromType<S::Outcome>().valueToKey(it.key()))
            + (it.value().isEmpty() ? QString() : QStringLiteral("-detail"));
    if (stop.waiting)
        name += QStringLiteral("-waiting");
    if (stop.state == S::ERROR_STATE)
        name += QLatin1Char('-') + E::toString(stop.error)
            + (*stop.detail ? QStringLiteral("-detail") : QString())
            + QLatin1String(failureName(stop.failure))
            + (stop.withoutDevice ? QStringLiteral("-no-device") : QString());
    return name + QLatin1String(stop.suffix);
}

// The least height, in pixels, at which a picture's devices can be told apart.
constexpr qreal kSmallestPicture = 100;

// What an item of the page is to the eye.
enum class Kind { Other, Picture, Text, Button };

bool qmlTypeNamed(const QObject *object, const char *part)
{
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (QByteArray(meta->className()).contains(part))
            return true;
    }
    return false;
}

Kind kindOf(const QQuickItem *item)
{
    if (qmlTypeNamed(item, "Button"))
        return Kind::Button;
    if (qobject_cast<const LocalWebView *>(item) || item->inherits("QQuickImage"))
        return Kind::Picture;
    if (item->inherits("QQuickText"))
        return item->property("text").toString().trimmed().isEmpty() ? Kind::Other : Kind::Text;
    if (item->inherits("QQuickTextInput"))
        return Kind::Text;
    return Kind::Other;
}

// The opacity the item is drawn with, its ancestors' included.
qreal drawnOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// Where a web view's page draws anything, in the view's coordinates: its painted pixels.
QRectF paintedBounds(LocalWebView *view)
{
    QImage image(view->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        view->paint(&painter);
    }
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRectF() : QRectF(left, top, right - left + 1, bottom - top + 1);
}

struct Seen
{
    QString name;
    Kind kind;
    QRectF bounds;
    // What a text or a button reads.
    QString text;
    // Drawn wholly inside the window, not cut off at its edge.
    bool whole = true;
};

// The label a button shows: the texts inside it.
QString buttonText(const QQuickItem *button)
{
    QStringList texts;
    for (const QQuickItem *child : button->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->inherits("QQuickText"))
            texts.append(child->property("text").toString());
        const QString inner = buttonText(child);
        if (!inner.isEmpty())
            texts.append(inner);
    }
    return texts.join(QLatin1Char(' '));
}

// Every item the window shows, with the part of the window it covers.
void collect(QQuickItem *item, const QRectF &window, QList<Seen> &seen)
{
    if (!item->isVisible() || drawnOpacity(item) < 0.05)
        return;
    const Kind kind = kindOf(item);
    if (kind != Kind::Other) {
        QRectF local(0, 0, item->width(), item->height());
        if (auto *view = qobject_cast<LocalWebView *>(item))
            local = paintedBounds(view);
        const QRectF unclipped = item->mapRectToScene(local);
        const QRectF bounds = unclipped & window;
        if (!bounds.isEmpty() || (kind != Kind::Picture && !unclipped.isEmpty())) {
            const QString text = kind == Kind::Button ? buttonText(item) : item->property("text").toString();
            const QString name = item->objectName().isEmpty()
                ? QString::fromLatin1(item->metaObject()->className()) + " \"" + text.left(30) + '"'
                : item->objectName();
            seen.append({ name, kind, bounds, text, window.contains(unclipped) });
        }
        // A button's icon and label are the button.
        if (kind == Kind::Button)
            return;
    }
    for (QQuickItem *child : item->childItems())
        collect(child, window, seen);
}

// A page text as it reads: its markup and entities gone.
QString plain(const QString &text)
{
    QString result = text;
    result.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    result.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return result.trimmed();
}

// One element of a picture of the art, as far as the face check needs it.
struct ArtNode
{
    QString name;
    QXmlStreamAttributes attributes;
    QList<ArtNode> children;
};

ArtNode readArt(QXmlStreamReader &reader)
{
    ArtNode node { reader.name().toString(), reader.attributes(), {} };
    while (reader.readNextStartElement())
        node.children.append(readArt(reader));
    return node;
}

// Where an element draws, about: its translation, its centre, or where its path begins.
QPointF artPlace(const ArtNode &node)
{
    static const QRegularExpression translate(QStringLiteral("translate\\(\\s*([-\\d.]+)[ ,]+([-\\d.]+)"));
    static const QRegularExpression move(QStringLiteral("^\\s*[Mm]\\s*([-\\d.]+)[ ,]+([-\\d.]+)"));
    const auto number = [&](const char *key) { return node.attributes.value(QLatin1String(key)).toDouble(); };
    const QRegularExpressionMatch moved = translate.match(node.attributes.value(QLatin1String("transform")).toString());
    if (moved.hasMatch())
        return { moved.captured(1).toDouble(), moved.captured(2).toDouble() };
    if (node.name == QLatin1String("circle") || node.name == QLatin1String("ellipse"))
        return { number("cx"), number("cy") };
    if (node.name == QLatin1String("rect"))
        return { number("x") + number("width") / 2, number("y") + number("height") / 2 };
    if (node.name == QLatin1String("path")) {
        const QRegularExpressionMatch start = move.match(node.attributes.value(QLatin1String("d")).toString());
        if (start.hasMatch())
            return { start.captured(1).toDouble(), start.captured(2).toDouble() };
    }
    if (node.name == QLatin1String("g") && !node.children.isEmpty())
        return artPlace(node.children.first());
    return { 1e6, 1e6 };
}

// How many marks an illustration draws on its watch's face (the white circle of radius 36
// in the watch's group), beside the face itself: one is meant.
int marksOnTheFace(const QString &illustration)
{
    QFile file(QStringLiteral(":/resources/%1.svg").arg(illustration));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QXmlStreamReader reader(&file);
    if (!reader.readNextStartElement())
        return -1;
    const ArtNode root = readArt(reader);
    static const QRegularExpression scaled(QStringLiteral("scale\\(\\s*([\\d.]+)"));
    for (const ArtNode &watch : root.children) {
        int face = -1;
        for (int i = 0; i < watch.children.size() && face < 0; ++i) {
            const ArtNode &child = watch.children.at(i);
            if (child.name == QLatin1String("circle") && child.attributes.value(QLatin1String("r")) == QLatin1String("36"))
                face = i;
        }
        if (face < 0)
            continue;
        const QRegularExpressionMatch scale = scaled.match(watch.attributes.value(QLatin1String("transform")).toString());
        const qreal radius = 36 * (scale.hasMatch() ? scale.captured(1).toDouble() : 1.0);
        const QPointF centre = artPlace(watch);
        int marks = 0;
        for (int i = face + 1; i < watch.children.size(); ++i) {
            const QPointF at = artPlace(watch.children.at(i));
            marks += std::hypot(at.x(), at.y()) < 36;
        }
        for (const ArtNode &other : root.children) {
            if (&other == &watch)
                continue;
            const QPointF at = artPlace(other) - centre;
            marks += std::hypot(at.x(), at.y()) < radius;
        }
        return marks;
    }
    return 0;
}

// A text item's text laid out in `document` as the item lays it out: at the size it is drawn in
// (a text fitted to its room is drawn smaller than its font says) and its width. A text with
// tags that is not rich text is styled text, whose parser takes a no-break space written as a
// character for a space (only "&nbsp;" stays one).
void layOut(QTextDocument &document, const QQuickItem *text)
{
    QFont font = text->property("font").value<QFont>();
    const QJSValue drawn = text->property("fontInfo").value<QJSValue>();
    if (drawn.hasProperty(QStringLiteral("pixelSize")) && drawn.property(QStringLiteral("pixelSize")).toInt() > 0)
        font.setPixelSize(drawn.property(QStringLiteral("pixelSize")).toInt());
    document.setDefaultFont(font);
    QString shown = text->property("text").toString();
    // Text.PlainText 0, Text.RichText 1, Text.AutoText 2, Text.StyledText 4.
    const int format = text->property("textFormat").toInt();
    const bool tagged = format == 1 || format == 4 || (format == 2 && Qt::mightBeRichText(shown));
    if (tagged && format != 1)
        shown.replace(QChar(0xa0), QLatin1Char(' '));
    if (tagged)
        document.setHtml(shown);
    else
        document.setPlainText(shown);
    document.setDocumentMargin(0);
    // Qt's own rendering lays text out with the font's design metrics, as the item does.
    document.setUseDesignMetrics(text->property("renderType").toInt() != 1);
    document.setTextWidth(text->width());
    // Lays the document out.
    document.size();
}

// The lines a text item's text is laid out in, as its own layout breaks them (the same line
// breaker), each as it reads.
QStringList laidOutLines(const QQuickItem *text)
{
    QTextDocument document;
    layOut(document, text);
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

// A text item's text as its layout holds it, whatever its width: where its spaces may break.
QString drawnText(const QQuickItem *text)
{
    QTextDocument document;
    layOut(document, text);
    QStringList blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        blocks << block.text();
    return blocks.join(QLatin1Char('\n')).remove(QChar(0x200b)).remove(QChar(0x2060));
}

// The words of a line: a no-break space keeps two of them together on it.
int wordsOf(const QString &line)
{
    QString words = line;
    words.remove(QChar(0x200b)).remove(QChar(0x2060));
    return words.split(QRegularExpression(QStringLiteral("[\\s\\x{00a0}\\x{2028}]+")), Qt::SkipEmptyParts).size();
}

class PageWalkTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestLocales::chooseEnglish();
    }

    PageWalkTest()
    {
        QmlTest::prepare();
        warnings.ignore(QStringLiteral("does not support"));
        english.load(QStringLiteral(ENGLISH_CATALOGUE));
        QCoreApplication::installTranslator(&english);
        status->setMuID(QStringLiteral("MUID-WALK"));
        status->setWatchName(QStringLiteral("Runner"));
        status->setDeviceType(S::Watch);
        status->setIsMusic(true);
        status->setMusicViewModel(music);
        status->setUserHomePageURL(QStringLiteral("https://sports.marlek.test/home"));
        status->setConfigUrl(QStringLiteral("https://config.marlek.test/config"));
        status->setSupportLinks({ { QStringLiteral("RELEASENOTES"), QStringLiteral("https://notes.marlek.test/fw") },
            { QStringLiteral("UNREGISTERED_DEVICES"), QStringLiteral("https://sports.marlek.test/why") },
            { QStringLiteral("FAQ"), QStringLiteral("https://help.marlek.test/faq") } });
    }
    ~PageWalkTest() override
    {
        window.reset();
        TestSupport::deliverPostedEvents();
        QCoreApplication::removeTranslator(&english);
        EXPECT_EQ(warnings.messages(), QStringList());
    }

    QQuickWindow *quickWindow() const { return qobject_cast<QQuickWindow *>(window->window()); }

    // A frame drawn after every animation has ended: the page's own, the progress view's and
    // the container's fades.
    QImage settledFrame()
    {
        EXPECT_TRUE(QmlTest::waitForAnimationsToEnd(quickWindow()));
        EXPECT_TRUE(QmlTest::waitFor([&] {
            return script("progressView", "Object.keys(animations).length") == "0"
                && script("webView2", QStringLiteral(R"(
                    (function () {
                        var all = document.getElementsByTagName('img');
                        for (var i = 0; i < all.length; ++i) {
                            var opacity = Number(window.getComputedStyle(all[i]).opacity);
                            if (all[i].className === '' || opacity !== (all[i].className === 'show' ? 1 : 0))
                                return 'moving';
                        }
                        return 'still';
                    })())")) == "still";
        })) << "the pictures do not come to rest";
        // Their last change is drawn by the frames that follow.
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_TRUE(QmlTest::waitForNextFrame(quickWindow(), TestSupport::waitBound()));
        return QmlTest::grab(quickWindow());
    }

    // The window on its resting page, then the music page over it.
    // The window over the status, shown.
    bool openWindow()
    {
        window = std::make_unique<WatchWindow>(status.toWeakRef());
        return window->init(&engine) && QmlTest::waitFor([&] { return quickWindow()->isExposed(); });
    }

    // The settings page, opened by its button over the page shown.
    bool openSettingsPage()
    {
        return QMetaObject::invokeMethod(QmlTest::find(window->window(), "settingsButton"), "clicked")
            && QmlTest::waitFor([&] { return QmlTest::find(window->window(), "settingsPage") != nullptr; });
    }
    // Settings opened from the charging page of a window whose status has `settings`.
    bool openSettingsWhileCharging(const QSharedPointer<SettingsViewModel> &settings)
    {
        status->setSettingsViewModel(settings);
        if (!openWindow())
            return false;
        status->setState(S::CHARGING, 100);
        settledFrame();
        return openSettingsPage();
    }
    // Settings of the walk's watch, named `name`, as its handler fills them.
    static void showWatch(SettingsViewModel &settings, const QString &name)
    {
        settings.setShowWatchSettings(true);
        settings.setWatchPrefsAvailable(true);
        settings.setWatchId(QStringLiteral("MUID-WALK"));
        settings.setWatchName(name);
        settings.setWatchSoftwareVersion(QStringLiteral("1.2.3"));
        settings.setApplicationSoftwareVersion(QStringLiteral("3.3.9"));
    }

    bool openMusicPage()
    {
        if (!openWindow())
            return false;
        status->setState(S::CHARGED, 100);
        settledFrame();
        emit status->showMusicPage();
        return QmlTest::waitFor([&] { return QmlTest::find(window->window(), "musicPage") != nullptr; });
    }

    // The music page with Run on the watch and Walk on the computer, on a 128 KB watch disk of
    // which `freeKb` are free; Run's tile, or null when the page did not open.
    QSharedPointer<PlaylistViewModel> openMusicPageWithRunAndWalk(int freeKb)
    {
        if (!openMusicPage())
            return {};
        const QSharedPointer<PlaylistViewModel> run(new PlaylistViewModel(QStringLiteral("Run"), 1));
        run->setState(PlaylistViewModel::OnWatch);
        music->addPlaylist(run);
        music->addPlaylist(QSharedPointer<PlaylistViewModel>(new PlaylistViewModel(QStringLiteral("Walk"), 1)));
        if (!QmlTest::waitFor([&] { return music->playlists()->rowCount() == 2; }))
            return {};
        music->setStorage(freeKb * 1024, 128 * 1024);
        return run;
    }

    QString script(const char *view, const QString &text)
    {
        auto *web = qobject_cast<LocalWebView *>(QmlTest::find(window->window(), view));
        return web ? web->evaluateJavaScript(text).toString() : QString();
    }

    // The watch-face icons inside the device's screen (an icon leaving it is clipped away).
    QString iconsOnTheFace()
    {
        return script("progressView", QStringLiteral(R"(
            (function () {
                var layer = document.getElementById('iconLayer');
                var device = document.getElementById('device').getAttribute('deviceType');
                var screen = document.getElementById('clip_' + device).firstElementChild.getBoundingClientRect();
                var shown = [];
                for (var node = layer.firstChild; node; node = node.nextSibling) {
                    if (!node.getBoundingClientRect)
                        continue;
                    var box = node.getBoundingClientRect();
                    if (box.right > screen.left && box.left < screen.right && box.bottom > screen.top
                        && box.top < screen.bottom)
                        shown.push(node.getAttribute('href') || node.getAttributeNS('http://www.w3.org/1999/xlink', 'href'));
                }
                return shown.join(',');
            })())"));
    }

    // The pictures the container shows (not faded out).
    QString containerPictures()
    {
        return script("webView2", QStringLiteral(R"(
            (function () {
                var shown = [];
                var all = document.getElementsByTagName('img');
                for (var i = 0; i < all.length; ++i) {
                    if (Number(window.getComputedStyle(all[i]).opacity) > 0.05)
                        shown.push(all[i].getAttribute('src'));
                }
                return shown.join(',');
            })())"));
    }

    void checkPage(const Stop &stop, const QString &name)
    {
        const QImage shot = settledFrame();
        EXPECT_EQ(shot.size(), QSize(960, 593));
        const QString file = QDir(QStringLiteral(TEST_OUTPUT_DIR))
                                 .filePath(QStringLiteral("page-walk-%1-%2.png").arg(platform, name));
        EXPECT_TRUE(shot.save(file, "PNG")) << file.toStdString();

        // No picture covers a text, a link or a button.
        QList<Seen> seen;
        collect(quickWindow()->contentItem(), QRectF(0, 0, quickWindow()->width(), quickWindow()->height()), seen);
        for (const Seen &picture : qAsConst(seen)) {
            if (picture.kind != Kind::Picture)
                continue;
            for (const Seen &other : qAsConst(seen)) {
                if (other.kind == Kind::Picture)
                    continue;
                const QRectF &at = picture.bounds;
                EXPECT_FALSE(at.intersects(other.bounds))
                    << picture.name.toStdString() << " covers " << other.name.toStdString()
                    << QStringLiteral(" at %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()).toStdString();
            }
        }

        const WatchWindow::PageData page = window->pageTable().value(stop.state);
        QObject *pageItem = QmlTest::find(window->window(), "Page");
        // The progress view's face shows the page's icon and no other.
        if (stop.progress != 0) {
            const QString icon = stop.progress == 100 ? QStringLiteral("tick") : QString::fromLatin1(page.watchIcon);
            EXPECT_EQ(iconsOnTheFace().toStdString(), icon == "blank" ? std::string() : ("#icon_" + icon).toStdString());
            EXPECT_EQ(script("progressView", "document.getElementById('device').getAttribute('deviceType')"),
                page.progressDevice);
        }
        // The container's picture, where the page has one, is drawn large enough to tell what
        // it shows, wholly inside the window.
        if (page.containerIllustration) {
            auto *container = qobject_cast<LocalWebView *>(QmlTest::find(window->window(), "webView2"));
            ASSERT_TRUE(container);
            const QRectF drawn = container->mapRectToScene(paintedBounds(container));
            EXPECT_TRUE(container->isVisible() && drawnOpacity(container) > 0.95) << "the container is hidden";
            EXPECT_GE(drawn.height(), kSmallestPicture) << "the container's picture is drawn " << drawn.height() << " high";
            EXPECT_TRUE(QRectF(0, 0, quickWindow()->width(), quickWindow()->height()).contains(drawn))
                << QStringLiteral("the container's picture at %1,%2 %3x%4 leaves the window")
                       .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height()).toStdString();
        }

        // The container shows its page's picture only.
        const QString picture = QStringLiteral("qrc:///resources/%1.svg").arg(page.illustration);
        EXPECT_EQ(containerPictures().toStdString(),
            (page.containerIllustration ? picture : QStringLiteral("qrc:///resources/blank.svg")).toStdString());
        EXPECT_EQ(pageItem->property("illustrationUrl1").toString(),
            page.containerIllustration ? "qrc:///resources/blank.svg" : picture);

        // Every text shown reads whole, translated, for a person: no access-layer number or prefix
        // and no address (a link's address is its own, not its text).
        static const QRegularExpression errorNumber(QStringLiteral("Error \\d+ \\("));
        static const QRegularExpression address(
            QStringLiteral("[a-z]+://|[A-Za-z][\\w-]*(\\.[\\w-]+)*:\\d+|\\d+\\.\\d+\\.\\d+\\.\\d+"));
        for (const Seen &item : qAsConst(seen)) {
            if (item.kind == Kind::Picture)
                continue;
            const QString text = plain(item.text);
            EXPECT_FALSE(text.contains(QLatin1String("%1"))) << item.name.toStdString() << ": " << text.toStdString();
            EXPECT_FALSE(text.endsWith(QLatin1Char(':'))) << item.name.toStdString() << ": " << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String("ORVANE_"))) << item.name.toStdString() << ": " << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String("HTTP=")))
                << item.name.toStdString() << ": " << text.toStdString();
            EXPECT_FALSE(text.contains(errorNumber)) << item.name.toStdString() << ": " << text.toStdString();
            EXPECT_FALSE(text.contains(address)) << item.name.toStdString() << ": " << text.toStdString();
            EXPECT_TRUE(item.whole) << item.name.toStdString() << " is cut off: " << text.toStdString();
            if (*stop.never) {
                EXPECT_FALSE(text.contains(QLatin1String(stop.never)))
                    << item.name.toStdString() << ": " << text.toStdString();
            }
        }
        if (*stop.button) {
            QStringList buttons;
            for (const Seen &item : qAsConst(seen)) {
                if (item.kind == Kind::Button)
                    buttons.append(plain(item.text));
            }
            EXPECT_TRUE(buttons.contains(QLatin1String(stop.button))) << buttons.join(", ").toStdString();
        }
        // As it reads: without the marks that tell the layout where a folder's path ends.
        const QString subMessage = pageItem->property("subMessage").toString().remove(QChar(0x2068)).remove(QChar(0x2069));
        EXPECT_TRUE(subMessage.contains(QLatin1String(stop.shows))) << subMessage.toStdString();

        // The page's picture puts one mark on its watch's face.
        EXPECT_LE(marksOnTheFace(QString::fromLatin1(page.illustration)), 1) << page.illustration;
        // The sentence does not end on a word alone, nor break at a hyphen inside a name.
        checkLines(qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "subMessage")));
    }

    void checkLines(const QQuickItem *text)
    {
        ASSERT_TRUE(text);
        const QStringList lines = laidOutLines(text);
        EXPECT_EQ(lines.isEmpty(), plain(text->property("text").toString()).isEmpty());
        const std::string joined = lines.join(QStringLiteral(" | ")).toStdString();
        if (lines.size() > 1 && wordsOf(lines.join(' ')) > 2) {
            EXPECT_GE(wordsOf(lines.last()), 2) << joined;
        }
        for (int i = 0; i + 1 < lines.size(); ++i) {
            QString line = lines.at(i);
            line.remove(QChar(0x200b)).remove(QChar(0x2060));
            EXPECT_FALSE(line.trimmed().endsWith(QLatin1Char('-'))) << joined;
        }
        // Whatever the width: the last two words cannot part, nor a number from the words
        // around it.
        const QString drawn = drawnText(text).trimmed();
        // The text after its last tag, where the rule keeps two words together (a link that
        // ends a text may stand alone).
        QString tail = text->property("text").toString().section(QRegularExpression(QStringLiteral("<[^>]*>")), -1);
        tail.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        if (wordsOf(drawn) > 2 && wordsOf(tail) > 1) {
            const int last = drawn.lastIndexOf(QRegularExpression(QStringLiteral("[ \\n\\x{00a0}\\x{2028}]")));
            EXPECT_EQ(drawn.at(last), QChar(0xa0)) << "the last word may stand alone: " << drawn.toStdString();
        }
        static const QRegularExpression countParted(
            QStringLiteral("(?<=\\S) \\d+(?=[ \\x{00a0}]|$)|(?<=^|[ \\x{00a0}(])\\d+ (?=\\S)"));
        EXPECT_FALSE(drawn.contains(countParted)) << "a number may part from its words: " << drawn.toStdString();
        // A number stays with the words around it ("and 5 reports", "the 5 crash reports"): no
        // line but the last ends on one, and none but the first begins with one.
        static const QRegularExpression space(QStringLiteral("[ \\t\\n\\x{2028}]+"));
        static const QRegularExpression number(QStringLiteral("^\\d+$"));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines.at(i);
            line.remove(QChar(0x200b)).remove(QChar(0x2060));
            const QStringList words = line.split(space, Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            if (i + 1 < lines.size()) {
                EXPECT_FALSE(number.match(words.last()).hasMatch()) << joined;
            }
            if (i > 0) {
                EXPECT_FALSE(number.match(words.first()).hasMatch()) << joined;
            }
        }
    }

    // A text that names `path` on more than one line: its words read as they are (only the
    // layout changed), and where a line ends inside the path, it ends after a "/".
    void checkPathBreaksOnlyAfterSlashes(const QQuickItem *text, const QString &path)
    {
        const QStringList lines = laidOutLines(text);
        ASSERT_GT(lines.size(), 1);
        // The text as it reads, and where each line but the last ends in it.
        QString read;
        QList<int> ends;
        for (const QString &line : lines) {
            for (const QChar character : line) {
                if (character != QChar(0x200b) && character != QChar(0x2060))
                    read += character == QChar(0xa0) ? QChar(' ') : character;
            }
            ends.append(read.size());
        }
        ends.removeLast();
        const int at = read.indexOf(path);
        ASSERT_GE(at, 0) << read.toStdString();
        int insidePath = 0;
        for (const int end : qAsConst(ends)) {
            if (end <= at || end >= at + path.size())
                continue;
            ++insidePath;
            EXPECT_EQ(read.at(end - 1), QChar('/')) << lines.join(QStringLiteral(" | ")).toStdString();
        }
        EXPECT_GE(insidePath, 1) << "the path fits on one line: " << lines.join(QStringLiteral(" | ")).toStdString();
    }

    // The detail the request layer makes of a request that failed so (a time-out after its
    // shortest time-out, a second).
    RequestFailure failureOf(Failure failure)
    {
        if (failure == Failure::Given)
            return RequestFailure();
        if (!service) {
            server.answer(QStringLiteral("/service/activity/upload"), TestSupport::Reply(500, "broken"));
            server.answer(QStringLiteral("/service/busy"), TestSupport::Reply(503, "busy").header("Retry-After", "600"));
            server.answer(QStringLiteral("/service/unavailable"), TestSupport::Reply(503, "busy"));
            server.answer(QStringLiteral("/service/denied"), TestSupport::Reply(401, "who are you"));
            server.answer(QStringLiteral("/service/missing"), TestSupport::Reply(404, "no such thing"));
            server.answer(QStringLiteral("/service/bad"), TestSupport::Reply(400, "bad request"));
            server.answer(
                QStringLiteral("/service/too-many"), TestSupport::Reply(429, "slow down").header("Retry-After", "600"));
            server.answer(QStringLiteral("/service/plain-too-many"), TestSupport::Reply(429, "slow down"));
            server.script(QStringLiteral("/service/config"), { TestSupport::HttpServer::Step::hang() });
            service = TestSupport::servedConfigService(server, QStringLiteral("/config.json"), "{}");
        }
        QString url;
        std::unique_ptr<TestSupport::TestProxy> proxy;
        QTcpServer closing;
        switch (failure) {
        case Failure::Given:
            break;
        case Failure::ServerError:
            url = server.url(QStringLiteral("/service/activity/upload")).toString();
            break;
        case Failure::HostNotFound:
            url = QStringLiteral("https://config.marlek.invalid:8443/service/config");
            break;
        case Failure::TimedOut:
            url = server.url(QStringLiteral("/service/config")).toString();
            break;
        case Failure::Busy:
            url = server.url(QStringLiteral("/service/busy")).toString();
            break;
        case Failure::Unavailable:
            url = server.url(QStringLiteral("/service/unavailable")).toString();
            break;
        case Failure::Denied:
            url = server.url(QStringLiteral("/service/denied")).toString();
            break;
        case Failure::NotFound:
            url = server.url(QStringLiteral("/service/missing")).toString();
            break;
        case Failure::NotTaken:
            url = server.url(QStringLiteral("/service/bad")).toString();
            break;
        case Failure::TooMany:
            url = server.url(QStringLiteral("/service/too-many")).toString();
            break;
        case Failure::TooManyWithoutTime:
            url = server.url(QStringLiteral("/service/plain-too-many")).toString();
            break;
        case Failure::Refused: {
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            url = QStringLiteral("http://127.0.0.1:%1/service/steps").arg(closed.serverPort());
            closed.close();
            break;
        }
        case Failure::Closed:
            closing.listen(QHostAddress::LocalHost);
            QObject::connect(&closing, &QTcpServer::newConnection, &closing, [&closing] {
                while (QTcpSocket *socket = closing.nextPendingConnection()) {
                    socket->close();
                    socket->deleteLater();
                }
            });
            url = QStringLiteral("http://127.0.0.1:%1/service/steps").arg(closing.serverPort());
            break;
        case Failure::ProxyCredentials:
            proxy = std::make_unique<TestSupport::TestProxy>();
            proxy->requireCredentials(QStringLiteral("ann"), QStringLiteral("secret"));
            // Not a local name: Qt sends no request for one through a proxy.
            url = QStringLiteral("http://config.marlek.test/service/config");
            break;
        }
        const QNetworkProxy before = QNetworkProxy::applicationProxy();
        if (proxy)
            QNetworkProxy::setApplicationProxy(proxy->networkProxy());
        const std::unique_ptr<DownloadRequest> request(
            new DownloadRequest(service.data(), url, 0, 1, QString(), QString(), false));
        QSignalSpy replied(request.get(), &INetworkRequest::reply);
        EXPECT_TRUE(replied.wait(TestSupport::waitBound())) << url.toStdString();
        server.releaseHolds();
        // Each failure of its own: a busy one before does not hold this request back.
        ServiceBusy::forgetAll();
        QNetworkProxy::setApplicationProxy(before);
        // The log keeps the layer's own report; the page gets the sentence.
        return request->getFailure();
    }

    // Before anything else is made and after everything else has gone.
    QmlTest::OwnUserData userData;
    TestSupport::HttpServer server;
    QSharedPointer<ConfigService> service;
    QQmlEngine engine;
    QmlTest::WarningGuard warnings { engine };
    TestSupport::ScopedLocale locale; // the sizes as en_GB writes them
    QTranslator english;
    QSharedPointer<WatchStatus> status { new WatchStatus };
    QSharedPointer<MusicViewModel> music { new MusicViewModel };
    std::unique_ptr<WatchWindow> window;
    const QString platform = QGuiApplication::platformName();
};

} // namespace

TEST_F(PageWalkTest, everyPageShowsItsPicturesApartFromItsTextsAndReadsWhole)
{
    QSet<S::State> walked;
    for (const Stop &stop : stops)
        walked.insert(stop.state);
    ASSERT_EQ(walked.size(), WatchWindow::defaultPageTable().size());

    ASSERT_TRUE(openWindow());

    // The road's first pages follow each other within moments, as a watch's sync has them.
    for (const Stop &stop : stops) {
        if (stop.state == S::TRANSFERING)
            break;
        status->setState(stop.state, stop.progress);
        QTest::qWait(20);
    }
    for (const Stop &stop : stops) {
        const QString name = nameOf(stop);
        SCOPED_TRACE(name.toStdString());
        if (stop.state == S::ERROR_STATE) {
            const RequestFailure failure = failureOf(stop.failure);
            QString detail = stop.failure == Failure::Given ? QString::fromUtf8(stop.detail) : QString();
            // The update's download tells what became of the update in a sentence (OrvaneUpdater).
            const bool download
                = stop.error == E::E_ORVANE_DOWNLOAD_FAILED || stop.error == E::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM;
            if (download && stop.failure != Failure::Given)
                detail = qtTrId("ORVANE_FAILURE_UPDATE_NOT_DOWNLOADED_DETAIL").replace(QLatin1String("%1"), failure.text());
            // Through another page, so the error page is entered afresh.
            status->setState(S::CHARGING, 0);
            status->setDeviceType(stop.withoutDevice ? S::UnknownDeviceType : S::Watch);
            status->setError(stop.error, detail, stop.outcomeCount, failure);
            status->setErrorAfterReset(stop.afterReset);
            status->setErrorOfSoftwareDownload(stop.softwareDownload);
            status->setRetriedAt(stop.metAgain ? QDateTime(QDate(2025, 12, 16), QTime(14, 5, 9)) : QDateTime());
        }
        if (stop.state == S::CHARGING || stop.state == S::CHARGED) {
            status->setState(S::PREPARING, 8);
            status->clearOutcomes();
            for (auto it = stop.outcomes.cbegin(); it != stop.outcomes.cend(); ++it)
                status->noteOutcome(it.key(), it.value(), stop.outcomeCount);
            status->setWaitingUploads(stop.waiting);
        }
        status->setCrashReports(stop.crashReports, stop.sentCrashReports);
        status->setWaitingForAccount(stop.waitingForAccount);
        status->setState(stop.state, stop.progress);
        checkPage(stop, name);
        status->setDeviceType(S::Watch);
    }
}

// The settings page over the window, after a Try again and a Send now that both failed: each
// says so beside its button, and a send not made shows no reference.
TEST_F(PageWalkTest, theSettingsPageSaysWhatItsRequestsCameTo)
{
    const QSharedPointer<SettingsViewModel> settings(new SettingsViewModel);
    ASSERT_TRUE(openSettingsWhileCharging(settings));
    showWatch(*settings, QStringLiteral("Runner"));
    settings->setPendingUploads(2);
    emit settings->retryUploads();
    settings->setRetryOutcome(QStringLiteral("Tried again at 01:52:10. They could not be sent: the service met a problem "
                                             "of its own."));
    settings->setFinishedRetryUploads();
    auto *outcome = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "pendingUploadOutcome"));
    ASSERT_TRUE(outcome);
    settledFrame();
    EXPECT_TRUE(outcome->isVisible());
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-retry-failed.png").arg(platform)), "PNG"));

    auto *advanced = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "advancedSettingsTitle"));
    ASSERT_TRUE(advanced);
    ASSERT_TRUE(QMetaObject::invokeMethod(advanced, "clicked"));
    settings->setSendLogsFailed(true, QStringLiteral("the service met a problem of its own."));
    auto *failed = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "sendLogsFailedText"));
    auto *reference = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "sendLogsRefIdField"));
    ASSERT_TRUE(failed && reference);
    // Into view.
    auto *scroll = QmlTest::find(window->window(), "scrollView");
    auto *flickable = scroll ? scroll->property("flickableItem").value<QQuickItem *>() : nullptr;
    ASSERT_TRUE(flickable);
    ASSERT_TRUE(QmlTest::waitForAnimationsToEnd(quickWindow()));
    flickable->setProperty("contentY",
        qMax(0.0, flickable->property("contentHeight").toReal() - flickable->height()));
    settledFrame();
    EXPECT_TRUE(failed->isVisible());
    EXPECT_FALSE(reference->isVisible());
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-send-failed.png").arg(platform)), "PNG"));
}

// The proxy settings of a manual proxy that refused its user name and password: both are on the
// page, the password masked, beside why the check failed; a direct connection shows the two
// fields empty and disabled, with their names.
TEST_F(PageWalkTest, theSettingsPageShowsTheProxysUserNameAndThePasswordMasked)
{
    const QSharedPointer<SettingsViewModel> settings(new SettingsViewModel);
    ASSERT_TRUE(openSettingsWhileCharging(settings));
    QObject *stack = QmlTest::find(window->window(), "stackView");
    ASSERT_TRUE(stack);
    ASSERT_TRUE(QmlTest::waitFor([&] { return !stack->property("busy").toBool(); }));
    settings->setApplicationSoftwareVersion(QStringLiteral("3.3.9"));
    settings->setProxySettings(SettingsViewModel::ProxyManual, QStringLiteral("proxy.example.test"), 3128,
        QStringLiteral("runner"), QStringLiteral("secret"));
    settings->setProxyValidity(SettingsViewModel::Failed);
    settings->setProxyFailureId(QStringLiteral("ORVANE_SETTINGS_PROXYSETTINGS_FAILED_PROXY_AUTH"));
    auto *advanced = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "advancedSettingsTitle"));
    ASSERT_TRUE(advanced);
    ASSERT_TRUE(QMetaObject::invokeMethod(advanced, "clicked"));
    ASSERT_TRUE(QmlTest::waitForAnimationsToEnd(quickWindow()));
    auto *user = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "proxyUserField"));
    auto *password = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "proxyPasswordField"));
    auto *failure = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "proxyFailureText"));
    ASSERT_TRUE(user && password && failure);
    auto *scroll = QmlTest::find(window->window(), "scrollView");
    auto *flickable = scroll ? scroll->property("flickableItem").value<QQuickItem *>() : nullptr;
    ASSERT_TRUE(flickable);
    auto *content = flickable->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(content);
    flickable->setProperty("contentY", qBound(0.0, user->mapToItem(content, QPointF(0, 0)).y() - 200,
                                           flickable->property("contentHeight").toReal() - flickable->height()));
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-proxy-credentials.png").arg(platform)), "PNG"));
    EXPECT_TRUE(user->isVisible() && user->isEnabled());
    EXPECT_EQ(user->property("displayText").toString(), "runner");
    const QString masked = password->property("displayText").toString();
    EXPECT_EQ(masked.size(), 6);
    EXPECT_FALSE(masked.contains(QLatin1String("secret"))) << masked.toStdString();
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(plain(failure->property("text").toString()), "The proxy did not accept the user name and password.");

    settings->setProxySettings(SettingsViewModel::ProxyDirect, QString(), 0, QString(), QString());
    settings->setProxyValidity(SettingsViewModel::Unchecked);
    settings->setProxyFailureId(QString());
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-proxy-direct.png").arg(platform)), "PNG"));
    EXPECT_FALSE(user->isEnabled());
    EXPECT_FALSE(password->isEnabled());
    EXPECT_EQ(user->property("placeholderText").toString(), "User name");
    EXPECT_EQ(password->property("placeholderText").toString(), "Password");
}

// The settings page after Back found the disk of the settings full: the page stays, under its
// header the sentence that the change was not saved, why, and what saves it.
TEST_F(PageWalkTest, theSettingsPageSaysAChangeWasNotSaved)
{
    const QSharedPointer<SettingsViewModel> settings(new SettingsViewModel);
    ASSERT_TRUE(openSettingsWhileCharging(settings));
    showWatch(*settings, QStringLiteral("Runner"));
    settings->setNotSaved(StateHelpers::settingsNotSaved(
        { StateHelpers::NotWritten::Full, QStringLiteral("/home/ann/.local/share/Marlek/KivaloConnect") }));
    settledFrame();
    auto *notSaved = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "notSavedText"));
    ASSERT_TRUE(notSaved);
    EXPECT_TRUE(notSaved->isVisible());
    QString said = notSaved->property("text").toString();
    said.replace(QChar(0xa0), QLatin1Char(' ')).remove(QChar(0x200b)).remove(QChar(0x2060));
    EXPECT_EQ(said,
        "Not saved: the disk that holds /home/ann/.local/share/Marlek/KivaloConnect is full; make room on it, then "
        "change the settings again. The page shows the settings in force.");
    EXPECT_LE(notSaved->property("contentWidth").toReal(), notSaved->width());
    // Above the page's sections, none of which it covers.
    auto *scroll = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "scrollView"));
    ASSERT_TRUE(scroll);
    EXPECT_LE(notSaved->mapToScene(QPointF(0, notSaved->height())).y(), scroll->mapToScene(QPointF(0, 0)).y());
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-not-saved.png").arg(platform)), "PNG"));

    // Launch at startup, its entry's folder read-only: the box shows the launch in force.
    settings->setLaunchAtStartup(false);
    settings->setNotSaved(StateHelpers::settingsNotSaved(
        { StateHelpers::NotWritten::Refused, QStringLiteral("/home/ann/.config/autostart") }));
    settledFrame();
    said = notSaved->property("text").toString();
    said.replace(QChar(0xa0), QLatin1Char(' ')).remove(QChar(0x200b)).remove(QChar(0x2060));
    EXPECT_EQ(said,
        "Not saved: the folder /home/ann/.config/autostart cannot be written to; once it can be, change the settings "
        "again. The page shows the settings in force.");
    EXPECT_LE(notSaved->property("contentWidth").toReal(), notSaved->width());
    checkLines(notSaved);
    auto *launch = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "launchAtStartupCheckBox"));
    ASSERT_TRUE(launch);
    EXPECT_FALSE(launch->property("checked").toBool());
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-launch-not-saved.png").arg(platform)), "PNG"));
}

// Settings' Try again with only copies of activities sent to keep: nothing goes up, so nothing
// says a transfer; Try again reads as pressed until the copies are kept.
TEST_F(PageWalkTest, theSettingsPageKeepingCopiesSaysNoTransfer)
{
    const QSharedPointer<SettingsViewModel> settings(new SettingsViewModel);
    ASSERT_TRUE(openSettingsWhileCharging(settings));
    showWatch(*settings, QStringLiteral("Runner"));
    settings->setNotKeptCopies(1);
    emit settings->retryUploads();
    settledFrame();
    ASSERT_EQ(settings->pendingUploadState(), SettingsViewModel::Keeping);
    auto *rows = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "pendingUploadLabel"));
    auto *button = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "pendingUploadButton"));
    ASSERT_TRUE(rows && button);
    EXPECT_EQ(rows->property("text").toString().replace(QChar(0xa0), QLatin1Char(' ')),
        "1 activity sent to Marlek Sports but not kept on this computer yet");
    EXPECT_EQ(button->property("textId").toString(), "ORVANE_SETTINGS_UPLOADSTRYAGAIN_BUTTON");
    EXPECT_FALSE(button->isEnabled());
    QList<Seen> seen;
    collect(quickWindow()->contentItem(), QRectF(QPointF(0, 0), quickWindow()->size()), seen);
    QStringList texts;
    for (const Seen &item : seen)
        texts << item.text;
    const QString page = texts.join(QLatin1Char(' '));
    EXPECT_TRUE(page.contains(QLatin1String("Try again"))) << page.toStdString();
    for (const char *transfer : { "Attempting to transfer", "Transferring" })
        EXPECT_FALSE(page.contains(QLatin1String(transfer))) << page.toStdString();
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-keeping.png").arg(platform)), "PNG"));
}

// Settings with workouts sent whose copies are not kept beside one still to send, after a Try
// again that could not keep them: a row for each, the outcome for the copies, and a device name
// longer than its room elided, not cut.
TEST_F(PageWalkTest, theSettingsPageNamesCopiesNotKeptApartFromActivitiesToSend)
{
    const QSharedPointer<SettingsViewModel> settings(new SettingsViewModel);
    ASSERT_TRUE(openSettingsWhileCharging(settings));
    const QString longName = QStringLiteral("The Very Long Name Of A Watch That Goes On And On");
    showWatch(*settings, longName);
    settings->setPendingUploads(1);
    settings->setNotKeptCopies(2);
    emit settings->retryUploads();
    settings->setRetryOutcome(QStringLiteral("Tried again at 01:52:10. They were sent to Marlek Sports but could not "
                                             "be kept on this computer: the disk that holds /home/ann/Marlek Sports is "
                                             "full; make room on it, then Try again in Settings keeps them."));
    settings->setFinishedRetryUploads();
    settledFrame();
    const QObject *rows = QmlTest::find(window->window(), "pendingUploadLabel");
    const QObject *name = QmlTest::find(window->window(), "watchNameText");
    ASSERT_TRUE(rows && name);
    EXPECT_EQ(rows->property("text").toString().replace(QChar(0xa0), QLatin1Char(' ')),
        "1 activity waiting to upload to Marlek Sports\n2 activities sent to Marlek Sports but not kept on this "
        "computer yet");
    EXPECT_EQ(name->property("text").toString(), longName);
    EXPECT_TRUE(name->property("truncated").toBool()) << "the whole name fits: no elision seen";
    EXPECT_TRUE(name->property("visible").toBool());
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-not-kept.png").arg(platform)), "PNG"));
}

// Settings with one workout sent whose copy is not kept, after a Try again that could not keep
// it: one activity in every sentence, the folder's path broken only after a "/". Then a device
// name longer than the field takes, edited: cut to the field's sixteen characters with a mark
// that it goes on.
TEST_F(PageWalkTest, theSettingsPageTellsOneActivityAsOneAndMarksANameLongerThanItsField)
{
    const QSharedPointer<SettingsViewModel> settings(new SettingsViewModel);
    ASSERT_TRUE(openSettingsWhileCharging(settings));
    const QString longName(300, QLatin1Char('W'));
    showWatch(*settings, longName);
    settings->setNotKeptCopies(1);
    emit settings->retryUploads();
    settings->setRetryOutcome(QStringLiteral("Tried again at 01:52:10. It was sent to Marlek Sports but could not be kept "
                                             "on this computer: the folder \u2068/home/ann/Marlek Sports/Run Watch Of The "
                                             "Club/2016-03-01\u2069 cannot be written to; once it can be, Try again in "
                                             "Settings keeps it."));
    settings->setFinishedRetryUploads();
    settledFrame();
    auto *rows = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "pendingUploadLabel"));
    auto *outcome = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "pendingUploadOutcome"));
    ASSERT_TRUE(rows && outcome);
    EXPECT_EQ(rows->property("text").toString().replace(QChar(0xa0), QLatin1Char(' ')),
        "1 activity sent to Marlek Sports but not kept on this computer yet");
    checkLines(outcome);
    QString read = outcome->property("text").toString();
    read.remove(QChar(0x200b)).remove(QChar(0x2060)).replace(QChar(0xa0), QLatin1Char(' '));
    EXPECT_TRUE(read.contains("/home/ann/Marlek Sports/Run Watch Of The Club/2016-03-01 cannot")) << read.toStdString();
    for (const QString &line : laidOutLines(outcome)) {
        QString shown = line;
        shown.remove(QChar(0x200b)).remove(QChar(0x2060)).replace(QChar(0xa0), QLatin1Char(' '));
        // A line that ends inside the path ends after a "/".
        for (const char *inside : { "Marlek", "Run", "Watch", "Of", "The" }) {
            EXPECT_FALSE(shown.trimmed().endsWith(QLatin1String(inside)))
                << laidOutLines(outcome).join(QStringLiteral(" | ")).toStdString();
        }
    }
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-not-kept-one.png").arg(platform)), "PNG"));

    auto *pencil = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "watchNameEditButton"));
    auto *field = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "watchNameField"));
    auto *mark = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "watchNameGoesOn"));
    ASSERT_TRUE(pencil && field && mark);
    ASSERT_TRUE(QMetaObject::invokeMethod(pencil, "clicked"));
    ASSERT_TRUE(QmlTest::waitFor([&] { return field->hasActiveFocus(); }));
    ASSERT_TRUE(QmlTest::waitForAnimationsToEnd(quickWindow()));
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(field->property("text").toString(), longName.left(16));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-name-goes-on.png").arg(platform)), "PNG"));
}

// The status page's pictures change while another page covers it (the music page the user
// opened while the watch synced): once that page goes, they are drawn as they are now, not as
// they were when it came.
TEST_F(PageWalkTest, picturesChangedUnderAnotherPageAreDrawnAsTheyAreNowWhenItGoes)
{
    ASSERT_TRUE(openWindow());
    status->setState(S::MUSIC_FIRST_TIME_USE, 0);
    settledFrame();

    emit status->showMusicPage();
    ASSERT_TRUE(QmlTest::waitFor([&] { return QmlTest::find(window->window(), "musicPage") != nullptr; }));
    ASSERT_TRUE(QmlTest::waitForAnimationsToEnd(quickWindow()));
    status->setState(S::CHARGED, 0);
    const WatchWindow::PageData charged = window->pageTable().value(S::CHARGED);
    const QString picture = charged.containerIllustration
        ? QStringLiteral("qrc:///resources/%1.svg").arg(charged.illustration)
        : QStringLiteral("qrc:///resources/blank.svg");
    ASSERT_TRUE(QmlTest::waitFor([&] { return containerPictures() == picture; }));

    QVariant ignored;
    QMetaObject::invokeMethod(QmlTest::find(window->window(), "stackView"), "pop", Q_RETURN_ARG(QVariant, ignored),
        Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(QmlTest::waitFor([&] { return QmlTest::find(window->window(), "musicPage") == nullptr; }));
    const QImage shown = settledFrame();
    // Every picture drawn afresh: what the window showed must not differ.
    for (const char *name : { "webView1", "webView2", "progressView" })
        qobject_cast<LocalWebView *>(QmlTest::find(window->window(), name))->update();
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_TRUE(QmlTest::waitForNextFrame(quickWindow(), TestSupport::waitBound()));
    const QImage redrawn = QmlTest::grab(quickWindow());
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    shown.save(out.filePath(QStringLiteral("page-walk-%1-back-from-music.png").arg(platform)), "PNG");
    redrawn.save(out.filePath(QStringLiteral("page-walk-%1-back-from-music-redrawn.png").arg(platform)), "PNG");
    EXPECT_TRUE(shown == redrawn) << "a picture shows what it was before the music page came";
}

// The help panel over a page: behind it the page shows, blurred (neither plain white nor the
// page as it was), whichever scene graph draws; its links say why they cannot be opened until
// a configuration brings their addresses, and open once one has, with no new page needed.
TEST_F(PageWalkTest, theHelpPanelShowsThePageBehindItAndItsLinksOnceTheirAddressesCome)
{
    // A status that no configuration has reached yet.
    status.reset(new WatchStatus);
    status->setMuID(QStringLiteral("MUID-HELP"));
    status->setDeviceType(S::Watch);
    ASSERT_TRUE(openWindow());
    status->setState(S::CHARGING, 100);
    const QImage page = settledFrame();

    auto *button = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "supportButton"));
    auto *panel = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "supportPanel"));
    ASSERT_TRUE(button && panel);
    QTest::mouseClick(quickWindow(), Qt::LeftButton, Qt::NoModifier,
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    const QImage shown = settledFrame();
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    EXPECT_TRUE(shown.save(out.filePath(QStringLiteral("page-walk-%1-support-panel.png").arg(platform)), "PNG"));

    const QRect behind = QRect(0, 32, qRound(panel->mapToScene(QPointF(0, 0)).x()), shown.height() - 32);
    ASSERT_GT(behind.width(), 400);
    int inked = 0;
    int changed = 0;
    for (int y = behind.top(); y <= behind.bottom(); ++y) {
        for (int x = behind.left(); x <= behind.right(); ++x) {
            const QRgb now = shown.pixel(x, y);
            const QRgb before = page.pixel(x, y);
            inked += std::min({ qRed(now), qGreen(now), qBlue(now) }) < 235;
            changed += std::max({ qAbs(qRed(now) - qRed(before)), qAbs(qGreen(now) - qGreen(before)),
                           qAbs(qBlue(now) - qBlue(before)) })
                > 16;
        }
    }
    const int area = behind.width() * behind.height();
    EXPECT_GT(inked, area / 50) << "the page behind the panel is not drawn";
    EXPECT_GT(changed, area / 50) << "the page behind the panel is drawn as it is, not blurred";

    OpenedUrls opened;
    const char *const keys[] = { "MANUAL", "FORUM", "FAQ", "VIDEO", "CONTACT" };
    QMap<QString, QString> every;
    for (const char *key : keys)
        every.insert(QString::fromLatin1(key), QStringLiteral("https://help.marlek.test/%1").arg(QString::fromLatin1(key).toLower()));
    const struct
    {
        const char *road;
        bool configured;
        QMap<QString, QString> links;
        // The sentence over the links, or none.
        const char *noteId;
        // The page behind: the service answered, on a page of its own, that it is busy.
        HandlerErrors::Type busyPage = HandlerErrors::E_NO_ERROR;
    } cases[] = {
        // It was reached: the links do not wait for that.
        { "the service busy, before a configuration", false, {}, "ORVANE_WATCH_WINDOW_SUPPORT_BUSY",
            HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM },
        { "the service not available, before a configuration", false, {}, "ORVANE_WATCH_WINDOW_SUPPORT_BUSY",
            HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM },
        { "before a configuration", false, {}, "ORVANE_WATCH_WINDOW_SUPPORT_NOT_YET" },
        { "a configuration without links", true, {}, "ORVANE_WATCH_WINDOW_SUPPORT_NOT_OFFERED" },
        { "a configuration with some of the pages", true,
            { { QStringLiteral("FAQ"), every.value(QStringLiteral("FAQ")) },
                { QStringLiteral("RELEASENOTES"), QStringLiteral("https://notes.marlek.test/fw") } },
            "ORVANE_WATCH_WINDOW_SUPPORT_NOT_OFFERED" },
        { "a configuration with every page", true, every, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.road);
        // The addresses come without a new page, as a configuration arrives.
        if (c.configured)
            status->setSupportLinks(c.links);
        else
            ASSERT_FALSE(status->supportLinksKnown());
        if (c.busyPage != HandlerErrors::E_NO_ERROR) {
            status->setError(c.busyPage, c.busyPage == HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM ? "23:42" : "");
            status->setState(S::ERROR_STATE, 0);
        } else if (status->getState() != S::CHARGING) {
            status->setState(S::CHARGING, 100);
        }
        TestSupport::deliverPostedEvents();
        ASSERT_TRUE(window->window()->property("showSupportPopup").toBool());

        auto *note = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "supportLinksNote"));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->isVisible(), *c.noteId != 0);
        if (*c.noteId) {
            EXPECT_EQ(note->property("text").toString().replace(QChar(0xa0), QLatin1Char(' ')), qtTrId(c.noteId));
            checkLines(note);
        }
        opened.urls.clear();
        QList<QUrl> offered;
        for (const char *key : keys) {
            SCOPED_TRACE(key);
            auto *link = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), QByteArray("link") + key));
            ASSERT_TRUE(link);
            const QString address = c.links.value(QString::fromLatin1(key));
            EXPECT_EQ(link->property("linkUrl").toString(), address);
            const QRectF at = link->mapRectToScene(QRectF(0, 0, link->width(), link->height()));
            EXPECT_TRUE(QRectF(0, 0, quickWindow()->width(), quickWindow()->height()).contains(at));
            // An inert link is drawn pale; one that opens is drawn whole.
            EXPECT_EQ(link->opacity() < 0.5, address.isEmpty());
            if (address.isEmpty())
                continue;
            offered.append(QUrl(address));
            QTest::mouseClick(quickWindow(), Qt::LeftButton, Qt::NoModifier, at.center().toPoint());
        }
        EXPECT_EQ(opened.urls, offered);
        if (!offered.isEmpty() && *c.noteId) {
            // The link under the pointer keeps its look whole and underlines its title: pale
            // is what the sentence gives to a link that is not offered.
            auto *link = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "linkFAQ"));
            auto *inert = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "linkMANUAL"));
            ASSERT_TRUE(link && inert);
            QTest::mouseMove(quickWindow(), link->mapToScene(QPointF(link->width() / 2, link->height() / 2)).toPoint());
            ASSERT_TRUE(QmlTest::waitFor([&] { return link->property("hovered").toBool(); }));
            EXPECT_DOUBLE_EQ(drawnOpacity(link), drawnOpacity(link->parentItem()));
            auto *title = qobject_cast<QQuickItem *>(QmlTest::find(link, "linkTitle"));
            ASSERT_TRUE(title);
            EXPECT_TRUE(title->property("font").value<QFont>().underline());
            EXPECT_LT(inert->opacity(), 0.5);
            settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-support-panel-hover.png").arg(platform)), "PNG");
        }
        if (*c.noteId) {
            // The pointer off the links, so none shows its hover.
            QTest::mouseMove(quickWindow(), panel->mapToScene(QPointF(panel->width() / 2, 40)).toPoint());
            settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-support-panel-%2.png")
                                                 .arg(platform, QString::fromLatin1(c.noteId).section('_', 4).toLower())),
                "PNG");
        }
    }

    // Opened again over another page, the panel shows that page behind it, not the first one.
    QTest::mouseClick(quickWindow(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    ASSERT_TRUE(QmlTest::waitFor([&] { return !window->window()->property("showSupportPopup").toBool(); }));
    status->setState(S::TRANSFERING, 40);
    settledFrame();
    QTest::mouseClick(quickWindow(), Qt::LeftButton, Qt::NoModifier,
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    const QImage again = settledFrame();
    EXPECT_TRUE(again.save(out.filePath(QStringLiteral("page-walk-%1-support-panel-again.png").arg(platform)), "PNG"));
    int moved = 0;
    for (int y = behind.top(); y <= behind.bottom(); ++y) {
        for (int x = behind.left(); x <= behind.right(); ++x)
            moved += again.pixel(x, y) != shown.pixel(x, y);
    }
    EXPECT_GT(moved, area / 50) << "the panel shows the page of its first opening behind it";
}

// The resting page's sentence of activities not kept names a folder: a long path breaks only
// after a "/", never at a hyphen or a space inside a name (every default export path holds
// "Marlek Sports"), and the sentence does not end on a word alone.
TEST_F(PageWalkTest, aLongFolderPathInTheNotKeptSentenceBreaksOnlyAfterASlash)
{
    ASSERT_TRUE(openWindow());
    const struct
    {
        const char *name;
        QString folder;
        // The program names its folders marked where they begin and end.
        bool marked;
    } cases[] = {
        { "long-path", QStringLiteral("/home/runner/Documents/Marlek-Sports-Exports/running-club-long-name/2026-12"), false },
        { "path-with-spaces",
            QStringLiteral("/home/runner/Marlek Sports/Run Watch Of The Evening Club/2016-03-01"), true },
        { "path-ending-with-a-space",
            QStringLiteral("/home/runner/Documents/Exports of the club/Marlek Sports"), true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        status->setState(S::PREPARING, 8);
        status->clearOutcomes();
        const QString named = c.marked ? QChar(0x2068) + c.folder + QChar(0x2069) : c.folder;
        status->noteOutcome(S::NOT_KEPT,
            QStringLiteral("the folder %1 cannot be written to; make it writable, and they are kept when you plug your "
                           "device in again")
                .arg(named),
            2);
        status->setState(S::CHARGING, 100);
        const QImage shot = settledFrame();
        EXPECT_TRUE(shot.save(QDir(QStringLiteral(TEST_OUTPUT_DIR))
                                  .filePath(QStringLiteral("page-walk-%1-CHARGING-not-kept-%2.png").arg(platform, c.name)),
            "PNG"));

        auto *text = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "subMessage"));
        ASSERT_TRUE(text);
        checkLines(text);
        checkPathBreaksOnlyAfterSlashes(text, c.folder);
    }
}

// The music page's sentence of none found names the playlists folder: a long path whose folder
// names hold spaces breaks only after a "/", as every page's folder paths do.
TEST_F(PageWalkTest, theMusicPagesFolderBreaksOnlyAfterASlash)
{
    ASSERT_TRUE(openMusicPage());
    const QString folder = QStringLiteral("/home/runner/Summer Running/Playlists for the Long Distance Season/Early Morning "
                                          "Trail Runs and Recovery Walks/My Music Folder");
    music->setStorage(2LL * 1048576000, 8LL * 1048576000);
    music->setScanning(false, folder);
    EXPECT_TRUE(settledFrame().save(
        QDir(QStringLiteral(TEST_OUTPUT_DIR)).filePath(QStringLiteral("page-walk-%1-music-none-found-long-folder.png").arg(platform)),
        "PNG"));
    auto *text = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "emptyGridText"));
    ASSERT_TRUE(text && text->isVisible());
    EXPECT_EQ(plain(text->property("text").toString()).replace(QChar(0xa0), ' ').remove(QChar(0x200b)).remove(QChar(0x2060)),
        QStringLiteral("No playlists were found in %1 or on your watch.").arg(folder));
    checkLines(text);
    checkPathBreaksOnlyAfterSlashes(text, folder);
}

// A playlists folder chosen that prefs.ini could not take: the title says it was not saved, the
// message why and what to do, then the folder in force (or that none is chosen), in one voice.
TEST_F(PageWalkTest, aFolderNotSavedSaysWhyOnceAndTheFolderInForce)
{
    ASSERT_TRUE(openMusicPage());
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    music->setStorage(2LL * 1048576000, 8LL * 1048576000);
    const QString why = StateHelpers::settingsNotSaved(
        { StateHelpers::NotWritten::Full, QStringLiteral("/home/runner/.local/share/Marlek/KivaloConnect") },
        QStringLiteral("choose the folder again"));
    const struct
    {
        const char *name;
        const char *inForce;
        const char *text;
    } cases[] = {
        { "folder-in-force", "/home/runner/Music/Playlists",
            "The disk that holds /home/runner/.local/share/Marlek/KivaloConnect is full; make room on it, then choose the "
            "folder again. The page shows the playlists of /home/runner/Music/Playlists, the folder in force." },
        { "no-folder", "",
            "The disk that holds /home/runner/.local/share/Marlek/KivaloConnect is full; make room on it, then choose the "
            "folder again. No playlists folder is chosen yet." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The page as the last scan of the folder in force left it.
        music->setScanning(false, QString::fromUtf8(c.inForce));
        music->setFolderInForce(QString::fromUtf8(c.inForce));
        music->setErrorState(MusicViewModel::FolderNotSaved, why);
        EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-music-folder-not-saved-%2.png").arg(platform, c.name)), "PNG"));
        auto *title = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "musicErrorTitle"));
        auto *text = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "musicErrorText"));
        ASSERT_TRUE(title && text && text->isVisible());
        EXPECT_EQ(plain(title->property("text").toString()), QStringLiteral("Folder not saved"));
        EXPECT_EQ(plain(text->property("text").toString()).replace(QChar(0xa0), ' ').remove(QChar(0x200b)).remove(QChar(0x2060)),
            QString::fromUtf8(c.text));
        checkLines(text);
        music->setErrorState(MusicViewModel::NoError, QString());
    }
}

// The music page says each thing once and writes every size in the unit that tells it: the
// panel of none found without the grid's sentence saying it again, the sentence once the panel
// is answered, a small free space in KB, and a refusal whose sizes read as not fitting.
TEST_F(PageWalkTest, theMusicPageSaysEachThingOnceAndItsSizesInUnitsThatFit)
{
    ASSERT_TRUE(openMusicPage());
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    const auto texts = [&] {
        QList<Seen> seen;
        collect(quickWindow()->contentItem(), QRectF(0, 0, quickWindow()->width(), quickWindow()->height()), seen);
        QStringList found;
        for (const Seen &item : qAsConst(seen)) {
            if (item.kind == Kind::Text)
                found << plain(item.text);
        }
        return found;
    };
    const auto saying = [&](const QString &part) {
        return texts().filter(part, Qt::CaseInsensitive).size();
    };
    // Each picture saved, and the page's sentences checked as they are laid out.
    const auto picture = [&](const char *name) {
        EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-music-%2.png").arg(platform, name)), "PNG"));
        for (const char *sentence : { "emptyGridText", "musicErrorText" }) {
            SCOPED_TRACE(sentence);
            auto *text = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), sentence));
            if (text && text->isVisible())
                checkLines(text);
        }
    };

    const long long kb = 1024;
    music->setStorage(96 * kb, 8LL * 1048576000);
    music->setScanning(false, QStringLiteral("/home/runner/Music/"));
    music->setErrorState(MusicViewModel::NoPlaylists, QString());
    picture("none-found-panel");
    EXPECT_EQ(saying(QStringLiteral("No playlists")), 1) << texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(texts().filter(QStringLiteral("96\u00a0KB")).size(), 1) << texts().join(QStringLiteral(" | ")).toStdString();

    music->setErrorState(MusicViewModel::NoError, QString());
    picture("none-found");
    EXPECT_EQ(saying(QStringLiteral("No playlists")), 1) << texts().join(QStringLiteral(" | ")).toStdString();

    // Run found on the computer, the watch's room held by files that are not playlists.
    const QSharedPointer<PlaylistViewModel> run(new PlaylistViewModel(QStringLiteral("Run"), 1));
    music->addPlaylist(run);
    ASSERT_TRUE(QmlTest::waitFor([&] { return music->playlists()->rowCount() == 1; }));
    music->setMissingRoom(100 * kb, 96 * kb, MusicViewModel::NothingToRemove);
    music->setErrorState(MusicViewModel::PlaylistTooLarge, QStringLiteral("Run"));
    picture("too-large-small-sizes");
    // A number stays with the words around it.
    EXPECT_EQ(texts().filter(QString::fromUtf8("\u201cRun\u201d needs\u00a0100\u00a0KB, but your watch has only\u00a096\u00a0KB free")).size(), 1)
        << texts().join(QStringLiteral(" | ")).toStdString();
    music->setErrorState(MusicViewModel::NoError, QString());

    // A copy that failed on a nearly full disk: the panel says the watch ran out of room during
    // the copy (not that none is left: the ring shows what the copy's removal gave back), its tile
    // is back among the computer's playlists beside the one on the watch, and nothing on the
    // page says it was complete.
    run->setState(PlaylistViewModel::OnWatch);
    music->addPlaylist(QSharedPointer<PlaylistViewModel>(new PlaylistViewModel(QStringLiteral("Walk"), 1)));
    ASSERT_TRUE(QmlTest::waitFor([&] { return music->playlists()->rowCount() == 2; }));
    music->setStorage(20 * kb, 128 * kb);
    music->setErrorState(MusicViewModel::WatchFull, QString());
    picture("failed-copy-nearly-full");
    EXPECT_EQ(saying(QStringLiteral("Your watch ran out of room while the playlist was being copied, so it was not copied.")), 1)
        << texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(saying(QStringLiteral("Complete")), 0) << texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(texts().filter(QStringLiteral("Walk")).size(), 1) << texts().join(QStringLiteral(" | ")).toStdString();
    music->setErrorState(MusicViewModel::NoError, QString());
}

// A copy refused on a nearly full disk, its refusal beside the ring: the free figure the same in
// both, and the needed one reading as more than it, around each unit's edge.
TEST_F(PageWalkTest, aRefusalBesideTheRingSaysTheSameFreeSpace)
{
    ASSERT_TRUE(openMusicPage());
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    // The playlists that were found: the refused ones on the computer, and one on the watch that
    // could make room.
    music->setScanning(false, QStringLiteral("/home/runner/Music/"));
    for (const char *name : { "Walk", "Big", "All of it", "Run" }) {
        QSharedPointer<PlaylistViewModel> tile(new PlaylistViewModel(QString::fromUtf8(name), 3));
        tile->setState(qstrcmp(name, "Run") == 0 ? PlaylistViewModel::OnWatch : PlaylistViewModel::OnComputer);
        music->addPlaylist(tile);
    }
    ASSERT_TRUE(QmlTest::waitFor([&] { return music->playlists()->rowCount() == 4; }));
    const long long kb = 1024;
    const long long gb = 1073741824;
    const struct
    {
        const char *name;
        const char *playlist;
        long long needed;
        long long free;
        MusicViewModel::RoomLeft room;
        const char *ring;
        const char *refusal;
    } cases[] = {
        { "kilobytes", "Walk", 96 * kb, 20 * kb, MusicViewModel::RoomByRemoving, "20 KB",
            "\u201cWalk\u201d needs 96 KB, but your watch has only 20 KB free, so it was not copied. Remove a "
            "playlist from your watch to make room for it." },
        { "megabytes", "Big", 2936012, 2726298, MusicViewModel::RoomByRemoving, "2.6 MB",
            "\u201cBig\u201d needs 2.8 MB, but your watch has only 2.6 MB free, so it was not copied. Remove a "
            "playlist from your watch to make room for it." },
        { "gigabytes", "All of it", 4 * gb, 3436183552LL, MusicViewModel::RoomByRemoving, "3.2 GB",
            "\u201cAll of it\u201d needs 4.0 GB, but your watch has only 3.2 GB free, so it was not copied. Remove "
            "a playlist from your watch to make room for it." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        music->setStorage(c.free, 8 * gb);
        music->setMissingRoom(c.needed, c.free, c.room);
        music->setErrorState(MusicViewModel::PlaylistTooLarge, QString::fromUtf8(c.playlist));
        EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-music-refusal-beside-ring-%2.png")
                                                         .arg(platform, QString::fromLatin1(c.name))),
            "PNG"));
        auto *label = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "freeSpaceLabel"));
        auto *text = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "musicErrorText"));
        ASSERT_TRUE(label && text);
        const auto reads = [](const QQuickItem *item) {
            QString read = plain(item->property("text").toString());
            return read.remove(QChar(0x200b)).remove(QChar(0x2060)).replace(QChar(0xa0), QLatin1Char(' '));
        };
        EXPECT_EQ(reads(label).toStdString(), QStringLiteral("%1Remaining").arg(QString::fromLatin1(c.ring)).toStdString());
        EXPECT_EQ(reads(text).toStdString(), std::string(c.refusal));
        checkLines(text);
        music->setErrorState(MusicViewModel::NoError, QString());
    }
}

// A copy refused on a watch with no playlist of ours, its room held by other files: the step
// that makes room is in the user's file manager, beside a ring that reads none free.
TEST_F(PageWalkTest, aRefusalWithNoPlaylistToRemoveNamesTheStepThatMakesRoom)
{
    ASSERT_TRUE(openMusicPage());
    music->setScanning(false, QStringLiteral("/home/runner/Music/"));
    QSharedPointer<PlaylistViewModel> walk(new PlaylistViewModel(QStringLiteral("Walk"), 1));
    walk->setState(PlaylistViewModel::OnComputer);
    music->addPlaylist(walk);
    ASSERT_TRUE(QmlTest::waitFor([&] { return music->playlists()->rowCount() == 1; }));
    music->setStorage(0, 128 * 1024);
    music->setMissingRoom(48 * 1024, 0, MusicViewModel::NothingToRemove);
    music->setErrorState(MusicViewModel::PlaylistTooLarge, QStringLiteral("Walk"));
    EXPECT_TRUE(settledFrame().save(
        QDir(QStringLiteral(TEST_OUTPUT_DIR)).filePath(QStringLiteral("page-walk-%1-music-refusal-nothing-to-remove.png").arg(platform)),
        "PNG"));
    auto *text = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "musicErrorText"));
    ASSERT_TRUE(text);
    QString read = plain(text->property("text").toString());
    read.remove(QChar(0x200b)).remove(QChar(0x2060)).replace(QChar(0xa0), QLatin1Char(' '));
    EXPECT_EQ(read.toStdString(),
        "\u201cWalk\u201d needs 48 KB, but your watch has only 0 KB free, so it was not copied. Its room is taken by "
        "files that are not playlists: open your watch's music storage in your file manager, delete the files you no "
        "longer need, then try again.");
    checkLines(text);
    auto *label = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "freeSpaceLabel"));
    ASSERT_TRUE(label);
    QString ring = plain(label->property("text").toString());
    ring.remove(QChar(0x200b)).remove(QChar(0x2060)).replace(QChar(0xa0), QLatin1Char(' '));
    EXPECT_EQ(ring.toStdString(), "0 KBRemaining");
}

// The smaller sentences of the pages keep their last two words together too: the eject panel's
// over the status page (a disk no longer mounted) and the settings page's descriptions; and the
// playlists folder field keeps a long path clear of its note icon.
TEST_F(PageWalkTest, theEjectPanelAndTheSettingsSentencesReadWholeAndTheFolderFieldClearOfItsIcon)
{
    const QSharedPointer<SettingsViewModel> settings(new SettingsViewModel);
    status->setSettingsViewModel(settings);
    ASSERT_TRUE(openWindow());
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    const auto visible = [&](const char *name) {
        auto *item = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), name));
        return item && item->isVisible() ? item : nullptr;
    };

    status->setState(S::CHARGING, 100);
    QObject::connect(music.data(), &MusicViewModel::errorStateChanged, status.data(), &WatchStatus::musicErrorChanged);
    music->setErrorState(MusicViewModel::EjectError, QString::number(EINVAL));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-eject-not-mounted.png").arg(platform)), "PNG"));
    QQuickItem *eject = visible("ejectFailureText");
    ASSERT_TRUE(eject);
    EXPECT_TRUE(plain(eject->property("text").toString()).replace(QChar(0xa0), ' ').endsWith("It may have been ejected already."));
    checkLines(eject);
    music->setErrorState(MusicViewModel::NoError, QString());

    settings->setIsMusicWatch(true);
    settings->setMusicFolderUrl(QUrl::fromLocalFile(
        QStringLiteral("/home/runner/Music/Playlists for the long runs/Marlek-Sports-Exports/running-club-long-name")));
    ASSERT_TRUE(openSettingsPage());
    QObject *stack = QmlTest::find(window->window(), "stackView");
    ASSERT_TRUE(stack);
    ASSERT_TRUE(QmlTest::waitFor([&] { return !stack->property("busy").toBool(); }));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-general.png").arg(platform)), "PNG"));
    int sentences = 0;
    for (QQuickItem *text : window->window()->findChildren<QQuickItem *>()) {
        if ((text->objectName() == "checkBoxDescription" || text->objectName() == "linkDescription") && text->isVisible()) {
            SCOPED_TRACE(plain(text->property("text").toString()).toStdString());
            ++sentences;
            checkLines(text);
        }
    }
    EXPECT_GE(sentences, 3);

    auto *advanced = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "advancedSettingsTitle"));
    ASSERT_TRUE(advanced);
    ASSERT_TRUE(QMetaObject::invokeMethod(advanced, "clicked"));
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QmlTest::waitFor([&] { return (field = visible("musicFolderField")) != nullptr; }));
    ASSERT_TRUE(QmlTest::waitForAnimationsToEnd(quickWindow()));
    auto *scroll = QmlTest::find(window->window(), "scrollView");
    auto *flickable = scroll ? scroll->property("flickableItem").value<QQuickItem *>() : nullptr;
    ASSERT_TRUE(flickable);
    auto *content = flickable->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(content);
    flickable->setProperty("contentY", qBound(0.0, field->mapToItem(content, QPointF(0, 0)).y() - 120,
                                           flickable->property("contentHeight").toReal() - flickable->height()));
    EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-settings-long-folder.png").arg(platform)), "PNG"));
    QQuickItem *icon = visible("musicFolderIcon");
    ASSERT_TRUE(icon);
    QQuickItem *input = nullptr;
    for (QQuickItem *child : field->findChildren<QQuickItem *>()) {
        if (child->inherits("QQuickTextInput"))
            input = child;
    }
    ASSERT_TRUE(input);
    // The path is longer than the field: its text runs to the end of the room it is given.
    EXPECT_GT(input->property("contentWidth").toReal(), input->width());
    const QRectF typed = input->mapRectToScene(QRectF(0, 0, input->width(), input->height()));
    const QRectF drawn = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
    EXPECT_LE(typed.right(), drawn.left()) << "the note icon covers the path's end";
    // Out of the edit the field shows the path's end after the mark that its start is cut, as
    // the rename field marks a name that goes on; its own text is not drawn under it.
    QQuickItem *shownPath = visible("musicFolderText");
    ASSERT_TRUE(shownPath);
    const QString path = settings->musicFolderPath();
    const QString shownText = shownPath->property("text").toString();
    EXPECT_TRUE(shownText.startsWith(QChar(0x2026))) << shownText.toStdString();
    EXPECT_TRUE(path.endsWith(shownText.mid(1))) << shownText.toStdString();
    EXPECT_TRUE(shownText.mid(1).startsWith(QLatin1Char('/'))) << shownText.toStdString();
    EXPECT_LE(shownPath->property("contentWidth").toReal(), shownPath->width());
    EXPECT_LE(shownPath->mapRectToScene(QRectF(0, 0, shownPath->width(), shownPath->height())).right(), drawn.left());
    EXPECT_EQ(input->property("color").value<QColor>().alpha(), 0);
    // In the edit, the whole path is the field's own.
    field->forceActiveFocus();
    ASSERT_TRUE(QmlTest::waitFor([&] { return field->hasActiveFocus(); }));
    EXPECT_FALSE(shownPath->isVisible());
    EXPECT_GT(input->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(input->property("text").toString(), path);
}

// A removal that failed, told over the music page with the tile where the disk left it: each
// thing a removal can leave in its own words, naming the playlist, and each read whole.
TEST_F(PageWalkTest, aRemovalThatFailedSaysWhatItLeftOnTheWatch)
{
    const QSharedPointer<PlaylistViewModel> run = openMusicPageWithRunAndWalk(60);
    ASSERT_TRUE(run);
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    const struct
    {
        const char *name;
        MusicViewModel::RemoveLeft left;
        const char *title;
        const char *text;
    } cases[] = {
        { "read-only", MusicViewModel::KeptReadOnly, "Remove failed",
            "“Run” is still on your watch: your watch's music storage cannot be written to, so nothing on it was "
            "changed. Unplug your watch, plug it in again and remove the playlist once more." },
        { "files-kept", MusicViewModel::KeptFilesNotDeleted, "Remove failed",
            "“Run” is still on your watch: some of its files could not be deleted from your watch's music storage. "
            "Unplug your watch, plug it in again and remove the playlist once more." },
        { "tracks-left", MusicViewModel::RemovedTracksLeft, "Remove incomplete",
            "“Run” was removed from your watch, but some of its tracks could not be deleted and still take room on "
            "it. Refresh the playlists to find them, then remove them." },
        { "list-not-updated", MusicViewModel::RemovedButListed, "Remove incomplete",
            "“Run” was removed from your watch, but the list of playlists on your watch could not be updated, so "
            "your watch may still name it. Refresh the playlists to update the list." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tile as the disk left it: on the watch while the playlist is there.
        run->setState(c.left == MusicViewModel::KeptReadOnly || c.left == MusicViewModel::KeptFilesNotDeleted
                ? PlaylistViewModel::OnWatch
                : PlaylistViewModel::OnComputer);
        music->setRemoveLeft(c.left);
        music->setErrorState(MusicViewModel::DeleteError, QStringLiteral("Run"));
        EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-music-remove-%2.png").arg(platform, c.name)), "PNG"));
        auto *title = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "musicErrorTitle"));
        auto *text = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "musicErrorText"));
        ASSERT_TRUE(title && text && text->isVisible());
        EXPECT_EQ(plain(title->property("text").toString()), QString::fromUtf8(c.title));
        EXPECT_EQ(plain(text->property("text").toString()).replace(QChar(0xa0), ' '), QString::fromUtf8(c.text));
        checkLines(text);
        music->setErrorState(MusicViewModel::NoError, QString());
    }
}

// A copy the watch disk refused, told over the music page with the tiles as they were: the disk
// cannot be written to, whether the copy had changed it, and what to do, each read whole.
TEST_F(PageWalkTest, aCopyTheDiskRefusedSaysItCannotBeWrittenTo)
{
    ASSERT_TRUE(openMusicPageWithRunAndWalk(88));
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    const struct
    {
        const char *name;
        bool changed;
        const char *text;
    } cases[] = {
        { "unchanged", false,
            "“Walk” was not copied: your watch's music storage cannot be written to, so nothing on it was changed. "
            "Unplug your watch, plug it in again and add the playlist to your watch once more." },
        { "stopped", true,
            "“Walk” was not copied: your watch's music storage could no longer be written to while it was being "
            "copied. Unplug your watch, plug it in again and add the playlist to your watch once more." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        music->setCopyChangedDisk(c.changed);
        music->setErrorState(MusicViewModel::DiskNotWritable, QStringLiteral("Walk"));
        EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-music-copy-refused-%2.png").arg(platform, c.name)), "PNG"));
        auto *title = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "musicErrorTitle"));
        auto *text = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "musicErrorText"));
        ASSERT_TRUE(title && text && text->isVisible());
        EXPECT_EQ(plain(title->property("text").toString()), QStringLiteral("Copy failed"));
        EXPECT_EQ(plain(text->property("text").toString()).replace(QChar(0xa0), ' '), QString::fromUtf8(c.text));
        checkLines(text);
        music->setErrorState(MusicViewModel::NoError, QString());
    }
}

// The music button of a watch whose disk is gone: marked, on the page that asks the user to get
// started as on the resting page, and pressed it tells under itself why the music cannot be
// reached, for a disk ejected and for one that went by itself.
TEST_F(PageWalkTest, theMusicButtonWithoutItsDiskSaysWhyUnderItself)
{
    ASSERT_TRUE(openWindow());
    QObject::connect(music.data(), &MusicViewModel::storageConnectedChanged, status.data(), &WatchStatus::storageConnectedChanged);
    const QDir out(QStringLiteral(TEST_OUTPUT_DIR));
    const auto visible = [&](const char *name) {
        auto *item = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), name));
        return item && item->isVisible() ? item : nullptr;
    };
    const struct
    {
        const char *name;
        S::State state;
        int progress;
        // The watch's music service, which comes with its first disk.
        bool service;
        bool ejected;
        const char *title;
        const char *text;
    } cases[] = {
        { "get-started-ejected", S::REGISTRATION_REQUIRED, 0, true, true, "Music storage ejected",
            "You ejected the music storage of your watch. To copy music to it again, unplug your watch and plug it in "
            "again." },
        { "charging-ejected", S::CHARGING, 100, true, true, "Music storage ejected",
            "You ejected the music storage of your watch. To copy music to it again, unplug your watch and plug it in "
            "again." },
        { "charging-lost", S::CHARGING, 100, true, false, "Music storage lost",
            "The music storage of your watch was disconnected. To copy music to it again, unplug your watch and plug "
            "it in again." },
        { "get-started-not-found", S::REGISTRATION_REQUIRED, 0, false, false, "Music storage not found",
            "Your watch's music storage has not shown up on this computer yet. It can take a few seconds; if it does "
            "not show up, unplug your watch and plug it in again." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        music->setStorageConnected(true);
        status->setState(c.state, c.progress);
        settledFrame();
        EXPECT_EQ(visible("musicButtonWarning"), nullptr);
        music->setStorageEjected(c.ejected);
        music->setStorageConnected(false);
        if (!c.service) {
            status->setMusicViewModel(nullptr);
            emit status->storageConnectedChanged();
        }
        QQuickItem *button = visible("musicButton");
        ASSERT_TRUE(button);
        EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
        EXPECT_TRUE(visible("musicButtonWarning"));
        EXPECT_EQ(visible("storageReasonPanel"), nullptr);
        EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-music-button-no-disk-%2.png").arg(platform, c.name)), "PNG"));
        QMetaObject::invokeMethod(button, "clicked");
        QQuickItem *text = nullptr;
        ASSERT_TRUE(QmlTest::waitFor([&] { return (text = visible("storageReasonText")) != nullptr; }));
        EXPECT_TRUE(settledFrame().save(out.filePath(QStringLiteral("page-walk-%1-music-reason-%2.png").arg(platform, c.name)), "PNG"));
        EXPECT_EQ(plain(visible("storageReasonTitle")->property("text").toString()), QString::fromUtf8(c.title));
        EXPECT_EQ(plain(text->property("text").toString()).replace(QChar(0xa0), ' '), QString::fromUtf8(c.text));
        EXPECT_EQ(plain(QmlTest::find(window->window(), "storageReasonButton")->property("text").toString()), "OK");
        checkLines(text);
        // The panel lies clear of the page's title and text.
        const QRectF panel = visible("storageReasonPanel")->mapRectToScene(QRectF(0, 0, visible("storageReasonPanel")->width(),
            visible("storageReasonPanel")->height()));
        for (const char *other : { "title", "subMessage" }) {
            QQuickItem *item = visible(other);
            ASSERT_TRUE(item);
            EXPECT_FALSE(panel.intersects(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))) << other;
        }
        QMetaObject::invokeMethod(QmlTest::find(window->window(), "storageReasonButton"), "clicked");
        EXPECT_EQ(visible("storageReasonPanel"), nullptr);
    }
}
