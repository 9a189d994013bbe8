/*
 * Checks the settings view model from outside, through Qt's meta-object and through its setters
 * and signals. The first tests compare enum keys, properties and request signals with lists
 * written out here, so a rename or a new order in the model fails until the list agrees. The next
 * write values and count or record the signals that follow. The last walk the pending-upload
 * states: a retry request, new counts and the end of the retry lead through Transferring or
 * Keeping to Pending or Complete, and a timer owned by the model turns Complete into None. No
 * controller is attached, so the reactions seen are the model's own.
 */
#include "SettingsViewModel.h"

#include "PostedEvents.h"
#include "TestWait.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>

namespace {

using Model = SettingsViewModel;

// Returns the keys in declaration order and, on the way, expects each value to equal its index:
// Watch 0, Band 1, Puck 2. The check does not stop the loop, so a wrong number is reported with
// its key and the caller still compares the whole list.
QStringList keysOf(const QMetaEnum &meta)
{
    QStringList keys;
    for (int i = 0; i < meta.keyCount(); ++i) {
        EXPECT_EQ(meta.value(i), i) << meta.key(i);
        keys << QString::fromLatin1(meta.key(i));
    }
    return keys;
}

TEST(SettingsViewModel, enumsAreNumberedFromZeroAsThePageKnowsThem)
{
    // Comparing whole lists catches a key that was inserted, moved or renamed as well as one that
    // is missing.
    EXPECT_EQ(keysOf(QMetaEnum::fromType<Model::DeviceType>()), QStringList({"Watch", "Band", "Puck"}));
    EXPECT_EQ(keysOf(QMetaEnum::fromType<Model::ProxyMethod>()),
              QStringList({"ProxyDirect", "ProxySystem", "ProxyManual"}));
    EXPECT_EQ(keysOf(QMetaEnum::fromType<Model::ProxyValidity>()),
              QStringList({"Unchecked", "ShouldCheck", "Checking", "Failed", "Succeeded"}));
    EXPECT_EQ(keysOf(QMetaEnum::fromType<Model::PendingUploadState>()),
              QStringList({"None", "Pending", "Transferring", "Complete", "Keeping"}));
    EXPECT_EQ(keysOf(QMetaEnum::fromType<Model::SendLogsState>()),
              QStringList({"Ready", "TransferringFiles", "Sending", "Sent"}));
}

struct PropertyRow
{
    const char *name;
    // The bare signal name, without parentheses, since it is compared with QMetaMethod::name().
    const char *notify; // null: none
    bool writable;
};

// Row i describes the i-th property the model itself declares, so a new property needs its row at
// the same position. A notify signal need not be named after its property: watchName has
// watchNameUIChanged, and sendLogsFailure shares sendLogsFailedChanged.
const PropertyRow propertyRows[] = {
    {"showWatchSettings", "showWatchSettingsChanged", true},
    {"isMusicWatch", "isMusicWatchChanged", true},
    {"isGolfWatch", "isGolfWatchChanged", true},
    {"watchPrefsAvailable", "watchPrefsAvailableChanged", true},
    {"deviceType", "deviceTypeChanged", true},
    {"watchName", "watchNameUIChanged", true},
    {"watchId", "watchIdChanged", true},
    {"watchSoftwareVersion", "watchSoftwareVersionChanged", true},
    {"releaseNotesText", "releaseNotesTextChanged", true},
    {"firmwareUpdateAvailable", "firmwareUpdateAvailableChanged", true},
    {"pendingUploads", "pendingUploadsChanged", true},
    {"notKeptCopies", "notKeptCopiesChanged", true},
    {"pendingUploadState", "pendingUploadStateChanged", false},
    {"launchAtStartup", "launchAtStartupChanged", true},
    {"showNewActivities", "showNewActivitiesChanged", true},
    {"profileSettingsUrl", "profileSettingsUrlChanged", true},
    {"applicationSoftwareVersion", "applicationSoftwareVersionChanged", false},
    {"licenseFileUrl", nullptr, false},
    {"newGolfMapsText", "newGolfMapsTextChanged", true},
    {"musicFolderUrl", nullptr, true},
    {"musicFolderPath", "musicFolderPathChanged", false},
    {"proxyMethod", "proxyMethodChanged", true},
    {"proxyHost", "proxyHostChanged", true},
    {"proxyPort", "proxyPortChanged", true},
    {"proxyValidity", "proxyValidityChanged", true},
    {"sendLogsState", "sendLogsStateChanged", false},
    {"sendLogsRefId", "sendLogsRefIdChanged", true},
    {"proxyEdited", "proxyEditedChanged", false},
    {"proxyFailureId", "proxyFailureIdChanged", false},
    {"sendLogsFailed", "sendLogsFailedChanged", false},
    {"sendLogsFailure", "sendLogsFailedChanged", false},
    {"retryOutcome", "retryOutcomeChanged", false},
    {"notSaved", "notSavedChanged", false},
    {"proxyUser", "proxyUserChanged", true},
    {"proxyPassword", "proxyPasswordChanged", true},
};

TEST(SettingsViewModel, propertiesInTheirOrderWithTheirNotifySignals)
{
    const QMetaObject &meta = Model::staticMetaObject;
    // propertyOffset() skips what the base classes declare, such as objectName. The check is fatal
    // because the loop pairs rows and properties by index, and with unequal counts it would run
    // past the properties or leave some unread.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), int(std::size(propertyRows)));
    for (int i = 0; i < int(std::size(propertyRows)); ++i) {
        const PropertyRow &row = propertyRows[i];
        const QMetaProperty property = meta.property(meta.propertyOffset() + i);
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(property.name(), row.name);
        EXPECT_EQ(property.isWritable(), row.writable);
        EXPECT_EQ(property.hasNotifySignal(), row.notify != nullptr);
        if (row.notify) {
            EXPECT_EQ(property.notifySignal().name(), QByteArray(row.notify));
        }
    }
    // A constant property needs no notify signal, which is why its row holds null.
    EXPECT_TRUE(meta.property(meta.indexOfProperty("licenseFileUrl")).isConstant());
}

TEST(SettingsViewModel, requestSignalsInTheirOrder)
{
    const QStringList requests = {
        "loadSettings()", "storeSettings()", "factoryReset()", "hardwareReset()", "firmwareUpdate()",
        "retryUploads()", "droppedFiles(QList<QUrl>)", "reportGolfIssue()", "updateGolfMaps()", "sendLogFiles()",
        "sendWatchAndLogFiles()", "verifyProxyConnection()", "leaveSettingsPage()",
    };
    const QMetaObject &meta = Model::staticMetaObject;
    QStringList found;
    // Walks the methods in declaration order and keeps just the listed requests, so other signals
    // may stand between them. One that is missing, out of order or declared with other arguments
    // makes the two lists differ.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QString signature = QString::fromLatin1(meta.method(i).methodSignature());
        if (meta.method(i).methodType() == QMetaMethod::Signal && requests.contains(signature))
            found << signature;
    }
    EXPECT_EQ(found, requests);
    // For the slots only presence counts, not order; indexOfSlot() gives -1 for a signature it
    // does not find.
    for (const char *slot : {"onRetryUploads()", "updatePendingUploadState()", "clearRetryUploadsComplete()"})
        EXPECT_GE(meta.indexOfSlot(slot), 0) << slot;
}

