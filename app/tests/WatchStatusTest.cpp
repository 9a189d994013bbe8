/*
 * Holds WatchStatus to what its window and its logs rely on: enum names and numbers, the order of
 * its signals, which calls announce themselves and which are silent. Each test builds its own
 * status, attaches signal spies or a log capture, calls setters and compares counts, getters and
 * trace lines. Plain setters only store, and a later setState announces what was stored, so
 * setError has to come before setState. The log capture is made before the status where trace
 * lines are compared.
 */
#include "WatchStatus.h"

#include "LogCapture.h"
#include "MusicViewModel.h"
#include "SettingsViewModel.h"
#include "StateTransitionBlocker.h"
#include "TestWait.h"

#include <QMetaEnum>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <type_traits>

namespace {

// The window emits these through its read-only pointer.
static_assert(std::is_same<decltype(&WatchStatus::informationResponse), void (WatchStatus::*)(QJsonObject) const>::value,
              "informationResponse is const");
// Emitting through a const pointer compiles only while the signal itself is const; dropping the
// const would otherwise show up as an error in the code that emits it.
static_assert(std::is_same<decltype(&WatchStatus::action), void (WatchStatus::*)(WatchStatus::Command) const>::value,
              "action is const");
static_assert(std::is_same<decltype(&WatchStatus::changeRegistrationURL), void (WatchStatus::*)(QString) const>::value,
              "changeRegistrationURL is const");

// Key names by value, as logs and acceptance steps use them.
const QStringList stateKeys = {
    "NOT_CONNECTED", "CONNECTED", "PREPARING", "TRANSFERING", "EXPORTING", "UPDATING_QUICKFIX", "FINISHING",
    "CHARGING", "CHARGED", "ORVANE_UPDATE_AVAILABLE", "ORVANE_UPDATE_DOWNLOADING", "WATCH_UPDATE_AVAILABLE",
    "WATCH_UPDATE_REQUIRED", "WATCH_UPDATING", "REBOOTING_AFTER_UPDATE", "REGISTRATION_REQUIRED",
    "REGISTRATION_INPROGRESS", "WAIT_ON_REBOOT", "FACTORY_RESET", "REBOOTING_AFTER_RESET", "MUSIC_FIRST_TIME_USE",
    "MUSIC_SCANNING_PLAYLST", "MUSIC_LOST_STORAGE", "GET_CUSTOM_CONFIG", "REGISTERING_CUSTOM_CONFIG",
    "GOLF_PROCESS_COURSES", "CONFIRM_GOLF_GLOBALUPDATE", "GOLF_GLOBAL_UPDATE", "CHECK_LEGAL", "CRASH_REPORT",
    "CRASH_REPORT_UPLOAD", "CONFIRM_RESET", "HARDWARE_RESET", "HARDWARE_RESET_READY", "ERROR_STATE",
    "CONTACTING_SERVER", "REGISTRATION_DECLINED",
};
// As in the list above, the position is the number: NO_COMMAND is 0 and START_REGISTRATION is 1. A
// command inserted in the middle of the enum has to be inserted at the same place here.
const QStringList commandKeys = {
    "NO_COMMAND", "START_REGISTRATION", "RESUME_REGISTRATION", "PERFORM_ORVANE_UPDATE", "PERFORM_FACTORY_RESET",
    "QUIT_ORVANE_UPDATE", "PERFORM_WATCH_UPDATE", "SKIP_WATCH_UPDATE", "FORMAT_MUSIC_VOLUME", "PERFORM_MUSIC_SCAN",
    "SKIP_MUSIC_SCAN", "SHOW_MUSIC_PAGE", "EJECT_STORAGE", "PERFORM_CUSTOM_REGISTER", "QUIT_CUSTOM_REGISTER",
    "REBOOT_WATCH", "FIX_GOLF_MAPS", "FIX_COURSE_INDEX", "CONTINUE_FROM_ERROR", "RETRY_UPLOADS", "SKIP_TO_CHARGING",
    "ACCEPT_LEGAL", "REJECT_LEGAL", "SEND_CRASH_REPORT", "SHOW_KIVALO_PAGE", "DECLINE_REGISTRATION",
    "CONFIRM_DECLINE_REGISTRATION",
};
const QStringList errorKeys = {
    "E_NO_ERROR", "E_WATCH_CONNECTION", "E_RECOVERY_MODE", "E_VOLUME_BROKEN_PROBLEM", "E_INT_VOLUME_PROBLEM",
    "E_EXT_VOLUME_PROBLEM", "E_TRY_REBOOT_PROBLEM", "E_CONFIG_PROBLEM", "E_CONFIG_FATAL_PROBLEM",
    "E_CONFIG_UNAVAILABLE_PROBLEM", "E_CONFIG_UNAVAILABLE_TIME_PROBLEM", "E_ORVANE_NOT_COMPATIBLE",
    "E_FIRMWARE_CHECK_FAILED", "E_GET_KIVALO_USER", "E_REGISTRATION_ERROR", "E_NETWORK_ERROR",
    "E_UPLOAD_WORKOUT_ERROR", "E_UPLOAD_STEP_ERROR", "E_QUICKFIX_ERROR", "E_PROCESS_MANIFEST_ERROR",
    "E_INTERNAL_ERROR", "E_FIX_MAPS", "E_FIX_COURSE_INDEX", "E_ORVANE_UNSUPPORTED_OS", "E_CANNOT_CONNECT",
    "E_REST_SYNC_ERROR", "E_ORVANE_DOWNLOAD_FAILED", "E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM", "E_CRASH_REPORT_NOT_SENT",
    "E_WATCH_REFUSED",
};

using Command = WatchStatus::Command;

// Takes commands by the short type name, as receivers connected by signature do.
class CommandReceiver : public QObject
{
    Q_OBJECT

public:
    // Starts as NO_COMMAND so that a waiting test can tell when something has arrived. The command
    // sent must therefore be a different one.
    WatchStatus::Command received = WatchStatus::NO_COMMAND;

public slots:
    // The parameter is spelled Command, not WatchStatus::Command, because connections made with
    // SIGNAL and SLOT compare the signature as text. The longer spelling would not match
    // SLOT(take(Command)).
    void take(Command command) { received = command; }
};

// One row for each enum checked by the round trip test, so that three unrelated enum types can
// share one loop over plain int values.
struct EnumCase
{
    const char *name;
    QMetaEnum meta;
    const QStringList *keys;
    // A plain function pointer, so the lambdas in the table must not capture anything. Each casts
    // the int back to its own enum before asking for the text.
    QString (*toText)(int);
};

// Goes both ways for each value: number to text through the class's own function, and text to
// number through the meta object. The two could drift apart if one were changed alone.
TEST(WatchStatus, everyKeyNameRoundTripsThroughTheMetaObjectAndOnePastTheEndHasNone)
{
    const EnumCase cases[] = {
        {"State", QMetaEnum::fromType<WatchStatus::State>(), &stateKeys,
         [](int v) { return WatchStatus::stateToQString(WatchStatus::State(v)); }},
        {"Command", QMetaEnum::fromType<WatchStatus::Command>(), &commandKeys,
         [](int v) { return WatchStatus::commandToQString(WatchStatus::Command(v)); }},
        {"Type", QMetaEnum::fromType<HandlerErrors::Type>(), &errorKeys,
         [](int v) { return HandlerErrors::toString(HandlerErrors::Type(v)); }},
    };
    for (const EnumCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The meta object gives the enum's name without its class, so "Command" is expected and
        // not "WatchStatus::Command".
        EXPECT_STREQ(c.meta.name(), c.name);
        // A different count ends the test here, since a missing or added key would make the
        // comparisons below fail for every later value and hide the cause.
        ASSERT_EQ(c.meta.keyCount(), c.keys->size());
        for (int value = 0; value < c.keys->size(); ++value) {
            const QString key = c.keys->at(value);
            EXPECT_EQ(c.toText(value), key);
            bool ok = false;
            // The ok flag is checked as well, because the returned number alone does not say
            // whether the key was found.
            EXPECT_EQ(c.meta.keyToValue(key.toLatin1().constData(), &ok), value) << key.toStdString();
            EXPECT_TRUE(ok);
        }
        // For State the list has 37 keys, numbered 0 to 36, so 37 is the first number without a
        // name. Both ends must give an empty text and not read outside the names.
        EXPECT_EQ(c.toText(c.keys->size()), QString());
        EXPECT_EQ(c.toText(-1), QString());
    }
    const QMetaEnum deviceType = QMetaEnum::fromType<WatchStatus::DeviceType>();
    ASSERT_EQ(deviceType.keyCount(), 4);
    EXPECT_EQ(deviceType.keyToValue("UnknownDeviceType"), 0);
    EXPECT_EQ(deviceType.keyToValue("Watch"), 1);
    EXPECT_EQ(deviceType.keyToValue("Band"), 2);
    EXPECT_EQ(deviceType.keyToValue("Puck"), 3);
}

TEST(WatchStatus, commandIsKnownByItsShortNameOnceAStatusExists)
{
    WatchStatus status;
    // The lookup by text finds the type only once it is registered under the short name. The
    // status is built first because its existence is what the test ties the registration to.
    EXPECT_EQ(QMetaType::type("Command"), qMetaTypeId<WatchStatus::Command>());

    // A queued action(Command) connected by signature reaches its receiver with the value.
    CommandReceiver receiver;
    // A queued connection copies its arguments by their registered type. With the name "Command"
    // unknown to Qt, this connect would return false at once, so the result is asserted.
    ASSERT_TRUE(QObject::connect(&status, SIGNAL(action(Command)), &receiver, SLOT(take(Command)),
                                 Qt::QueuedConnection));
    const WatchStatus &window = status;
    emit window.action(WatchStatus::RETRY_UPLOADS);
    // Nothing is delivered until an event loop runs, so emit returns with the receiver unchanged.
    // The wait runs the loop and gives up after a bounded time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.received != WatchStatus::NO_COMMAND; },
                                TestSupport::waitBound()));
    EXPECT_EQ(receiver.received, WatchStatus::RETRY_UPLOADS);
}