TEST(SettingsViewModel, startsWithTheSystemProxyAndEverythingEmpty)
{
    Model model;
    EXPECT_EQ(model.objectName(), "orvaneSettings");
    // ProxySystem is 1, so this start is not simply the enum's zero value.
    EXPECT_EQ(model.proxyMethod(), Model::ProxySystem);
    EXPECT_EQ(model.proxyValidity(), Model::Unchecked);
    EXPECT_EQ(model.proxyPort(), 0);
    EXPECT_EQ(model.deviceType(), Model::Watch);
    EXPECT_EQ(model.pendingUploads(), 0);
    EXPECT_EQ(model.pendingUploadState(), Model::None);
    EXPECT_EQ(model.sendLogsState(), Model::Ready);
    EXPECT_TRUE(model.musicFolderUrl().isEmpty());
    EXPECT_TRUE(model.musicFolderPath().isEmpty());
    const QMetaObject &meta = Model::staticMetaObject;
    // Going through the meta-object brings a newly added string or bool property under this check
    // without a line of its own. The licence URL is left out because it has a value from the
    // start.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (property.type() == QVariant::String && qstrcmp(property.name(), "licenseFileUrl") != 0) {
            EXPECT_TRUE(property.read(&model).toString().isEmpty()) << property.name();
        }
        if (property.type() == QVariant::Bool) {
            EXPECT_FALSE(property.read(&model).toBool()) << property.name();
        }
    }
}

// A value unlike the starting one, for any writable property's type.
QVariant otherValue(const QMetaProperty &property)
{
    // Asked before the type, which does not tell that a property is an enum. The value must differ
    // from the start or no change would be signalled: the device type starts at 0 and the proxy
    // method at 1, so 2 suits both where 1 would not.
    if (property.isEnumType())
        return 2;
    switch (property.type()) {
    case QVariant::Bool:
        return true;
    case QVariant::Int:
        return 7;
    case QVariant::String:
        return QStringLiteral("a value");
    case QVariant::Url:
        return QUrl::fromLocalFile("/music");
    default:
        // A writable property of a new type ends here and fails the test until a case gives it a
        // value.
        ADD_FAILURE() << "no value for " << property.name();
        return {};
    }
}

// Writing a property twice notifies once; the two that always notify say so each time.
TEST(SettingsViewModel, settersNotifyOnlyOnAChangeButTheTwoThatAlwaysDo)
{
    const QMetaObject &meta = Model::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!property.isWritable())
            continue;
        SCOPED_TRACE(property.name());
        // A fresh model for each property, so that the first write is a real change and nothing
        // written for an earlier property has an effect.
        Model model;
        const QByteArray name = property.name();
        // musicFolderUrl has no notify signal of its own; its writes are heard through the signal
        // of the path derived from it.
        const QMetaMethod notify = name == "musicFolderUrl"
            ? meta.method(meta.indexOfSignal("musicFolderPathChanged()"))
            : property.notifySignal();
        // QSignalSpy expects the string that the SIGNAL macro makes, which is the signature with a
        // 2 in front, for instance "2musicFolderPathChanged()".
        QSignalSpy spy(&model, QByteArray("2" + notify.methodSignature()).constData());
        const QVariant value = otherValue(property);
        ASSERT_TRUE(property.write(&model, value));
        ASSERT_TRUE(property.write(&model, value));
        // An enum property may read back as a variant of the enum's type while the value written
        // is a plain int, so the two are compared as numbers.
        if (property.isEnumType()) {
            EXPECT_EQ(property.read(&model).toInt(), value.toInt());
        } else {
            EXPECT_EQ(property.read(&model), value);
        }
        const bool always = name == "musicFolderUrl" || name == "sendLogsRefId";
        EXPECT_EQ(spy.count(), always ? 2 : 1);
    }

    // The application version is read-only as a property, so the loop above skipped it, and its
    // setter is tried directly.
    Model model;
    QSignalSpy version(&model, &Model::applicationSoftwareVersionChanged);
    model.setApplicationSoftwareVersion("3.3.9");
    model.setApplicationSoftwareVersion("3.3.9");
    EXPECT_EQ(model.applicationSoftwareVersion(), "3.3.9");
    EXPECT_EQ(version.count(), 1);
}