TEST(WatchStatus, startsEmptyAtTheFirstPage)
{
    WatchStatus status;
    EXPECT_EQ(status.getState(), WatchStatus::NOT_CONNECTED);
    EXPECT_EQ(status.getProgress(), 0);
    EXPECT_TRUE(status.getMuID().isEmpty());
    EXPECT_TRUE(status.getWatchName().isEmpty());
    EXPECT_EQ(status.getDeviceType(), WatchStatus::UnknownDeviceType);
    EXPECT_FALSE(status.firmwareUpdateAvailable());
    EXPECT_FALSE(status.isMusic());
    EXPECT_FALSE(status.isGolf());
    EXPECT_FALSE(status.getDeclinedRegistration());
    EXPECT_TRUE(status.getSupportLinks().isEmpty());
    EXPECT_TRUE(status.getUserHomePageURL().isEmpty());
    EXPECT_TRUE(status.getConfigUrl().isEmpty());
    EXPECT_TRUE(status.getErrorInfoURL().isEmpty());
    EXPECT_EQ(status.getErrorType(), HandlerErrors::E_NO_ERROR);
    EXPECT_TRUE(status.getErrorInfo().isEmpty());
    EXPECT_TRUE(status.getRegistrationURL().isEmpty());
    EXPECT_TRUE(status.getServerFlag().isEmpty());
    EXPECT_TRUE(status.getServerEnvironment().isEmpty());
    // Both models are null until somebody sets them, so a caller that runs early has to check
    // before using them.
    EXPECT_TRUE(status.getMusicViewModel().isNull());
    EXPECT_TRUE(status.getSettingsViewModel().isNull());
    EXPECT_FALSE(status.getStorageConnected());
}