TEST(SettingsViewModel, musicFolderPathFollowsTheUrl)
{
    Model model;
    model.setMusicFolderUrl(QUrl::fromLocalFile("/home/user/Music"));
    EXPECT_EQ(model.musicFolderPath(), "/home/user/Music");
    model.setMusicFolderUrl(QUrl());
    EXPECT_TRUE(model.musicFolderPath().isEmpty());
}

TEST(SettingsViewModel, licencesPageIsALocalFileUrlThatNeverNotifies)
{
    Model model;
    // Parsed as a URL, not taken as a path: isLocalFile() is true only with the file scheme, so a
    // bare path would fail here.
    const QUrl url(model.licenseFileUrl());
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_TRUE(url.toLocalFile().endsWith("/licenses.html"));
}

TEST(SettingsViewModel, proxySettingsAreAllInPlaceBeforeThePortHostMethodSignals)
{
    Model model;
    model.setProxySettings(Model::ProxyManual, "proxy.example", 8080);
    QStringList heard;
    // Notes the whole proxy setting at each signal, not just the value the signal is about, so a
    // signal sent between two assignments would show a mix of old and new. The method appears as
    // its number: 2 is ProxyManual, 0 is ProxyDirect.
    const auto record = [&](const char *signal) {
        heard << QStringLiteral("%1 %2 %3:%4")
                     .arg(signal)
                     .arg(model.proxyMethod())
                     .arg(model.proxyHost())
                     .arg(model.proxyPort());
    };
    QObject::connect(&model, &Model::proxyPortChanged, [&] { record("port"); });
    QObject::connect(&model, &Model::proxyHostChanged, [&] { record("host"); });
    QObject::connect(&model, &Model::proxyMethodChanged, [&] { record("method"); });

    // Unchanged values are announced all the same.
    model.setProxySettings(Model::ProxyManual, "proxy.example", 8080);
    // The port signal comes first, yet its line must already read "port 0 other.example:3128",
    // with the host and method that are announced after it.
    model.setProxySettings(Model::ProxyDirect, "other.example", 3128);
    EXPECT_EQ(heard, QStringList({
                         "port 2 proxy.example:8080",
                         "host 2 proxy.example:8080",
                         "method 2 proxy.example:8080",
                         "port 0 other.example:3128",
                         "host 0 other.example:3128",
                         "method 0 other.example:3128",
                     }));

    // With the user name and password, those two come first, all five in place.
    heard.clear();
    QObject::connect(&model, &Model::proxyPasswordChanged, [&] { record("password"); });
    QObject::connect(&model, &Model::proxyUserChanged, [&] { record("user"); });
    const auto credentials = [&] { return model.proxyUser() + '/' + model.proxyPassword(); };
    QStringList credentialsHeard;
    // The method signal is the last of the five, and the user name and password are read as they
    // stand at that moment.
    QObject::connect(&model, &Model::proxyMethodChanged, [&] { credentialsHeard << credentials(); });
    model.setProxySettings(Model::ProxyManual, "proxy.example", 8080, "ann", "pw");
    EXPECT_EQ(heard, QStringList({
                         "password 2 proxy.example:8080",
                         "user 2 proxy.example:8080",
                         "port 2 proxy.example:8080",
                         "host 2 proxy.example:8080",
                         "method 2 proxy.example:8080",
                     }));
    EXPECT_EQ(credentialsHeard, QStringList({ "ann/pw" }));
    // Without them, the held ones stay.
    model.setProxySettings(Model::ProxyDirect, "other.example", 3128);
    EXPECT_EQ(credentialsHeard, QStringList({ "ann/pw", "ann/pw" }));
}

TEST(SettingsViewModel, sendLogsStepsNotifyEveryTimeAndAFailureIsReadyAgain)
{
    Model model;
    QSignalSpy spy(&model, &Model::sendLogsStateChanged);
    model.setTransferringFiles();
    EXPECT_EQ(model.sendLogsState(), Model::TransferringFiles);
    model.setSendingLogs();
    model.setSendingLogs();
    EXPECT_EQ(model.sendLogsState(), Model::Sending);
    model.setSentLogs(false);
    EXPECT_EQ(model.sendLogsState(), Model::Ready);
    model.setSentLogs(false);
    model.setSentLogs(true);
    EXPECT_EQ(model.sendLogsState(), Model::Sent);
    // Six calls, six signals: the second setSendingLogs() and the second setSentLogs(false) leave
    // the state as it was and are counted too.
    EXPECT_EQ(spy.count(), 6);
}

// The pending-upload states as the page saw them, one per signal.
struct UploadStates
{
    // The connection has no receiver object, so it lasts as long as the model and keeps a pointer
    // to this recorder. The recorder must therefore stay where it is, and no state signal may come
    // once it is gone. States reached before it is built are not recorded.
    explicit UploadStates(Model &model)
    {
        QObject::connect(&model, &Model::pendingUploadStateChanged,
                         [this, &model] { seen << model.pendingUploadState(); });
    }
    QList<Model::PendingUploadState> seen;
};

// Finds the timers by ownership, as children of the model, so a timer that has fired is still
// listed until it is deleted. The tests take every timer found to be one that ends Complete.
QList<QTimer *> clearTimers(Model &model)
{
    return model.findChildren<QTimer *>();
}

TEST(SettingsViewModel, theSameCountTwiceNotifiesTheCountOnceAndTheStateTwice)
{
    Model model;
    QSignalSpy count(&model, &Model::pendingUploadsChanged);
    UploadStates states(model);
    model.setPendingUploads(3);
    model.setPendingUploads(3);
    EXPECT_EQ(count.count(), 1);
    // The state is announced even when it stays Pending, so one entry per call is expected, not
    // one per change.
    EXPECT_EQ(states.seen, QList<Model::PendingUploadState>({Model::Pending, Model::Pending}));
}

TEST(SettingsViewModel, aRetryThatLeavesFilesShowsThemPendingWithoutATimer)
{
    Model model;
    model.setPendingUploads(2);
    UploadStates states(model);
    // Emitting the request does what the page's button would; the model listens to its own signal
    // and moves to Transferring.
    emit model.retryUploads();
    model.setPendingUploads(1);
    model.setFinishedRetryUploads();
    // One entry for each step: the request, the count falling from 2 to 1 while the retry still
    // runs, and the end, where the 1 left over makes it Pending instead of Complete.
    EXPECT_EQ(states.seen,
              QList<Model::PendingUploadState>({Model::Transferring, Model::Transferring, Model::Pending}));
    EXPECT_TRUE(clearTimers(model).isEmpty());
}

// A retry with copies to keep and nothing to send is no transfer: it keeps them, Try again
// pressed; with an activity to send beside them it transfers.
TEST(SettingsViewModel, aRetryWithOnlyCopiesToKeepIsNoTransfer)
{
    Model model;
    model.setNotKeptCopies(2);
    UploadStates states(model);
    emit model.retryUploads();
    model.setNotKeptCopies(0);
    model.setFinishedRetryUploads();
    EXPECT_EQ(states.seen, QList<Model::PendingUploadState>({Model::Keeping, Model::Keeping, Model::Complete}));

    // The first half ended in Complete and its timer still waits, but no event loop runs in this
    // test, so it cannot interfere. The signals of these two setters are cleared before the retry,
    // leaving just the retry's own.
    model.setPendingUploads(1);
    model.setNotKeptCopies(1);
    states.seen.clear();
    emit model.retryUploads();
    EXPECT_EQ(states.seen, QList<Model::PendingUploadState>({Model::Transferring}));
}