// Moc numbers methods in the order of their declaration, so moving a signal in the header changes
// this list. The entries are normalized signatures, the same text that SIGNAL connections are
// matched against.
TEST(WatchStatus, signalsComeInTheirDeclaredOrder)
{
    const QStringList expected = {
        "stateTransitionPending(QSharedPointer<StateTransitionBlocker>)",
        "requestInformation(QJsonObject)",
        "informationResponse(QJsonObject)",
        "statusChanged()",
        "watchNameChanged(QString)",
        "gotWatchInfo()",
        "gotWatchPrefs()",
        "action(Command)",
        "changeRegistrationURL(QString)",
        "showMusicPage()",
        "storageConnectedChanged()",
        "supportLinksChanged()",
        "musicErrorChanged()",
    };
    const QMetaObject &meta = WatchStatus::staticMetaObject;
    QStringList signalList;
    // Starting at methodOffset leaves out the signals inherited from QObject. The type check then
    // drops slots and invokable methods of the class.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            signalList << QString::fromLatin1(meta.method(i).methodSignature());
    }
    EXPECT_EQ(signalList, expected);
}

// Every plain setter stores without a word to the window.
TEST(WatchStatus, plainSettersStoreWithoutSignals)
{
    WatchStatus status;
    QSignalSpy changed(&status, &WatchStatus::statusChanged);
    QSignalSpy renamed(&status, &WatchStatus::watchNameChanged);
    QSignalSpy storage(&status, &WatchStatus::storageConnectedChanged);
    auto music = QSharedPointer<MusicViewModel>::create();
    auto settings = QSharedPointer<SettingsViewModel>::create();

    status.setError(HandlerErrors::E_QUICKFIX_ERROR, "detail");
    status.setIsMusic(true);
    status.setIsGolf(true);
    status.setDeclinedRegistration(true);
    // Silent only because the status is still NOT_CONNECTED. On a resting page such as CHARGING
    // the same call emits statusChanged, as a later test shows.
    status.setFirmwareUpdateAvailable(true);
    status.setDeviceType(WatchStatus::Band);
    status.setUserHomePageURL("home");
    status.setConfigUrl("config");
    status.setErrorInfoURL("info");
    status.setRegistrationURL("registration");
    status.setServerFlag("beta");
    status.setServerEnvironment("staging");
    status.setMusicViewModel(music);
    status.setSettingsViewModel(settings);

    // Counts cannot be negative, so a sum of 0 means that each of the three spies saw nothing.
    EXPECT_EQ(changed.count() + renamed.count() + storage.count(), 0);
    EXPECT_EQ(status.getErrorType(), HandlerErrors::E_QUICKFIX_ERROR);
    EXPECT_EQ(status.getErrorInfo(), "detail");
    EXPECT_TRUE(status.isMusic());
    EXPECT_TRUE(status.isGolf());
    EXPECT_TRUE(status.getDeclinedRegistration());
    EXPECT_TRUE(status.firmwareUpdateAvailable());
    EXPECT_EQ(status.getDeviceType(), WatchStatus::Band);
    EXPECT_EQ(status.getUserHomePageURL(), "home");
    EXPECT_EQ(status.getConfigUrl(), "config");
    EXPECT_EQ(status.getErrorInfoURL(), "info");
    EXPECT_EQ(status.getRegistrationURL(), "registration");
    EXPECT_EQ(status.getServerFlag(), "beta");
    EXPECT_EQ(status.getServerEnvironment(), "staging");
    EXPECT_EQ(status.getMusicViewModel(), music);
    EXPECT_EQ(status.getSettingsViewModel(), settings);

    // The old model is released when replaced.
    QWeakPointer<MusicViewModel> old = music;
    // Drops the test's own reference, which leaves the status as the only owner. The weak pointer
    // turns null only if the replacement really lets the old model go.
    music.reset();
    status.setMusicViewModel(QSharedPointer<MusicViewModel>::create());
    EXPECT_TRUE(old.isNull());
}