// A copy not kept is as much for Try again as an activity to send: pending, its outcome kept,
// until neither waits.
TEST(SettingsViewModel, copiesNotKeptAloneKeepTryAgainAndItsOutcome)
{
    Model model;
    model.setNotKeptCopies(1);
    EXPECT_EQ(model.pendingUploadState(), Model::Pending);
    emit model.retryUploads();
    model.setRetryOutcome(QStringLiteral("Tried again at 01:02:03. It was sent but could not be kept."));
    model.setFinishedRetryUploads();
    EXPECT_EQ(model.pendingUploadState(), Model::Pending);
    // The activity count is already 0, but one copy still waits, so the outcome text has to
    // survive this call.
    model.setPendingUploads(0);
    EXPECT_FALSE(model.retryOutcome().isEmpty());
    // Now neither count is above zero: the outcome is cleared and the state becomes Complete, here
    // without a retry running.
    model.setNotKeptCopies(0);
    EXPECT_EQ(model.retryOutcome(), QString());
    EXPECT_EQ(model.pendingUploadState(), Model::Complete);
}

TEST(SettingsViewModel, aRetryThatLeavesNothingShowsCompleteForTwoSecondsThenNone)
{
    Model model;
    model.setPendingUploads(2);
    emit model.retryUploads();
    model.setPendingUploads(0);
    // Attached after the count has dropped, so it records only the end of the retry and what the
    // timer does.
    UploadStates states(model);
    QSignalSpy changed(&model, &Model::pendingUploadStateChanged);
    model.setFinishedRetryUploads();
    EXPECT_EQ(model.pendingUploadState(), Model::Complete);
    // Its two seconds are the one timer's that ends it: timing them would time the machine.
    const QList<QTimer *> timers = clearTimers(model);
    // Fatal, because first() must not be called on an empty list.
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.first()->isActive());
    EXPECT_TRUE(timers.first()->isSingleShot());
    EXPECT_EQ(timers.first()->interval(), 2000);

    // Runs the event loop until the state signal comes once more after Complete; the bound only
    // limits how long a failing run takes.
    ASSERT_TRUE(changed.wait(TestSupport::waitBound()));
    EXPECT_EQ(states.seen, QList<Model::PendingUploadState>({Model::Complete, Model::None}));
    // A timer whose deletion is posted remains a child until that event is delivered, so the list
    // is checked after this.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(clearTimers(model).isEmpty());
}

TEST(SettingsViewModel, filesArrivingWhileCompleteShowPendingAndTheOldTimerChangesNothing)
{
    Model model;
    // With nothing waiting, a retry can finish at once, which is the shortest way to Complete and
    // its timer.
    emit model.retryUploads();
    model.setFinishedRetryUploads();
    ASSERT_EQ(model.pendingUploadState(), Model::Complete);
    const QList<QTimer *> timers = clearTimers(model);
    ASSERT_EQ(timers.size(), 1);

    UploadStates states(model);
    model.setPendingUploads(1);
    EXPECT_EQ(model.pendingUploadState(), Model::Pending);

    // Waits on the timer itself, since the model is expected to stay silent when it fires and its
    // state signal would never end the wait. This relies on the timer living on after the state
    // has left Complete.
    QSignalSpy fired(timers.first(), &QTimer::timeout);
    ASSERT_TRUE(fired.wait(TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(states.seen, QList<Model::PendingUploadState>({Model::Pending}));
    EXPECT_EQ(model.pendingUploadState(), Model::Pending);

    // Back to nothing: Complete again, with a timer of its own.
    model.setPendingUploads(0);
    EXPECT_EQ(model.pendingUploadState(), Model::Complete);
    // Exactly one: the old timer is gone by now and the new Complete has started another.
    EXPECT_EQ(clearTimers(model).size(), 1);
}

TEST(SettingsViewModel, aModelGoneWithItsTimerPendingLeavesNothingBehind)
{
    // Held by pointer so that it can be destroyed in the middle of the test, while its timer is
    // still running.
    auto model = std::make_unique<Model>();
    emit model->retryUploads();
    model->setFinishedRetryUploads();
    ASSERT_EQ(clearTimers(*model).size(), 1);
    model.reset();
    // Anything still posted on behalf of the destroyed model would run here; the test passes by
    // getting through this without a crash.
    TestSupport::deliverPostedEvents();
}

} // namespace