// The help panel follows the support links at once, also while the page stays the same: the
// first links a configuration gives, even none, and every change say so; nothing else does.
TEST(WatchStatus, supportLinksSaySoWhenTheyFirstComeAndWhenTheyChange)
{
    WatchStatus status;
    QSignalSpy links(&status, &WatchStatus::supportLinksChanged);
    QSignalSpy changed(&status, &WatchStatus::statusChanged);
    // An empty map alone does not tell "no configuration yet" from "a configuration without
    // links"; this flag does.
    EXPECT_FALSE(status.supportLinksKnown());
    // The map is empty before and after, yet this first call must be announced. A comparison of
    // the old and new maps alone would swallow it.
    status.setSupportLinks({});
    EXPECT_TRUE(status.supportLinksKnown());
    EXPECT_EQ(links.count(), 1);
    const QMap<QString, QString> faq = { { "FAQ", "https://example.org/faq" } };
    status.setSupportLinks(faq);
    // Repeating the same map adds nothing: one signal for the first empty map, one for the FAQ
    // entry, none here, which makes 2.
    status.setSupportLinks(faq);
    EXPECT_EQ(status.getSupportLinks(), faq);
    EXPECT_EQ(links.count(), 2);
    EXPECT_EQ(changed.count(), 0);
}

TEST(WatchStatus, anIdenticalSetStateEmitsNothingButStillTraces)
{
    TestSupport::LogCapture log;
    WatchStatus status;
    // The id becomes the start of each trace line, so it is set before the calls whose lines are
    // compared.
    status.setMuID("M1");
    QSignalSpy changed(&status, &WatchStatus::statusChanged);

    status.setState(WatchStatus::CONNECTED, 5);
    status.setState(WatchStatus::CONNECTED, 5);
    status.setState(WatchStatus::CONNECTED, 6);
    status.setState(WatchStatus::PREPARING, 6);

    // Four calls give three signals: a new state, then an exact repeat that is silent, then
    // progress 5 to 6, then a new state at unchanged progress.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(status.getState(), WatchStatus::PREPARING);
    EXPECT_EQ(status.getProgress(), 6);
    // All four calls are traced, the silent one included. The lines read old to new, so the old
    // values have to be taken before they are overwritten.
    EXPECT_EQ(log.linesOf("WatchStatus::setState"), QStringList({
                                                        "Trace|M1 - NOT_CONNECTED -> CONNECTED, 0 -> 5",
                                                        "Trace|M1 - CONNECTED -> CONNECTED, 5 -> 5",
                                                        "Trace|M1 - CONNECTED -> CONNECTED, 5 -> 6",
                                                        "Trace|M1 - CONNECTED -> PREPARING, 6 -> 6",
                                                    }));
}

TEST(WatchStatus, leavingTheErrorPageClearsTheErrorButNotItsInformationPage)
{
    WatchStatus status;
    status.setErrorInfoURL("https://example.org/errors");
    status.setError(HandlerErrors::E_NETWORK_ERROR, "timed out");
    status.setState(WatchStatus::ERROR_STATE, 40);
    EXPECT_EQ(status.getErrorType(), HandlerErrors::E_NETWORK_ERROR);
    EXPECT_EQ(status.getErrorInfo(), "timed out");

    // Moving from ERROR_STATE to another state is what clears the error type and its detail; no
    // setter is called for it.
    status.setState(WatchStatus::CHARGING, 100);
    EXPECT_EQ(status.getErrorType(), HandlerErrors::E_NO_ERROR);
    EXPECT_TRUE(status.getErrorInfo().isEmpty());
    EXPECT_EQ(status.getErrorInfoURL(), "https://example.org/errors");
}

// A second error on the error page at the same progress must reach the window, or its texts
// stay those of the first error while its buttons send the second one's commands.
TEST(WatchStatus, aNewErrorOnTheErrorPageIsAChange)
{
    WatchStatus status;
    QSignalSpy changed(&status, &WatchStatus::statusChanged);
    HandlerErrors::Type seen = HandlerErrors::E_NO_ERROR;
    // Reads the error during the signal, as a window would. This catches a status that announces
    // the page before its error is in place.
    QObject::connect(&status, &WatchStatus::statusChanged, [&] { seen = status.getErrorType(); });

    status.setError(HandlerErrors::E_NETWORK_ERROR, QString());
    status.setState(WatchStatus::ERROR_STATE, 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(seen, HandlerErrors::E_NETWORK_ERROR);

    status.setError(HandlerErrors::E_UPLOAD_WORKOUT_ERROR, QString());
    // State and progress are the same as before, so only the changed error type can cause this
    // second signal.
    status.setState(WatchStatus::ERROR_STATE, 0);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(seen, HandlerErrors::E_UPLOAD_WORKOUT_ERROR);

    // A new detail alone is a change too; the identical call is not.
    status.setError(HandlerErrors::E_UPLOAD_WORKOUT_ERROR, "3 files");
    status.setState(WatchStatus::ERROR_STATE, 0);
    EXPECT_EQ(changed.count(), 3);
    status.setError(HandlerErrors::E_UPLOAD_WORKOUT_ERROR, "3 files");
    status.setState(WatchStatus::ERROR_STATE, 0);
    EXPECT_EQ(changed.count(), 3);
}

TEST(WatchStatus, progressIsStoredAsGivenAndTracedEachTime)
{
    TestSupport::LogCapture log;
    WatchStatus status;
    status.setMuID("M2");
    QSignalSpy changed(&status, &WatchStatus::statusChanged);

    // Progress is not clamped: -1 and 250 both lie outside 0 to 100 and are stored as they come. A
    // reader that needs a percentage has to limit the value itself.
    status.setProgress(-1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(status.getProgress(), -1);
    status.setProgress(-1);
    EXPECT_EQ(changed.count(), 1);
    status.setProgress(250);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(status.getProgress(), 250);

    // Three calls, two signals, three trace lines: as with setState, the trace does not depend on
    // whether something changed.
    EXPECT_EQ(log.linesOf("WatchStatus::setProgress"), QStringList({
                                                           "Trace|M2 - NOT_CONNECTED, 0 -> -1",
                                                           "Trace|M2 - NOT_CONNECTED, -1 -> -1",
                                                           "Trace|M2 - NOT_CONNECTED, -1 -> 250",
                                                       }));
}

TEST(WatchStatus, theIdStandsInForTheNameUntilTheWatchNamesItself)
{
    TestSupport::LogCapture log;
    WatchStatus status;
    QSignalSpy renamed(&status, &WatchStatus::watchNameChanged);

    // No name is known yet, so the id is passed on as the name, with the same signal and log line
    // as a real one.
    status.setMuID("0123456789");
    EXPECT_EQ(status.getWatchName(), "0123456789");
    status.setWatchName("Runner");
    status.setWatchName("Runner");
    // Once a name is there, a new id changes only the id. It causes neither a name signal nor a
    // log line, which the counts below confirm.
    status.setMuID("9876543210");
    EXPECT_EQ(status.getMuID(), "9876543210");
    EXPECT_EQ(status.getWatchName(), "Runner");
    // An empty name is taken as given and does not bring the id back.
    status.setWatchName(QString());
    EXPECT_TRUE(status.getWatchName().isEmpty());

    // The signals are for the id, for Runner once despite two calls, and for the empty name. The
    // log has four lines because the repeated Runner is logged too.
    ASSERT_EQ(renamed.count(), 3);
    EXPECT_EQ(renamed.at(0).at(0).toString(), "0123456789");
    EXPECT_EQ(renamed.at(1).at(0).toString(), "Runner");
    EXPECT_EQ(renamed.at(2).at(0).toString(), QString());
    EXPECT_EQ(log.linesOf("WatchStatus::setWatchName"), QStringList({
                                                            "Information|New: 0123456789 (cur:)",
                                                            "Information|New: Runner (cur:0123456789)",
                                                            "Information|New: Runner (cur:Runner)",
                                                            "Information|New:  (cur:Runner)",
                                                        }));
}

// An update Settings offers again while the watch rests shows its mark at once; on any other
// page it waits for that page's next change.
TEST(WatchStatus, anOfferedUpdateIsShownAtOnceOnlyOnARestingPage)
{
    WatchStatus status;
    status.setState(WatchStatus::TRANSFERING, 20);
    QSignalSpy changed(&status, &WatchStatus::statusChanged);
    status.setFirmwareUpdateAvailable(true);
    EXPECT_EQ(changed.count(), 0);
    // Takes the offer back, so that the next call with true is a real change and not a repeat.
    status.setFirmwareUpdateAvailable(false);
    status.setState(WatchStatus::CHARGING, 100);
    // Going to CHARGING emitted a signal of its own; clearing the spy leaves only those caused by
    // the offer.
    changed.clear();
    status.setFirmwareUpdateAvailable(true);
    EXPECT_EQ(changed.count(), 1);
    status.setFirmwareUpdateAvailable(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(status.firmwareUpdateAvailable());
}

TEST(WatchStatus, storageIsConnectedOnlyThroughAMusicModelThatSaysSo)
{
    WatchStatus status;
    EXPECT_FALSE(status.getStorageConnected());
    auto music = QSharedPointer<MusicViewModel>::create();
    status.setMusicViewModel(music);
    // A new music model counts its storage as connected, so setting the model is enough to turn
    // the answer from false to true.
    EXPECT_TRUE(status.getStorageConnected());
    // The model is changed behind the status's back, which shows that the status asks the model
    // each time and keeps no copy.
    music->setStorageConnected(false);
    EXPECT_FALSE(status.getStorageConnected());
}

} // namespace

#include "WatchStatusTest.moc"
