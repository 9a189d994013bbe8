// Whole roads of a watch's visit as its window shows them: the real handler with the real states
// of each road's work, the account and the activity service on a local HTTPS server, and the
// window on the handler's own status. Each road ends on a page that must tell what happened.

#include "BuildPaths.h"
#include "EnglishLocales.h"
#include "ExportHelper.h"
#include "FullDisk.h"
#include "FitnessFileInfo.h"
#include "GetUserRequestKivalo.h"
#include "INetworkRequest.h"
#include "QNetworkReplyWrapper.h"
#include "ServiceBusy.h"
#include "UploadFilesRequest.h"
#include "Locales.h"
#include "MemorySecrets.h"
#include "MusicController.h"
#include "MusicManager.h"
#include "MusicViewModel.h"
#include "OpenedUrls.h"
#include "PlaylistViewModel.h"
#include "QmlTestSupport.h"
#include "ReadOnlyFolder.h"
#include "RequestFailure.h"
#include "ScopedTimeZone.h"
#include "SettingsHandler.h"
#include "SettingsViewModel.h"
#include "SmallDisk.h"
#include "SystemConfig.h"
#include "TestCertificates.h"
#include "TestTimer.h"
#include "Time.h"
#include "WatchHandlerTest.h"
#include "WatchStatus.h"
#include "WatchWindow.h"
#include "httpmessage.pb.h"
#include "settingsprotobufs.pb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTranslator>
#include <atomic>
#include <functional>
#include <memory>

using WatchStateTable::Sender;
using C = WatchStateTable::StateClass;

namespace {

const QString kSettings = QStringLiteral("0x00850000");

QByteArray profileReply()
{
    return QStringLiteral(R"({"locale": "%1", "user_prefs": {"anonymous_upload_enabled": false},
        "user_metrics": {"height_metres": 1.81}})")
        .arg(Locales::instance().getLocale())
        .toUtf8();
}

// A settings file the watch settings library reads, first use done.
QByteArray settingsFile()
{
    return QJsonDocument(QJsonObject { { "version", 1 }, { "values", QJsonObject { { "1", 1 } } } })
        .toJson(QJsonDocument::Compact);
}

// A REST watch's answer to the settings read: its document, first use done.
QByteArray restSettings()
{
    protobuf::http::HttpMessage answer;
    auto *response = answer.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    response->set_status(static_cast<protobuf::http::HttpMessage::StatusType>(200));
    response->MutableExtension(protobuf::http::settings::SettingsV1::response)
        ->mutable_system()
        ->set_firsttimeusecompleted(true);
    const std::string bytes = answer.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

// The service's firmware description: `minor` of version 1.x.0, its one file under /downloads.
QByteArray firmwareDescription(int minor)
{
    return "<?xml version=\"1.0\"?><FirmwareInfo><Major>1</Major><Minor>" + QByteArray::number(minor)
        + "</Minor><Build>0</Build><URL>downloads/0x000000f0</URL></FirmwareInfo>";
}

// The error page the table enters from `source` for pages of `type`.
QString errorPageOf(const char *source, HandlerErrors::Type type)
{
    for (const WatchStateTable::ErrorRow &row : WatchStateTable::errorRows()) {
        if (row.source == QLatin1String(source) && row.type == type)
            return WatchStateTable::errorLabel(row);
    }
    return QString();
}

// The service's final answer for a workout it took in, with no exports.
const QByteArray kWorkoutTaken = R"({"activityProcessingState": "FINISHED", "activityProcessingStatus": "SUCCESS",
    "startTime": 1456826400000, "type": "Running", "subtasks": []})";

// The same answer for an activity of this type.
QByteArray workoutTakenAs(const QString &type)
{
    QByteArray answer = kWorkoutTaken;
    return answer.replace("\"Running\"", "\"" + type.toUtf8() + "\"");
}

// Every file below the folder, by path.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// The small disk the runner of these roads mounted for them; empty in any other run.
QString smallDisk()
{
    return qEnvironmentVariable("ORVANE_SMALL_DISK");
}

// A page text as it reads: without its tags, nor the marks around a folder's path that only
// tell the layout where the path ends.
QString plain(QString text)
{
    text.replace(QRegularExpression(QStringLiteral("<br\\s*/?>")), QStringLiteral(" "));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.remove(QChar(0x2068)).remove(QChar(0x2069)).remove(QChar(0x200b)).remove(QChar(0x2060));
    text.replace(QChar(0xa0), QLatin1Char(' '));
    return text.simplified();
}

class WatchRoadsTest : public WatchHandlerTest
{
protected:
    static void SetUpTestSuite()
    {
        TestLocales::chooseEnglish();
    }

    WatchRoadsTest()
    {
        ConfigService::setDefaultCaCertificates();
        ExportHelper::setHomePath(dir.path());
        QNetworkReplyWrapper::setResendDelaySecs(0);
        INetworkRequest::setRetryCountDefault(0);
        GetUserRequestKivalo::SetRetryAttempts(0);
        GetUserRequestKivalo::SetTimeoutSecs(TestSupport::waitBound() / 1000);
        UploadFilesRequest::setRetryCount(0);
        UploadFilesRequest::setNumRecoverRetries(0);
        UploadFilesRequest::setPollGaps({ 1 });
        session->setAnswering(FakeSessionView::Answering::Queued);
        QmlTest::prepare();
        warnings.ignore(QStringLiteral("does not support"));
        english.load(QStringLiteral(ENGLISH_CATALOGUE));
        QCoreApplication::installTranslator(&english);
    }
    ~WatchRoadsTest() override
    {
        window.reset();
        TestSupport::deliverPostedEvents();
        QCoreApplication::removeTranslator(&english);
        EXPECT_EQ(warnings.messages(), QStringList());
        UploadFilesRequest::setPollGaps({});
        UploadFilesRequest::setNumRecoverRetries(3);
        UploadFilesRequest::setRetryCount(3);
        GetUserRequestKivalo::SetTimeoutSecs(userTimeout);
        GetUserRequestKivalo::SetRetryAttempts(userRetries);
        INetworkRequest::setRetryCountDefault(retryDefault);
        QNetworkReplyWrapper::setResendDelaySecs(10);
        ExportHelper::setHomePath(QString());
    }

    // The registered watch "Runner", configured from the service: its account, its uploads,
    // its GPS data and golf courses.
    void configure(unsigned int product = 2012, const QString &name = QStringLiteral("Runner"))
    {
        // As the service does: each send taken in as an activity of its own, its final answer
        // at the first poll.
        const auto sent = std::make_shared<std::atomic<int>>(0);
        service.script("/upload", { TestSupport::HttpServer::Step::respond([sent](const TestSupport::RecordedRequest &) {
            const QByteArray id = "act-" + QByteArray::number(++*sent);
            return TestSupport::Reply(200, R"({"activityProcessingState": "PENDING", "activityId": ")" + id + "\"}")
                .contentType("application/json");
        }) });
        service.answer("/upload/", TestSupport::Reply(200, kWorkoutTaken).contentType("application/json"));
        watchData->seedFitnessDeviceInfo(device(product));
        Preferences prefs = preferences(name, service.url("/config.json").toString());
        prefs.SaveKivaloTokens(QStringLiteral("Tok7Watch"), QStringLiteral("Sec7Watch"));
        watchData->seedPreferences(prefs);
        const QByteArray document = "{\"service:user_prefs\": \"" + service.url("/prefs").toEncoded()
            + "\", \"service:setting_sync\": \"" + service.url("/sync").toEncoded()
            + "\", \"service:firmware\": \"" + service.url("/firmware").toEncoded()
            + "\", \"service:activity_upload\": \"" + service.url("/upload").toEncoded()
            + "\", \"service:ephemeris\": \"" + service.url("/ephemeris").toEncoded()
            + "\", \"service:golf_course_index\": \"" + service.url("/golf").toEncoded() + "\"}";
        service.answer("/config.json", TestSupport::Reply(200, document).contentType("application/json"));
        service.answer("/prefs", TestSupport::Reply(200, profileReply()).contentType("application/json"));
        QSignalSpy configured(watchData.data(), &WatchData::configured);
        watchData->getConfigService().toStrongRef()->getConfiguration(service.url("/config.json").toString());
        ASSERT_TRUE(configured.wait(TestSupport::waitBound()));
    }

    bool openWindow()
    {
        window = std::make_unique<WatchWindow>(handler->getWatchStatus());
        if (!window->init(&engine))
            return false;
        page = QmlTest::find(window->window(), "Page");
        return page != nullptr;
    }
    // The music page of a watch whose disk is mounted at `root`, shown once the first look at
    // the disk is done; `computer` is the playlists folder.
    struct MusicOnDisk
    {
        QSharedPointer<MusicManager> manager;
        QSharedPointer<MusicViewModel> model;
        std::unique_ptr<QSignalSpy> refreshed;
        std::unique_ptr<QSignalSpy> copied;

        // The tile of the playlist of that name, or null.
        PlaylistViewModel *tile(const char *name) const
        {
            model->removePlaylists({});
            for (int row = 0; row < model->playlists()->rowCount(); ++row) {
                if (model->playlists()->get(row)->name() == QLatin1String(name))
                    return model->playlists()->get(row);
            }
            return nullptr;
        }
    };
    bool openMusicOnDisk(const QString &root, const QString &computer, MusicOnDisk &music)
    {
        SystemConfig::SetPlaylistFolderRoot(computer);
        SystemConfig::SetHasSuccessfullyScannedForPlaylists();
        start();
        if (!openWindow())
            return false;
        handler->onStorageAdded({ QString::fromLatin1(kMuid), QStringLiteral("WATCH"), root });
        music.manager = handler->getMusicManager().toStrongRef();
        music.model = handler->getWatchStatus().toStrongRef()->getMusicViewModel();
        if (!music.manager || !music.model)
            return false;
        music.refreshed = std::make_unique<QSignalSpy>(music.manager.data(), &MusicManager::finishedRefreshPlaylists);
        music.copied = std::make_unique<QSignalSpy>(music.manager.data(), &MusicManager::writeQueueFinished);
        music.manager->setMaximumPlaylists(5);
        if (!music.refreshed->wait(TestSupport::waitBound()))
            return false;
        handler->onShowMusicPage();
        return QTest::qWaitFor([&] { return QmlTest::find(window->window(), "musicPage") != nullptr; }, TestSupport::waitBound());
    }

    // The title and text of the page the window shows now.
    QString shown() const
    {
        return plain(page->property("message").toString()) + " | " + plain(page->property("subMessage").toString());
    }

    // Settings opened from its button, if it is not open yet.
    bool openSettings()
    {
        if (!QmlTest::find(window->window(), "settingsPage")) {
            QMetaObject::invokeMethod(QmlTest::find(window->window(), "settingsButton"), "clicked");
            if (!QTest::qWaitFor([&] { return QmlTest::find(window->window(), "settingsPage") != nullptr; },
                    TestSupport::waitBound()))
                return false;
        }
        TestSupport::deliverPostedEvents();
        return true;
    }
    // What Settings says beside its Try again: its rows, then what the last try came to.
    QString settingsRows()
    {
        if (!openSettings())
            return QStringLiteral("no settings page");
        const QObject *rows = QmlTest::find(window->window(), "pendingUploadLabel");
        const QObject *outcome = QmlTest::find(window->window(), "pendingUploadOutcome");
        if (!rows || !outcome)
            return QStringLiteral("no Try again");
        const QSharedPointer<SettingsViewModel> settings = handler->getWatchStatus().toStrongRef()->getSettingsViewModel();
        return plain(rows->property("text").toString()) + " | "
            + (outcome->property("visible").toBool() ? plain(outcome->property("text").toString()) : QString())
            + (settings->pendingUploadState() == SettingsViewModel::Pending ? " [Try again]" : "");
    }
    // Where Settings offers the software update: the mark on its button, and, Settings opened
    // as it reads the update's offer then, its view model and its Update button. Settings is
    // left again after.
    QStringList settingsOfferUpdate()
    {
        QStringList offers;
        if (QmlTest::find(window->window(), "settingsButton")->property("hasMarker").toBool())
            offers << QStringLiteral("marker");
        if (!openSettings())
            return { QStringLiteral("no settings page") };
        if (handler->getWatchStatus().toStrongRef()->getSettingsViewModel()->firmwareUpdateAvailable())
            offers << QStringLiteral("view model");
        if (qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "firmwareUpdateButton"))->isVisible())
            offers << QStringLiteral("Update button");
        window->onLeaveSettingsPage();
        if (!QTest::qWaitFor([&] { return QmlTest::find(window->window(), "settingsPage") == nullptr; },
                TestSupport::waitBound()))
            offers << QStringLiteral("settings page left open");
        return offers;
    }
    // The program started again on the same folders: the store read from its disk, new
    // uploaders, handler and window.
    void restart(const QList<C> &real)
    {
        window.reset();
        handler.reset();
        TestSupport::deliverPostedEvents();
        store.reset(new PendingUploadsStore(dir.filePath("store")));
        store->reload(QString());
        uploader.reset(new Uploader(store));
        queuedUploader.reset(new QueuedUploader(uploader, watchData));
        retryUploader.reset(new RetryUploader(store, uploader, QString::fromLatin1(kMuid), {},
            QSharedPointer<Util::IProxyTimer>(new Util::QProxyTimer)));
        manualRetryUploader.reset(new ManualRetryUploader(145));
        start(real);
        configure();
        ASSERT_TRUE(openWindow());
    }
    // The workouts in the store, sent or not.
    int stored() const
    {
        return store->getKeysOf(QString::fromLatin1(kMuid)).size();
    }
    // Settings' Try again, until it has told what it came to.
    bool tryAgainInSettings()
    {
        const QSharedPointer<SettingsViewModel> settings = handler->getWatchStatus().toStrongRef()->getSettingsViewModel();
        QSignalSpy finished(manualRetryUploader.data(), &ManualRetryUploader::finished);
        emit settings->retryUploads();
        if (!finished.wait(2 * TestSupport::waitBound()))
            return false;
        TestSupport::deliverPostedEvents();
        return settings->pendingUploadState() != SettingsViewModel::Transferring;
    }

    // On from `from` along the shortest road to `target` that passes it.
    bool walkOn(const QString &from, const QString &target)
    {
        bool on = false;
        for (const Edge &step : roads().value(target)) {
            on = on || step.source == from;
            if (on && !take(step))
                return false;
        }
        return on;
    }

    bool reach(const QString &target)
    {
        return QTest::qWaitFor([&] { return label() == target; }, TestSupport::waitBound());
    }
    // From the golf check, or a later state of the road, to the resting page, the states
    // between passing on.
    bool restFromGolfCheck(const QString &start = QStringLiteral("ISGOLF"))
    {
        const struct
        {
            const char *from;
            const char *signal;
            const char *to;
        } road[] = {
            { "ISGOLF", SIGNAL(NotGolf()), "QUICKFIX" },
            { "QUICKFIX", SIGNAL(Done()), "UPLOADUSAGEDATA" },
            { "UPLOADUSAGEDATA", SIGNAL(done()), "UPLOADANON" },
            { "UPLOADANON", SIGNAL(Done()), "PROCESSMANIFEST" },
            { "PROCESSMANIFEST", SIGNAL(Done()), "UPLOADREQUESTED" },
            { "UPLOADREQUESTED", SIGNAL(finishedWithoutErrors()), "MUSICFIRSTTIMEUSE" },
            { "MUSICFIRSTTIMEUSE", SIGNAL(Continue()), "CHARGING" },
        };
        bool started = false;
        for (const auto &step : road) {
            started = started || start == QLatin1String(step.from);
            if (started && !take(edge(step.from, Sender::Own, step.signal, step.to)))
                return false;
        }
        return started;
    }

    // The watch, with the real states of `real`, plugged in at 10:29 UTC on 16 December 2025,
    // configured, its settings read and its window open; the busy service's wait is `busyEnd`,
    // which the test fires. The plug-in's time.
    qint64 plugInAtTenTwentyNine(const QList<C> &real)
    {
        const qint64 tenTwentyNine = QDateTime(QDate(2025, 12, 16), QTime(10, 29), Qt::UTC).toSecsSinceEpoch();
        Util::Time::setTestTimeNow(Util::Time(tenTwentyNine, 0));
        start(real);
        handler->setBusyEndTimer(busyEnd);
        configure();
        handler->onGotDeviceInfo();
        if (!openWindow())
            window.reset();
        session->putFile(kSettings, settingsFile());
        return tenTwentyNine;
    }

    TestSupport::ScopedTestCaTrust trust;
    TestSupport::HttpServer service { TestSupport::TestCertificates::instance().leaf() };
    const QSharedPointer<TestSupport::TestTimer> busyEnd { new TestSupport::TestTimer };
    QQmlEngine engine;
    QmlTest::WarningGuard warnings { engine };
    QTranslator english;
    std::unique_ptr<WatchWindow> window;
    QObject *page = nullptr;

private:
    int retryDefault = INetworkRequest::getRetryCountDefault();
    int userRetries = GetUserRequestKivalo::retryAttempts();
    int userTimeout = GetUserRequestKivalo::timeoutSecs();
};

// A way through the visit and what the page it ends on must and must not say.
struct Road
{
    const char *name;
    std::function<void()> drive;
    QStringList says;
    QStringList neverSays;
};

// Every part a page must hold and every one it must not, each told on its own.
void expectSaysAndNeverSays(const QString &text, const QStringList &says, const QStringList &neverSays)
{
    for (const QString &part : says)
        EXPECT_TRUE(text.contains(part)) << text.toStdString() << "\n  lacks: " << part.toStdString();
    for (const QString &part : neverSays)
        EXPECT_FALSE(text.contains(part)) << text.toStdString() << "\n  holds: " << part.toStdString();
}

// Drives each road in turn and reads what `page` then says against what it must and must not.
template <size_t N>
void walk(const Road (&roads)[N], const std::function<QString()> &page)
{
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        road.drive();
        TestSupport::deliverPostedEvents();
        expectSaysAndNeverSays(page(), road.says, road.neverSays);
    }
}

} // namespace

// Each road ends on the page that says what became of it: a problem once, with its cause, where
// it happened; a restart that is not a reset; activities not kept or not sent never "All done";
// a retry that failed again says when it ran.
TEST_F(WatchRoadsTest, eachRoadEndsOnAPageThatTellsWhatHappened)
{
    start({ C::GetKivaloSettings, C::FixUpWatch, C::UploadSteps, C::UploadWorkouts, C::RetryUploadWorkouts,
        C::RebootWatch });
    configure();
    ASSERT_TRUE(openWindow());
    const QSharedPointer<const WatchStatus> status = handler->getWatchStatus().toStrongRef();

    const QString syncPage = errorPageOf("GETKIVALOSETTINGS", HandlerErrors::E_REST_SYNC_ERROR);
    const QString fixUpSyncPage = errorPageOf("FIXUPWATCH", HandlerErrors::E_REST_SYNC_ERROR);
    const QString uploadPage = errorPageOf("UPLOADWORKOUTS (first pass)", HandlerErrors::E_UPLOAD_WORKOUT_ERROR);
    const QString retryPage = errorPageOf("UPLOADWORKOUTS (retry)", HandlerErrors::E_UPLOAD_WORKOUT_ERROR);
    const QString rebootPage = errorPageOf("GETDEVINFO", HandlerErrors::E_TRY_REBOOT_PROBLEM);
    std::unique_ptr<TestSupport::ReadOnlyFolder> readOnly;

    const Road roads[] = {
        { "restart needed, restart watch",
            [&] {
                ASSERT_TRUE(walkTo(rebootPage));
                ASSERT_TRUE(send(SIGNAL(performDeviceReboot())));
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return !session->requestsOf(FakeSessionView::Request::Reboot).isEmpty(); },
                    TestSupport::waitBound()));
                EXPECT_TRUE(handler->isRebooting());
            },
            { "Restarting", "restart" }, { "reset", "Reset" } },
        // The settings are in a form the library cannot read: the account's profile and then the
        // watch's clock offset are both left out, one cause shown once.
        { "settings of an unknown form, sync problem page",
            [&] {
                session->putFile(kSettings, "settings of another form");
                ASSERT_TRUE(walkTo("GETKIVALOSETTINGS"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return label() != "GETKIVALOSETTINGS"; }, 2 * TestSupport::waitBound()));
                ASSERT_EQ(label(), syncPage);
            },
            { "Sync problem", "could not be synced: ", "cannot read" }, {} },
        { "settings of an unknown form, on after the sync problem",
            [&] {
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("CHECKINGORVANE"));
                ASSERT_TRUE(take(edge("CHECKINGORVANE", Sender::Own, SIGNAL(orvaneCompatible()),
                    "CHECKINGFIRMWARE (normal check)")));
                ASSERT_TRUE(take(edge("CHECKINGFIRMWARE (normal check)", Sender::Own, SIGNAL(firmwareOK()),
                    "FIXUPWATCH")));
                ASSERT_TRUE(QTest::qWaitFor([&] { return label() != "FIXUPWATCH"; }, TestSupport::waitBound()));
                EXPECT_NE(label(), fixUpSyncPage) << "the same cause shown twice";
                ASSERT_TRUE(reach("ISGOLF"));
                EXPECT_FALSE(entered.contains(fixUpSyncPage));
                ASSERT_TRUE(restFromGolfCheck());
                session->files.remove(kSettings);
                session->contents.remove(kSettings);
            },
            { "Charging", "All done" }, { "could not" } },
        // Declined registration: the files are to stay on this computer, whose export folder takes
        // nothing.
        { "declined, export folder read-only",
            [&] {
                storedPreferences()->SetDeclinedRegistration(true);
                session->putFile("0x00b10001", "steps");
                session->putFile("0x00910001", "a workout");
                ASSERT_TRUE(QDir().mkpath(ExportHelper::getBaseDir()));
                readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(ExportHelper::getBaseDir());
                ASSERT_TRUE(readOnly->holds());
                ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                readOnly.reset();
                EXPECT_TRUE(session->files.contains("0x00b10001"));
                EXPECT_TRUE(session->files.contains("0x00910001"));
                ASSERT_TRUE(restFromGolfCheck());
                storedPreferences()->SetDeclinedRegistration(false);
                session->files.clear();
                session->contents.clear();
            },
            { "Charging", "Some activities could not be kept on this computer and stay on your device: the folder ",
                "/Marlek Sports cannot be written to; make it writable, and they are kept when you plug your device in "
                "again." },
            { "All done", "Try again", "file names" } },
        // Registered: the service takes the workout, whose copy the export folder refuses. It
        // stays in the store to be kept at another try.
        { "registered, export folder read-only",
            [&] {
                session->putFile("0x00910001", "a workout");
                ASSERT_TRUE(QDir().mkpath(ExportHelper::getBaseDir()));
                readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(ExportHelper::getBaseDir());
                ASSERT_TRUE(readOnly->holds());
                ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                readOnly.reset();
                EXPECT_FALSE(session->files.contains("0x00910001"));
                EXPECT_GT(service.requestCount("/upload"), 0);
                EXPECT_EQ(store->getKeysOf(QString::fromLatin1(kMuid)).size(), 1);
                EXPECT_EQ(filesBelow(ExportHelper::getBaseDir()), QStringList());
                ASSERT_TRUE(restFromGolfCheck());
            },
            { "Charging", "An activity was sent to Marlek Sports but could not be kept on this computer", "Marlek Sports",
                "cannot be written to", "Try again in Settings keeps it." },
            { "All done", "could not be sent", "not been sent", "stay on your", "tried again", "Some activities",
                "keeps them" } },
        // The service fails every upload.
        { "upload fails",
            [&] {
                // The copy not kept on the road before is not this road's.
                for (const PendingUploadsStore::Key key : store->getKeysOf(QString::fromLatin1(kMuid)))
                    store->removeFile(key);
                service.answer("/upload", 500, "broken");
                session->putFile("0x00910001", "a workout");
                ASSERT_TRUE(walkTo("UPLOADWORKOUTS (first pass)"));
                ASSERT_TRUE(reach(uploadPage));
            },
            { "Upload failed", "An activity could not be sent: " }, { "Tried again", "Some activities" } },
        { "upload fails, try again fails again",
            [&] {
                ASSERT_TRUE(send(SIGNAL(retryUploads())));
                ASSERT_TRUE(reach(retryPage));
                EXPECT_EQ(status->getState(), WatchStatus::ERROR_STATE);
            },
            { "Upload failed", "An activity could not be sent: ", "Tried again at " }, { "Some activities" } },
        { "upload fails, got it",
            [&] {
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
                EXPECT_EQ(store->getKeysOf(QString::fromLatin1(kMuid)).size(), 1);
            },
            { "Charging", "An activity has not been sent to Marlek Sports yet; it is kept on this computer, and Try "
                          "again in Settings sends it." },
            { "All done", "Tried again", "Some activities", "they are" } },
    };
    walk(roads, [&] { return shown(); });
}

// A resting page says "All done" only when the visit did what it set out to do: each step that
// did not happen, or failed and was passed over, is told in a sentence of its own with what the
// user can do. Every way on of the error table that skips to charging, or goes on past a step
// that did not happen, is walked; the configuration's 503 and the GPS update run for real.
TEST_F(WatchRoadsTest, aRestingPageSaysAllDoneOnlyWhenTheVisitDidWhatItSetOutToDo)
{
    const QString busyUntil = QStringLiteral("23:42");
    // From the page `type` of `source`, entered on `signal` (with `text`), on by `way` to `target`.
    const auto passOver = [&](const char *source, const char *signal, HandlerErrors::Type type, const char *way,
                              const char *target, const QString &text = QString()) {
        const QString page = errorPageOf(source, type);
        ASSERT_FALSE(page.isEmpty());
        ASSERT_TRUE(take(edge(source, Sender::Own, signal, page), text)) << label().toStdString();
        TestSupport::deliverPostedEvents();
        ASSERT_TRUE(take(edge(page, Sender::Handler, way, target))) << label().toStdString();
    };
    const auto fromPage = [&](const char *source, const char *signal, HandlerErrors::Type type, const char *way,
                              const char *target, const QString &text = QString()) {
        ASSERT_TRUE(walkTo(source)) << label().toStdString();
        passOver(source, signal, type, way, target, text);
    };
    // The sync's road to the resting page, the workouts read and sent for real.
    const auto sync = [&] {
        ASSERT_TRUE(walkTo("UPLOADWORKOUTS (first pass)"));
        ASSERT_TRUE(reach("ISGOLF"));
        ASSERT_TRUE(restFromGolfCheck());
    };
    // A failure as the service's client reports it, for the page entered next.
    const auto reportFailure = [&](const RequestFailure &failure) {
        handler->onErrorReport(QString::fromLatin1(kMuid), 0, QStringLiteral("scripted"), failure);
    };
    // The watch's own configuration answers 503, with or without a time to come back.
    const auto busyConfiguration = [&](const QByteArray &retryAfter) {
        // Each as a visit of its own: the time an earlier road's answer named is over.
        ServiceBusy::forgetAll();
        TestSupport::Reply busy(503, "busy");
        if (!retryAfter.isEmpty())
            busy.header("Retry-After", retryAfter);
        service.answer("/busy.json", busy);
        storedPreferences()->setConfigUrl(service.url("/busy.json").toString());
        ASSERT_TRUE(walkTo("GETDEVPREFS"));
        session->requests.clear();
        ASSERT_TRUE(emitSignal(state("GETDEVPREFS"), SIGNAL(GotPreferenceInfo())));
        const HandlerErrors::Type type = retryAfter.isEmpty() ? HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM
                                                              : HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM;
        ASSERT_TRUE(QTest::qWaitFor([&] { return label() == errorPageOf("GETDEVCONFIG", type); },
            2 * TestSupport::waitBound()))
            << label().toStdString();
        TestSupport::deliverPostedEvents();
        EXPECT_TRUE(shown().contains("so your device cannot be synced")) << shown().toStdString();
        ASSERT_TRUE(send(SIGNAL(skipToCharging())));
        ASSERT_TRUE(reach("CHARGING"));
        EXPECT_TRUE(session->requestsOf(FakeSessionView::Request::Read).isEmpty());
    };

    using E = HandlerErrors;
    struct Road
    {
        const char *name;
        // The classes of the states that run for real; the others are scripted.
        QList<C> real;
        std::function<void()> drive;
        QStringList says;
        QStringList neverSays;
    };
    const QList<C> uploads { C::UploadSteps, C::UploadWorkouts, C::ProcessCourseSummary };
    const QStringList notSynced { "Charging", "Your device was not synced because Marlek Sports",
        "its activities stay on it and are sent ", "You can unplug your device or leave it to charge." };
    const Road roads[] = {
        { "all done", uploads, sync, { "Charging", "All done. You can unplug" }, { "not", "GPS" } },
        { "registration, configuration unavailable, Got it", uploads,
            [&] {
                fromPage("REGISTRATION", SIGNAL(ConfigUnavailable()), E::E_CONFIG_UNAVAILABLE_PROBLEM,
                    SIGNAL(skipToCharging()), "CHARGING");
            },
            notSynced + QStringList { "is not available right now", "are sent when you plug your device in again." },
            { "All done", "busy until" } },
        { "registration, busy until 23:42, Got it", uploads,
            [&] {
                fromPage("REGISTRATION", SIGNAL(ConfigUnavailableTime(QString)),
                    E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, SIGNAL(skipToCharging()), "CHARGING", busyUntil);
            },
            notSynced + QStringList { "is busy until 23:42", "when you plug your device in again after that" },
            { "All done", "at the next sync after that" } },
        // An update chosen on the update page, before the sync: neither ran.
        { "update before the sync, configuration unavailable, Got it", uploads,
            [&] {
                ASSERT_TRUE(walkTo("CHECKINGFIRMWARE (normal check)"));
                ASSERT_TRUE(take(edge("CHECKINGFIRMWARE (normal check)", Sender::Own, SIGNAL(updateAvailable()),
                    "FIRMWAREAVAILABLE")));
                ASSERT_TRUE(take(edge("FIRMWAREAVAILABLE", Sender::Handler, SIGNAL(performFirmwareUpdate()),
                    "FIRMWAREUPDATING (normal)")));
                passOver("FIRMWAREUPDATING (normal)", SIGNAL(ConfigUnavailable()), E::E_CONFIG_UNAVAILABLE_PROBLEM,
                    SIGNAL(skipToCharging()), "CHARGING");
            },
            { "Charging", "Your device was not synced or updated because Marlek Sports is not available right now",
                "its activities stay on it, and both come when you plug your device in again." },
            { "All done", "Your device's software" } },
        // An update chosen in Settings after the sync: the sync ran, the update did not.
        { "update after the sync, busy until 23:42, Got it", uploads,
            [&] {
                sync();
                ASSERT_TRUE(sendSettings(SIGNAL(firmwareUpdate())));
                ASSERT_TRUE(reach("FIRMWAREUPDATING (normal)"));
                passOver("FIRMWAREUPDATING (normal)", SIGNAL(ConfigUnavailableTime(QString)),
                    E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, SIGNAL(skipToCharging()), "CHARGING", busyUntil);
            },
            { "Charging", "Your device's software was not updated because Marlek Sports is busy until 23:42",
                "offered when you plug your device in again after that" },
            { "All done", "not synced" } },
        // The same update whose downloads the service refuses as busy: its page says so, Try
        // again syncs again, the check fails as well, and Got it goes on to the resting page,
        // which tells the update that did not run and why.
        { "update after the sync, downloads busy, Try again, check fails, Got it", uploads,
            [&] {
                sync();
                ASSERT_TRUE(sendSettings(SIGNAL(firmwareUpdate())));
                ASSERT_TRUE(reach("FIRMWAREUPDATING (normal)"));
                reportFailure(RequestFailure::busyFor(600));
                ASSERT_TRUE(take(edge("FIRMWAREUPDATING (normal)", Sender::Own, SIGNAL(NetworkError()),
                    errorPageOf("FIRMWAREUPDATING (normal)", E::E_NETWORK_ERROR))));
                TestSupport::deliverPostedEvents();
                expectSaysAndNeverSays(shown(),
                    { "Software not downloaded", "Your device's software could not be downloaded: the service is busy until ",
                        "Click Got it to go on; the update is offered when you plug your device in again after that." },
                    { "cannot be reached", "Try again later" });
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("GETDEVCONFIG"));
                ASSERT_TRUE(walkOn("GETDEVCONFIG", "CHECKINGFIRMWARE (normal check)"));
                reportFailure(RequestFailure::of(QNetworkReply::ServiceUnavailableError, 503, "Service Unavailable",
                    QString(), -1));
                ASSERT_TRUE(take(edge("CHECKINGFIRMWARE (normal check)", Sender::Own, SIGNAL(checkFailed()),
                    errorPageOf("CHECKINGFIRMWARE (normal check)", E::E_FIRMWARE_CHECK_FAILED))));
                TestSupport::deliverPostedEvents();
                expectSaysAndNeverSays(shown(),
                    { "Update check failed", "New software could not be checked for: the service is not available "
                                             "right now." },
                    { "Customer support", "reset" });
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("FIXUPWATCH"));
                ASSERT_TRUE(walkOn("FIXUPWATCH", "UPLOADWORKOUTS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
            },
            { "Charging",
                "Your device's software was not updated because Marlek Sports is not available right now; the update "
                "is offered when you plug your device in again." },
            { "All done", "not synced", "busy until" } },
        // Chosen in Settings, the update finds no software for the device: its page gives the
        // cause, and so does the resting page.
        { "update after the sync, software not found, Got it", uploads,
            [&] {
                sync();
                ASSERT_TRUE(sendSettings(SIGNAL(firmwareUpdate())));
                ASSERT_TRUE(reach("FIRMWAREUPDATING (normal)"));
                reportFailure(RequestFailure::of(QNetworkReply::ContentNotFoundError, 404, "Not Found", QString(), -1));
                passOver("FIRMWAREUPDATING (normal)", SIGNAL(FirmwareUnavailable()), E::E_FIRMWARE_CHECK_FAILED,
                    SIGNAL(continueFromError()), "FIXUPWATCH");
                ASSERT_TRUE(walkOn("FIXUPWATCH", "UPLOADWORKOUTS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
            },
            { "Charging",
                "Your device's software was not updated because the service did not find what was requested." },
            { "All done" } },
        { "software after a reset, configuration unavailable, Got it", uploads,
            [&] {
                fromPage("FIRMWAREUPDATINGONRESET", SIGNAL(ConfigUnavailable()), E::E_CONFIG_UNAVAILABLE_PROBLEM,
                    SIGNAL(skipToCharging()), "CHARGING");
            },
            { "Charging", "Your device was reset, but its software could not be loaded again",
                "checked when you plug your device in again." },
            { "All done", "activities" } },
        { "software after a reset, busy until 23:42, Got it", uploads,
            [&] {
                fromPage("FIRMWAREUPDATINGONRESET", SIGNAL(ConfigUnavailableTime(QString)),
                    E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, SIGNAL(skipToCharging()), "CHARGING", busyUntil);
            },
            { "could not be loaded again because Marlek Sports is busy until 23:42", "after that" },
            { "All done" } },
        { "software after a reset not found, Got it", uploads,
            [&] {
                fromPage("FIRMWAREUPDATINGONRESET", SIGNAL(FirmwareUnavailable()), E::E_FIRMWARE_CHECK_FAILED,
                    SIGNAL(continueFromError()), "CHARGING");
            },
            { "Your device was reset, but its software could not be loaded again; it is checked" },
            { "All done", "busy" } },
        // The check's own page after a reset says what a reset leaves undone, with its cause.
        { "software after a reset not found, its page", uploads,
            [&] {
                ASSERT_TRUE(walkTo("FIRMWAREUPDATINGONRESET"));
                reportFailure(RequestFailure::of(QNetworkReply::ContentNotFoundError, 404, "Not Found", QString(), -1));
                ASSERT_TRUE(take(edge("FIRMWAREUPDATINGONRESET", Sender::Own, SIGNAL(FirmwareUnavailable()),
                    errorPageOf("FIRMWAREUPDATINGONRESET", E::E_FIRMWARE_CHECK_FAILED))));
            },
            { "Update check failed",
                "Your device was reset, but its software could not be loaded: the service did not find what was "
                "requested. It is checked when you plug your device in again." },
            { "Customer support", "New software" } },
        { "software after a reset not found, its page, Got it", uploads,
            [&] {
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("CHARGING"));
            },
            { "Your device was reset, but its software could not be loaded again; it is checked" },
            { "All done", "404" } },
        // The reset asked from the page instead: nothing was passed over.
        { "software after a reset, configuration unavailable, reset instead of Got it", uploads,
            [&] {
                ASSERT_TRUE(walkTo("FIRMWAREUPDATINGONRESET"));
                const QString page = errorPageOf("FIRMWAREUPDATINGONRESET", E::E_CONFIG_UNAVAILABLE_PROBLEM);
                ASSERT_TRUE(take(edge("FIRMWAREUPDATINGONRESET", Sender::Own, SIGNAL(ConfigUnavailable()), page)));
                // Back from the reset confirmation once, then the reset itself.
                ASSERT_TRUE(sendSettings(SIGNAL(factoryReset())));
                ASSERT_TRUE(reach(WatchStateTable::confirmResetLabel(page)));
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach(page));
                ASSERT_TRUE(sendSettings(SIGNAL(factoryReset())));
                ASSERT_TRUE(reach(WatchStateTable::confirmResetLabel(page)));
                ASSERT_TRUE(send(SIGNAL(performFactoryReset())));
                ASSERT_TRUE(reach("RESETDEVICE (user)"));
                ASSERT_TRUE(take(edge("RESETDEVICE (user)", Sender::Own, SIGNAL(updateFirmware()),
                    "FIRMWAREUPDATINGONRESET")));
                ASSERT_TRUE(take(edge("FIRMWAREUPDATINGONRESET", Sender::Own, SIGNAL(FirmwareUnavailable()),
                    errorPageOf("FIRMWAREUPDATINGONRESET", E::E_FIRMWARE_CHECK_FAILED))));
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("CHARGING"));
            },
            { "could not be loaded again; it is checked" }, { "All done", "busy", "not available" } },
        { "GPS data failed, Got it", uploads,
            [&] {
                ASSERT_TRUE(walkTo("UPLOADWORKOUTS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(take(edge("ISGOLF", Sender::Own, SIGNAL(NotGolf()), "QUICKFIX")));
                passOver("QUICKFIX", SIGNAL(Error(QString)), E::E_QUICKFIX_ERROR, SIGNAL(continueFromError()),
                    "UPLOADUSAGEDATA");
                ASSERT_TRUE(restFromGolfCheck("UPLOADUSAGEDATA"));
            },
            { "Charging", "The GPS data on your device could not be updated; it is loaded when you plug your device "
                          "in again." },
            { "All done", "next sync" } },
        // The GPS data's service busy: the resting page names its time.
        { "GPS data busy, Got it", uploads,
            [&] {
                ASSERT_TRUE(walkTo("UPLOADWORKOUTS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(take(edge("ISGOLF", Sender::Own, SIGNAL(NotGolf()), "QUICKFIX")));
                reportFailure(RequestFailure::busyFor(600));
                passOver("QUICKFIX", SIGNAL(Error(QString)), E::E_QUICKFIX_ERROR, SIGNAL(continueFromError()),
                    "UPLOADUSAGEDATA");
                ASSERT_TRUE(restFromGolfCheck("UPLOADUSAGEDATA"));
            },
            { "Charging", "The GPS data on your device could not be updated because Marlek Sports is busy until ",
                "it is loaded when you plug your device in again after that." },
            { "All done", "next sync" } },
        // The service fails the upload: the workout waits in the store.
        { "upload fails, Got it", uploads,
            [&] {
                service.answer("/upload", 500, "broken");
                session->putFile("0x00910001", "a workout");
                ASSERT_TRUE(walkTo("UPLOADWORKOUTS (first pass)"));
                ASSERT_TRUE(reach(errorPageOf("UPLOADWORKOUTS (first pass)", E::E_UPLOAD_WORKOUT_ERROR)));
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
                EXPECT_EQ(store->getKeysOf(QString::fromLatin1(kMuid)).size(), 1);
            },
            { "Charging", "An activity has not been sent to Marlek Sports yet; it is kept on this computer, and Try "
                          "again in Settings sends it." },
            { "All done", "Some activities", "sends them" } },
        // Update maps when the course service lists nothing new: the watch is left as it was.
        { "golf maps, nothing new", uploads,
            [&] {
                for (const PendingUploadsStore::Key key : store->getKeysOf(QString::fromLatin1(kMuid)))
                    store->removeFile(key);
                session->files.clear();
                session->contents.clear();
                configure(2011);
                handler->onGotDeviceInfo();
                session->putFile(FitnessFileInfo::getCourseSummaryName(), "summary");
                service.answer("/golf",
                    TestSupport::Reply(200, R"({"manifestId": "m1", "etaSeconds": 0})").contentType("application/json"));
                sync();
                ASSERT_TRUE(sendSettings(SIGNAL(updateGolfMaps())));
                ASSERT_TRUE(reach("CONFIRMGOLFGLOBALUPDATE"));
                ASSERT_TRUE(send(SIGNAL(fixGolfMaps())));
                ASSERT_TRUE(QTest::qWaitFor([&] { return label() == "QUICKFIX"; }, 2 * TestSupport::waitBound()))
                    << label().toStdString();
                EXPECT_FALSE(entered.contains("REBOOTINGAFTERGOLF"));
                EXPECT_TRUE(session->requestsOf(FakeSessionView::Request::Write).isEmpty());
                ASSERT_TRUE(restFromGolfCheck("QUICKFIX"));
                EXPECT_FALSE(entered.contains("REBOOTINGAFTERGOLF"));
            },
            { "Charging", "All done. Your golf course maps were already up to date, so none were loaded." },
            { "were updated", "not" } },
        // Update maps whose course list names only a file of the watch's own (the fix-maps
        // marker): it is refused, nothing is written, and the watch is neither restarted nor
        // told as updated.
        { "golf maps, only reserved files", uploads,
            [&] {
                const QByteArray marker(1, '\x01');
                // Downloads are named by the digest of what they hold.
                const QString path = QStringLiteral("/files/")
                    + QString::fromLatin1(QCryptographicHash::hash(marker, QCryptographicHash::Md5).toHex());
                service.answer(path, TestSupport::Reply(200, marker));
                service.answer("/golf",
                    TestSupport::Reply(200,
                        R"({"manifestId": "m2", "files": [{"fileIdentifier": 15864081, "action": "DOWNLOAD", "url": ")"
                            + service.url(path).toEncoded() + "\"}]}")
                        .contentType("application/json"));
                const int asked = service.requestCount(path);
                sync();
                entered.clear();
                session->requests.clear();
                ASSERT_TRUE(sendSettings(SIGNAL(updateGolfMaps())));
                ASSERT_TRUE(reach("CONFIRMGOLFGLOBALUPDATE"));
                ASSERT_TRUE(send(SIGNAL(fixGolfMaps())));
                ASSERT_TRUE(QTest::qWaitFor([&] { return label() != "GLOBALPROCESSCOURSES"; }, 2 * TestSupport::waitBound()))
                    << label().toStdString();
                EXPECT_EQ(label(), "QUICKFIX");
                EXPECT_GT(service.requestCount(path), asked);
                EXPECT_FALSE(entered.contains("REBOOTINGAFTERGOLF"));
                EXPECT_TRUE(session->requestsOf(FakeSessionView::Request::Write).isEmpty());
                EXPECT_TRUE(session->requestsOf(FakeSessionView::Request::Delete).isEmpty());
                EXPECT_FALSE(session->files.contains("0x00f21111"));
                if (label() == "QUICKFIX") {
                    ASSERT_TRUE(restFromGolfCheck("QUICKFIX"));
                }
            },
            { "Charging", "All done. Your golf course maps were already up to date, so none were loaded." },
            { "were updated", "not", "Restarting" } },
        // The watch does not finish loading its GPS data in time: the road goes on without it.
        { "GPS update timed out", { C::UpdateQuickFix },
            [&] {
                // A watch that waits for its GPS data to be loaded.
                configure(1003);
                handler->onGotDeviceInfo();
                service.answer("/ephemeris", 200, "quick-fix data");
                ASSERT_TRUE(walkTo("ISGOLF"));
                ASSERT_TRUE(take(edge("ISGOLF", Sender::Own, SIGNAL(NotGolf()), "QUICKFIX")));
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return session->requests.filter("ephemeris").size() > 0; }, TestSupport::waitBound()));
                session->fail(25, FitnessFileInfo::getEncodedEphemerisName(), "timed out");
                ASSERT_TRUE(reach("UPLOADUSAGEDATA"));
                ASSERT_TRUE(restFromGolfCheck("UPLOADUSAGEDATA"));
            },
            { "Charging", "The GPS data on your device could not be updated; it is loaded when you plug your device "
                          "in again." },
            { "All done", "next sync" } },
        // The watch's own configuration is busy: nothing read from the watch, nothing sent.
        { "configuration 503 with Retry-After, Got it", { C::GetDeviceConfig },
            [&] { busyConfiguration("600"); },
            notSynced + QStringList { "is busy until ", "when you plug your device in again after that" },
            { "All done", "not available" } },
        { "configuration 503 without Retry-After, Got it", { C::GetDeviceConfig },
            [&] { busyConfiguration(QByteArray()); }, notSynced + QStringList { "is not available right now" },
            { "All done", "busy until" } },
    };

    QList<C> running { C::Plain };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        if (road.real != running) {
            window.reset();
            TestSupport::deliverPostedEvents();
            running = road.real;
            start(running);
            configure();
            // The device's own pages, as its device information gives them.
            handler->onGotDeviceInfo();
            ASSERT_TRUE(openWindow());
        }
        road.drive();
        TestSupport::deliverPostedEvents();
        const QString text = shown();
        expectSaysAndNeverSays(text, road.says, road.neverSays);
    }
}

// Settings' Try again against a service that refuses every upload: where the user pressed, the
// page says when it tried and what failed, beside the activities still waiting.
TEST_F(WatchRoadsTest, settingsTryAgainThatFailsSaysWhenAndWhatFailed)
{
    start();
    configure();
    const QSharedPointer<SettingsViewModel> settings = handler->getWatchStatus().toStrongRef()->getSettingsViewModel();
    ASSERT_TRUE(settings);
    const struct
    {
        const char *road;
        TestSupport::Reply reply;
        const char *failure;
    } cases[] = {
        { "the service fails", TestSupport::Reply(500, "broken"), "the service met a problem of its own." },
        { "its gateway fails", TestSupport::Reply(502, "gateway"), "the service met a problem of its own." },
    };
    for (const char *id : { "0x00910001", "0x00910002" })
        ASSERT_NE(store->addFile(PendingUploadsStore::File(QString::fromLatin1(kMuid), QString::fromLatin1(id), id)), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->pendingUploads() == 2; }, TestSupport::waitBound()));
    for (const auto &each : cases) {
        SCOPED_TRACE(each.road);
        service.answer("/upload", each.reply);
        emit settings->retryUploads();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !settings->retryOutcome().isEmpty(); }, TestSupport::waitBound()));
        TestSupport::deliverPostedEvents();
        const QString outcome = settings->retryOutcome();
        EXPECT_TRUE(outcome.startsWith("Tried again at ")) << outcome.toStdString();
        EXPECT_TRUE(outcome.endsWith(QStringLiteral("They could not be sent: %1").arg(each.failure))) << outcome.toStdString();
        EXPECT_EQ(settings->pendingUploadState(), SettingsViewModel::Pending);
        EXPECT_EQ(settings->pendingUploads(), 2);
    }
}

// On a full disk: the store that takes nothing leaves the files on the watch and says the disk
// is full; a workout sent whose copy the full disk refuses is said to be sent and not kept, with
// no file of it in the export folder. Neither is a failed upload.
TEST_F(WatchRoadsTest, onAFullDiskThePagesSayWhatThisComputerCouldNotKeep)
{
    if (smallDisk().isEmpty() || !dir.path().startsWith(smallDisk()))
        GTEST_SKIP() << "needs the small disk of its own runner (the HearthSmallDisk test)";
    start({ C::UploadSteps, C::UploadWorkouts });
    configure();
    ASSERT_TRUE(openWindow());
    std::unique_ptr<TestSupport::FullDisk> full;

    const Road roads[] = {
        { "the store's disk full",
            [&] {
                session->putFile("0x00910001", "a workout");
                full = std::make_unique<TestSupport::FullDisk>(dir.path());
                ASSERT_TRUE(full->holds());
                ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                full.reset();
                EXPECT_TRUE(session->files.contains("0x00910001"));
                EXPECT_EQ(service.requestCount("/upload"), 0);
                EXPECT_TRUE(store->getKeys().isEmpty());
                ASSERT_TRUE(restFromGolfCheck());
            },
            { "Charging", "An activity could not be kept on this computer and stays on your device: the disk that holds ",
                " is full; make room on it, and it is kept when you plug your device in again." },
            { "All done", "could not be sent", "not been sent", "were sent", "was sent", "Some activities", "Try again" } },
        { "the export folder's disk full",
            [&] {
                // Full once the store holds the workout, before its copy.
                const QMetaObject::Connection filling = QObject::connect(store.data(),
                    &PendingUploadsStore::fileCountChanged, [&] {
                        if (!full && !store->getKeys().isEmpty())
                            full = std::make_unique<TestSupport::FullDisk>(dir.path());
                    });
                ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                QObject::disconnect(filling);
                EXPECT_TRUE(full != nullptr);
                full.reset();
                EXPECT_FALSE(session->files.contains("0x00910001"));
                EXPECT_GT(service.requestCount("/upload"), 0);
                EXPECT_EQ(store->getKeysOf(QString::fromLatin1(kMuid)).size(), 1);
                EXPECT_EQ(filesBelow(ExportHelper::getBaseDir()), QStringList());
                ASSERT_TRUE(restFromGolfCheck());
            },
            { "Charging", "An activity was sent to Marlek Sports but could not be kept on this computer", "is full",
                "make room on it, then Try again in Settings keeps it." },
            { "All done", "could not be sent", "not been sent", "stay on your", "tried again", "Some activities",
                "keeps them" } },
        // Declined registration: the copy goes into the export folder, whose disk is full.
        { "declined, the export folder's disk full: make room, and it is kept at the next plug-in",
            [&] {
                for (const PendingUploadsStore::Key key : store->getKeysOf(QString::fromLatin1(kMuid)))
                    store->removeFile(key);
                storedPreferences()->SetDeclinedRegistration(true);
                session->putFile("0x00910002", "a workout kept here");
                full = std::make_unique<TestSupport::FullDisk>(dir.path());
                ASSERT_TRUE(full->holds());
                ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
                EXPECT_TRUE(session->files.contains("0x00910002"));
                EXPECT_EQ(filesBelow(ExportHelper::getBaseDir()).filter(".mkbin"), QStringList());
            },
            { "Charging", "An activity could not be kept on this computer and stays on your device: the disk that holds ",
                " is full; make room on it, and it is kept when you plug your device in again." },
            { "All done", "were sent", "was sent", "Some activities", "they", "Try again", "file names" } },
        { "declined, room made, plugged in again: kept",
            [&] {
                full.reset();
                ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
                EXPECT_FALSE(session->files.contains("0x00910002"));
                EXPECT_EQ(filesBelow(ExportHelper::getBaseDir()).filter(".mkbin").size(), 1);
                storedPreferences()->SetDeclinedRegistration(false);
            },
            { "Charging", "All done" }, { "could not be kept", "stay" } },
    };
    walk(roads, [&] { return shown(); });
}

// A workout sent whose copy this computer could not keep is told for as long as the store holds
// it, with the next step the program takes: on the resting page and in Settings, whose rows name
// it apart from activities still to send. A try that fails again, timed or from Settings, keeps
// the sentence (Settings' own says when it ran and why); one that keeps the copy takes it away.
TEST_F(WatchRoadsTest, onAFullDiskACopyNotKeptIsToldUntilATryKeepsIt)
{
    if (smallDisk().isEmpty() || !dir.path().startsWith(smallDisk()))
        GTEST_SKIP() << "needs the small disk of its own runner (the HearthSmallDisk test)";
    // Retries every minute, as prefs.ini's RetryUploadMinGaps may ask.
    const QSharedPointer<Util::IProxyTimer> timer(new Util::QProxyTimer);
    retryUploader.reset(new RetryUploader(store, uploader, QString::fromLatin1(kMuid), { 1 }, timer));
    manualRetryUploader.reset(new ManualRetryUploader(145));
    start({ C::UploadSteps, C::UploadWorkouts });
    configure();
    ASSERT_TRUE(openWindow());
    std::unique_ptr<TestSupport::FullDisk> full;
    const auto timedRetry = [&] {
        // Past the minute since the workout was stored.
        Util::Time::setTestTimeNow(Util::Time(Util::Time::now().getSecs() + 120, 0));
        QSignalSpy finished(retryUploader.data(), &RetryUploader::finishedRetry);
        ASSERT_TRUE(timer->isActive());
        emit timer->timeout();
        ASSERT_TRUE(finished.wait(2 * TestSupport::waitBound()));
        TestSupport::deliverPostedEvents();
    };
    const QString notKept = QStringLiteral("An activity was sent to Marlek Sports but could not be kept on this computer");
    const QString fullDisk = QStringLiteral("is full; make room on it, then Try again in Settings keeps it.");
    // One activity, in every sentence of the page and of Settings.
    const QStringList neverSent { "not been sent", "waiting to upload", "could not be sent", "All done",
        "Some activities", "keeps them", "activities sent" };

    const Road roads[] = {
        { "export folder's disk full: told as not kept, with what keeps it",
            [&] {
                session->putFile("0x00910001", "a workout");
                // Full once the store holds the workout, before its copy.
                const QMetaObject::Connection filling = QObject::connect(store.data(),
                    &PendingUploadsStore::fileCountChanged, [&] {
                        if (!full && !store->getKeys().isEmpty())
                            full = std::make_unique<TestSupport::FullDisk>(dir.path());
                    });
                ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                QObject::disconnect(filling);
                ASSERT_TRUE(full && full->holds());
                ASSERT_TRUE(restFromGolfCheck());
                EXPECT_EQ(stored(), 1);
            },
            { "Charging", notKept, fullDisk, "1 activity sent to Marlek Sports but not kept on this computer yet" },
            neverSent + QStringList { "tried again", "Tried again" } },
        { "Settings' Try again on the full disk: when it ran, and why it is still not kept",
            [&] {
                const int uploads = service.requestCount("/upload");
                ASSERT_TRUE(tryAgainInSettings());
                EXPECT_EQ(service.requestCount("/upload"), uploads) << "sent again";
                EXPECT_EQ(stored(), 1);
            },
            { notKept, fullDisk, "1 activity sent to Marlek Sports but not kept on this computer yet",
                "Tried again at ", "It was sent to Marlek Sports but could not be kept on this computer: the disk that holds" },
            neverSent + QStringList { "They", "them" } },
        { "a timed retry on the full disk: still not kept",
            [&] {
                timedRetry();
                EXPECT_EQ(stored(), 1);
                EXPECT_EQ(filesBelow(ExportHelper::getBaseDir()).filter(".mkbin"), QStringList());
            },
            { notKept, fullDisk, "1 activity sent to Marlek Sports but not kept on this computer yet" }, neverSent },
        { "room made, a timed retry keeps it: the sentence gone",
            [&] {
                full.reset();
                timedRetry();
                EXPECT_EQ(stored(), 0);
                EXPECT_EQ(filesBelow(ExportHelper::getBaseDir()).filter(".mkbin").size(), 1);
            },
            { "Charging", "All done" }, { "could not be kept", "not kept", "Tried again", "activity" } },
    };
    walk(roads, [&] { return shown() + " || Settings: " + settingsRows(); });
    Util::Time::clearTestTime();
}

// With the settings as installed no timer retries: each sentence names the step that keeps the
// copy (Settings' Try again, after what the user must mend), and taking it keeps it. A name the
// disk can never take is said to be one, with no try promised.
TEST_F(WatchRoadsTest, whatThePagePromisesForACopyNotKeptIsWhatTheProgramDoes)
{
    const QString tooLong(300, QLatin1Char('W'));
    start({ C::UploadSteps, C::UploadWorkouts });
    configure(2012, QStringLiteral("Runner"));
    ASSERT_TRUE(openWindow());
    std::unique_ptr<TestSupport::ReadOnlyFolder> readOnly;
    // The day and time of the service's answer, as the export names them here.
    const long start = 1456826400;
    const QString runnerDay = ExportHelper::getBaseDir() + QStringLiteral("/Runner/")
        + QString::fromStdString(Util::Time::utcToLocalFormat(start, "%Y-%m-%d"));
    // A type whose numbered name alone is longer than a file name may be.
    const QString longType = QStringLiteral("Running") + QString(231, QLatin1Char('x'));
    const QString longStem = runnerDay + QLatin1Char('/') + longType + QLatin1Char('_')
        + QString::fromStdString(Util::Time::utcToLocalFormat(start, "%H-%M-%S"));
    const auto visit = [&](const char *file) {
        session->putFile(QString::fromLatin1(file), file);
        ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
        ASSERT_TRUE(reach("ISGOLF"));
        ASSERT_TRUE(restFromGolfCheck());
    };
    const QString notKept = QStringLiteral("An activity was sent to Marlek Sports but could not be kept on this computer");
    const QStringList neverPromised { "is tried again", "tried again", "not been sent", "waiting to upload", "All done",
        "Some activities", "them" };
    const QString day = QFileInfo(runnerDay).fileName();
    // A type whose copy's name fits exactly, and its link's name does not.
    const QString linkType = QStringLiteral("Running") + QString(233, QLatin1Char('y'));
    const QString linkStem = runnerDay + QLatin1Char('/') + linkType + QLatin1Char('_')
        + QString::fromStdString(Util::Time::utcToLocalFormat(start, "%H-%M-%S"));
    QByteArray linkTaken = workoutTakenAs(linkType);
    linkTaken.replace("\"subtasks\": []",
        R"("subtasks": [{"exporterId": "Map", "result": "https://map.example/a/1", "status": "SUCCESS"}])");
    // The service's link is opened as the export options say: here, not by the desktop.
    OpenedUrls opened;

    const Road roads[] = {
        { "export folder read-only: the page names Settings' Try again, no timer",
            [&] {
                ASSERT_TRUE(QDir().mkpath(ExportHelper::getBaseDir()));
                readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(ExportHelper::getBaseDir());
                ASSERT_TRUE(readOnly->holds());
                visit("0x00910001");
                EXPECT_EQ(stored(), 1);
                EXPECT_FALSE(retryUploader->startRetryTimer()) << "a timer runs with no gaps set";
            },
            { "Charging", notKept, "cannot be written to; once it can be, Try again in Settings keeps it." },
            neverPromised },
        { "Settings' Try again while the folder is still read-only: one activity, in every sentence",
            [&] {
                ASSERT_TRUE(tryAgainInSettings());
                EXPECT_EQ(stored(), 1);
            },
            { "Charging", notKept, "cannot be written to; once it can be, Try again in Settings keeps it.",
                "Settings: 1 activity sent to Marlek Sports but not kept on this computer yet | Tried again at ",
                ". It was sent to Marlek Sports but could not be kept on this computer: the folder ",
                "/Marlek Sports cannot be written to; once it can be, Try again in Settings keeps it. [Try again]" },
            { "not been sent", "waiting to upload", "All done", "Some activities", "They", "them", "activities" } },
        { "the folder writable again: Settings' Try again keeps it, as the page said",
            [&] {
                readOnly.reset();
                const int uploads = service.requestCount("/upload");
                ASSERT_TRUE(tryAgainInSettings());
                EXPECT_EQ(service.requestCount("/upload"), uploads) << "sent again";
                EXPECT_EQ(stored(), 0);
                EXPECT_EQ(filesBelow(runnerDay).size(), 1) << filesBelow(ExportHelper::getBaseDir()).join('\n').toStdString();
            },
            { "Charging", "All done" }, { "could not be kept", "not kept", "Tried again" } },
        { "the device's name too long for its folder: rename it in Settings",
            [&] {
                storedPreferences()->SetWatchName(tooLong);
                visit("0x00910002");
                EXPECT_EQ(stored(), 1);
            },
            { "Charging", notKept,
                "your device's name is too long to name its folder on the disk that holds",
                "give your device a shorter name in Settings, then Try again there keeps it." },
            neverPromised + QStringList { "their names", "file names", "could not be written to" } },
        { "renamed in Settings, Try again keeps it under the new name",
            [&] {
                const QSharedPointer<SettingsViewModel> settings
                    = handler->getWatchStatus().toStrongRef()->getSettingsViewModel();
                // Settings shows the name the device has now.
                settingsRows();
                emit settings->loadSettings();
                TestSupport::deliverPostedEvents();
                settings->setWatchName(QStringLiteral("Runner"));
                ASSERT_EQ(storedPreferences()->GetWatchName(), QStringLiteral("Runner"));
                ASSERT_TRUE(tryAgainInSettings());
                EXPECT_EQ(stored(), 0);
                EXPECT_EQ(filesBelow(runnerDay).size(), 2);
            },
            { "Charging", "All done" }, { "could not be kept", "name" } },
        // No try can keep it: the workout, which the service holds, leaves the store, and
        // neither the page nor Settings offers one.
        { "a numbered name longer than the disk allows: no try promised",
            [&] {
                service.answer("/upload/", TestSupport::Reply(200, workoutTakenAs(longType)).contentType("application/json"));
                // Another activity's copy under the first name.
                QFile other(longStem + QStringLiteral(".mkbin"));
                ASSERT_TRUE(other.open(QIODevice::WriteOnly));
                other.write("another activity");
                other.close();
                visit("0x00910003");
                EXPECT_EQ(stored(), 0);
                EXPECT_FALSE(session->files.contains("0x00910003"));
            },
            { "Charging", notKept, "its file name is longer than the disk that holds",
                "allows, so it stays on Marlek Sports only.", "Settings:  | " },
            neverPromised + QStringList { "Try again", "could not be written to", "device's name", "not kept on this",
                "their", "they" } },
        { "the numbered name, after a restart: nothing promised",
            [&] {
                restart({ C::UploadSteps, C::UploadWorkouts });
                EXPECT_EQ(stored(), 0);
                EXPECT_EQ(QDir(store->getFilePath(QString::fromLatin1(kMuid), QString())).entryList({ "0x0091*" }, QDir::Files),
                    QStringList());
                ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
            },
            { "Charging", "All done", "Settings:  | " },
            { "Try again", "tries to keep", "not kept", "could not be kept", "Marlek Sports only" } },
        // The copy kept, its link's name longer than the disk allows: no try can save the
        // link, and the copy is there.
        { "a link's name longer than the disk allows: the copy is kept and said so",
            [&] {
                service.answer("/upload/", TestSupport::Reply(200, linkTaken).contentType("application/json"));
                visit("0x00910004");
                EXPECT_EQ(stored(), 0);
                EXPECT_TRUE(QFileInfo(linkStem + QStringLiteral(".mkbin")).isFile());
            },
            { "Charging",
                "An activity was sent to Marlek Sports and kept on this computer, but its link could not be saved beside "
                "it: the link's name is longer than the disk that holds ",
                "/" + day + " allows.", "Settings:  | " },
            neverPromised + QStringList { "could not be kept", "Marlek Sports only", "Try again", "their", "they" } },
        // The dated folder cannot be made, and the copy's name is longer than its disk allows:
        // no try can keep it, and neither the page nor Settings promises one.
        { "no dated folder, a name too long for any: the page and Settings agree",
            [&] {
                service.answer("/upload/", TestSupport::Reply(200, workoutTakenAs(longType + QString(12, QLatin1Char('z'))))
                                               .contentType("application/json"));
                ASSERT_TRUE(QDir(runnerDay).removeRecursively());
                readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(QFileInfo(runnerDay).path());
                ASSERT_TRUE(readOnly->holds());
                visit("0x00910005");
                readOnly.reset();
                EXPECT_EQ(stored(), 0);
                EXPECT_FALSE(QFileInfo::exists(runnerDay));
            },
            { "Charging", notKept, "its file name is longer than the disk that holds ",
                "/Runner allows, so it stays on Marlek Sports only.", "Settings:  | " },
            neverPromised + QStringList { "Try again", "cannot be written to", "device's name", "not kept on this",
                "their", "they", day } },
    };
    walk(roads, [&] { return shown() + " || Settings: " + settingsRows(); });
}

// Declined registration: the watch's files are kept in the export folder, and what this computer
// could not keep stays on the watch. The page says why, the step that keeps them, and that the
// next plug-in keeps them then, of as many activities as it left; that plug-in keeps them.
TEST_F(WatchRoadsTest, theDeclinedRoadSaysWhatKeepsTheActivitiesItLeftOnTheDevice)
{
    start({ C::UploadSteps, C::UploadWorkouts });
    configure();
    ASSERT_TRUE(openWindow());
    storedPreferences()->SetDeclinedRegistration(true);
    std::unique_ptr<TestSupport::ReadOnlyFolder> readOnly;
    // A name of 287 characters, as a user may type one elsewhere.
    const QString tooLong(287, QLatin1Char('W'));
    const auto visit = [&] {
        ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
        ASSERT_TRUE(reach("ISGOLF"));
        ASSERT_TRUE(restFromGolfCheck());
    };
    const auto keptUnder = [&](const QString &name) {
        return filesBelow(ExportHelper::getBaseDir() + QLatin1Char('/') + name).filter(".mkbin").size();
    };
    // Nothing was sent: no Try again, no sentence of a send.
    const QStringList neverSent { "All done", "Try again", "were sent", "was sent", "not been sent", "file names" };

    const Road roads[] = {
        { "the device's name too long for its folder: the name is the cause, Settings renames it",
            [&] {
                storedPreferences()->SetWatchName(tooLong);
                session->putFile("0x00b10001", "steps");
                session->putFile("0x00910001", "a workout");
                visit();
                EXPECT_TRUE(session->files.contains("0x00b10001"));
                EXPECT_TRUE(session->files.contains("0x00910001"));
                EXPECT_EQ(filesBelow(ExportHelper::getBaseDir()), QStringList());
            },
            { "Charging",
                "Some activities could not be kept on this computer and stay on your device: your device's name is too "
                "long to name its folder on the disk that holds ",
                "/Marlek Sports; give your device a shorter name in Settings, and they are kept when you plug your "
                "device in again." },
            neverSent + QStringList { "their", "longer than the disk" } },
        { "renamed in Settings, plugged in again: both kept under the new name and gone from the device",
            [&] {
                settingsRows();
                handler->getWatchStatus().toStrongRef()->getSettingsViewModel()->setWatchName(QStringLiteral("Runner"));
                ASSERT_EQ(storedPreferences()->GetWatchName(), QStringLiteral("Runner"));
                visit();
                EXPECT_FALSE(session->files.contains("0x00b10001"));
                EXPECT_FALSE(session->files.contains("0x00910001"));
                EXPECT_EQ(keptUnder("Runner"), 2);
            },
            { "Charging", "All done" }, { "could not be kept", "name", "stay" } },
        { "the export folder read-only: one activity, make the folder writable",
            [&] {
                storedPreferences()->SetWatchName(QStringLiteral("Pier"));
                readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(ExportHelper::getBaseDir());
                ASSERT_TRUE(readOnly->holds());
                session->putFile("0x00910002", "another workout");
                visit();
                readOnly.reset();
                EXPECT_TRUE(session->files.contains("0x00910002"));
                EXPECT_EQ(keptUnder("Pier"), 0);
            },
            { "Charging",
                "An activity could not be kept on this computer and stays on your device: the folder ",
                "/Marlek Sports cannot be written to; make it writable, and it is kept when you plug your device in "
                "again." },
            neverSent + QStringList { "Some activities", "they", "them" } },
        { "writable again, plugged in again: kept",
            [&] {
                visit();
                EXPECT_FALSE(session->files.contains("0x00910002"));
                EXPECT_EQ(keptUnder("Pier"), 1);
            },
            { "Charging", "All done" }, { "could not be kept", "stay" } },
        { "a file where the device's folder should be: one activity, move the file away",
            [&] {
                storedPreferences()->SetWatchName(QStringLiteral("Loop"));
                QFile blocker(ExportHelper::getBaseDir() + QStringLiteral("/Loop"));
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
                blocker.close();
                session->putFile("0x00910003", "a third workout");
                visit();
                EXPECT_TRUE(session->files.contains("0x00910003"));
            },
            { "Charging",
                "An activity could not be kept on this computer and stays on your device: a file stands where the "
                "folder ",
                "/Marlek Sports/Loop should be; move that file away, and it is kept when you plug your device in "
                "again." },
            neverSent + QStringList { "Some activities", "they", "them" } },
        { "the file moved away, plugged in again: kept",
            [&] {
                ASSERT_TRUE(QFile::remove(ExportHelper::getBaseDir() + QStringLiteral("/Loop")));
                visit();
                EXPECT_FALSE(session->files.contains("0x00910003"));
                EXPECT_EQ(keptUnder("Loop"), 1);
            },
            { "Charging", "All done" }, { "could not be kept", "stay" } },
    };
    walk(roads, [&] { return shown(); });
}

// The device's name too long for its folder, and renamed in Settings: the page asks no more
// for a shorter name, only for the step left, on the declined road (the plug-in) and on the
// road of a workout sent (Settings' Try again, which then only keeps a copy: no transfer).
TEST_F(WatchRoadsTest, onceRenamedTheDeviceIsAskedOnlyForTheStepLeft)
{
    start({ C::UploadSteps, C::UploadWorkouts });
    configure(2012, QStringLiteral("Runner"));
    ASSERT_TRUE(openWindow());
    const QString tooLong(287, QLatin1Char('W'));
    const auto visit = [&](const char *file) {
        if (file)
            session->putFile(QString::fromLatin1(file), file);
        ASSERT_TRUE(walkTo("UPLOADSTEPS (first pass)"));
        ASSERT_TRUE(reach("ISGOLF"));
        ASSERT_TRUE(restFromGolfCheck());
    };
    const QSharedPointer<SettingsViewModel> settings = handler->getWatchStatus().toStrongRef()->getSettingsViewModel();
    const auto rename = [&](const QString &name) {
        // Settings shows the name the device has now.
        settingsRows();
        emit settings->loadSettings();
        TestSupport::deliverPostedEvents();
        settings->setWatchName(name);
        ASSERT_EQ(storedPreferences()->GetWatchName(), name);
    };
    const QString wasTooLong
        = QStringLiteral("your device's name was too long to name its folder on the disk that holds ");
    const QStringList asksAgain { "shorter name", "is too long", "All done" };
    // What Settings' Try again goes through, from its start to its outcome.
    QList<int> retryStates;
    QObject heard;
    QObject::connect(settings.data(), &SettingsViewModel::pendingUploadStateChanged, &heard,
        [&] { retryStates.append(settings->pendingUploadState()); });
    int uploads = 0;

    const Road roads[] = {
        { "declined: the device's name too long for its folder, Settings renames it",
            [&] {
                storedPreferences()->SetDeclinedRegistration(true);
                storedPreferences()->SetWatchName(tooLong);
                visit("0x00910001");
                EXPECT_TRUE(session->files.contains("0x00910001"));
            },
            { "Charging", "your device's name is too long to name its folder on the disk that holds ",
                "give your device a shorter name in Settings, and it is kept when you plug your device in again." },
            { "All done", "was too long" } },
        { "declined, renamed in Settings: only the plug-in is left to ask for",
            [&] { rename(QStringLiteral("Runner")); },
            { "Charging",
                "An activity could not be kept on this computer and stays on your device: " + wasTooLong,
                "/Marlek Sports; it is kept when you plug your device in again." },
            asksAgain + QStringList { "in Settings" } },
        { "declined, plugged in again: kept under the new name",
            [&] {
                visit(nullptr);
                EXPECT_FALSE(session->files.contains("0x00910001"));
            },
            { "Charging", "All done" }, { "could not be kept", "name" } },
        { "sent, the device's name too long for its folder: Settings' Try again under it says so",
            [&] {
                storedPreferences()->SetDeclinedRegistration(false);
                storedPreferences()->SetWatchName(tooLong);
                // As the device's configuration at its plug-in tells the retries its name.
                retryUploader->setDevice(*watchData);
                visit("0x00910002");
                EXPECT_EQ(stored(), 1);
                ASSERT_TRUE(tryAgainInSettings());
                EXPECT_EQ(stored(), 1);
            },
            { "Charging", "give your device a shorter name in Settings, then Try again there keeps it.",
                "Tried again at ",
                ". It was sent to Marlek Sports but could not be kept on this computer: your device's name is too long" },
            { "All done", "was too long" } },
        { "sent, renamed in Settings: the page and Settings ask only for Try again",
            [&] { rename(QStringLiteral("Runner")); },
            { "Charging", "An activity was sent to Marlek Sports but could not be kept on this computer: " + wasTooLong,
                "/Marlek Sports; Try again in Settings keeps it.",
                "Settings: 1 activity sent to Marlek Sports but not kept on this computer yet | Tried again at ",
                ". It was sent to Marlek Sports but could not be kept on this computer: " + wasTooLong,
                "/Marlek Sports; Try again in Settings keeps it. [Try again]" },
            asksAgain },
        { "sent, Try again keeps it, sends nothing and says no transfer",
            [&] {
                uploads = service.requestCount("/upload");
                retryStates.clear();
                ASSERT_TRUE(tryAgainInSettings());
                EXPECT_EQ(service.requestCount("/upload"), uploads) << "sent again";
                EXPECT_EQ(stored(), 0);
                EXPECT_FALSE(retryStates.contains(SettingsViewModel::Transferring));
                EXPECT_TRUE(retryStates.contains(SettingsViewModel::Keeping));
                EXPECT_EQ(settings->pendingUploadState(), SettingsViewModel::Complete);
            },
            { "Charging", "All done" }, { "could not be kept", "name", "Tried again" } },
    };
    walk(roads, [&] { return shown() + " || Settings: " + settingsRows(); });
}

namespace {

// A file's bytes, read again: what the disk holds, not what a cache says.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Every file below the folder with its bytes.
QMap<QString, QByteArray> contentsBelow(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    for (const QString &path : filesBelow(folder))
        contents.insert(path, bytesOf(path));
    return contents;
}

} // namespace

// The road of a watch disk that turned read-only under a playlist: "Run" copied onto a small disk
// of its own, the disk made read-only, then Remove from watch on Run's tile. The tile stays on
// the watch, as the disk does, and the panel names the playlist, why it is still there and what
// to do.
TEST_F(WatchRoadsTest, onASmallDiskMadeReadOnlyARemovalKeepsThePlaylistOnTheWatchAndSaysWhy)
{
    TestSupport::SmallDisk disk("128k");
    if (!disk.mounted())
        GTEST_SKIP() << "no file system may be mounted here";
    TestSupport::TempDir computer;
    computer.write(QStringLiteral("music/r.mp3"), QByteArray(30000, 'r'));
    computer.write(QStringLiteral("Run.m3u8"), "#EXTM3U\n#EXTINF:61,Run\nmusic/r.mp3\n");
    MusicOnDisk onDisk;
    ASSERT_TRUE(openMusicOnDisk(disk.root(), computer.path(), onDisk));
    const QSharedPointer<MusicManager> &manager = onDisk.manager;
    const QSharedPointer<MusicViewModel> &model = onDisk.model;
    QSignalSpy &copied = *onDisk.copied;
    const auto run = [&] { return onDisk.tile("Run"); };
    ASSERT_TRUE(run());
    ASSERT_EQ(run()->state(), PlaylistViewModel::OnComputer);
    run()->action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return copied.count() == 1 && run()->state() == PlaylistViewModel::OnWatch; },
        TestSupport::waitBound()));
    const QString music = disk.root() + "KivaloConnect/Music/";
    ASSERT_EQ(bytesOf(music + "masterplaylist.m3u8"), "#MKPLAYLIST\n#NAME:Run\nplaylist001/PLAYLIST.m3u8\n");
    const QMap<QString, QByteArray> before = contentsBelow(disk.root());
    ASSERT_EQ(before.keys(), QStringList({ music + "masterplaylist.m3u8", music + "playlist001/PLAYLIST.m3u8",
                                 music + "playlist001/r.mp3" }));

    ASSERT_TRUE(disk.setReadOnly(true));
    run()->action();
    EXPECT_EQ(run()->state(), PlaylistViewModel::Removing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->errorState() != MusicViewModel::NoError; },
        MusicController::kRemoveGraceMs + TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(model->errorState(), MusicViewModel::DeleteError);
    EXPECT_EQ(run()->state(), PlaylistViewModel::OnWatch);
    EXPECT_EQ(contentsBelow(disk.root()), before);
    EXPECT_EQ(manager->compareMassStorageWithWatchPlaylists(), QSet<QString>());
    const QObject *title = QmlTest::find(window->window(), "musicErrorTitle");
    const QObject *text = QmlTest::find(window->window(), "musicErrorText");
    ASSERT_TRUE(title && text);
    EXPECT_EQ(plain(title->property("text").toString()), "Remove failed");
    EXPECT_EQ(plain(text->property("text").toString()).replace(QChar(0xa0), ' '),
        "“Run” is still on your watch: your watch's music storage cannot be written to, so nothing on it was "
        "changed. Unplug your watch, plug it in again and remove the playlist once more.");
    EXPECT_TRUE(log.linesOf("WatchPlaylist::remove").join('\n').contains("Read-only file system"));
    EXPECT_EQ(log.linesOf("PlaylistStore::onRemovePlaylist"), QStringList());
    ASSERT_TRUE(disk.setReadOnly(false));
}

// A copy onto a watch disk that turned read-only: a small disk of its own, with Run of ours copied
// onto it or with nothing of ours, remounted read-only, then Refresh and Add to watch on Walk's
// tile. The panel says the disk cannot be written to, that nothing on it changed and what to do,
// as a removal says it; the tiles and the disk stay as they were, and the log names the cause.
struct ReadOnlyCopyRoad
{
    const char *name;
    const char *size;
    bool runCopied;
};

class ReadOnlyCopyTest : public WatchRoadsTest, public ::testing::WithParamInterface<ReadOnlyCopyRoad>
{ };

TEST_P(ReadOnlyCopyTest, onASmallDiskMadeReadOnlyACopySaysItCannotBeWrittenToAndChangesNothing)
{
    TestSupport::SmallDisk disk(GetParam().size);
    if (!disk.mounted())
        GTEST_SKIP() << "no file system may be mounted here";
    TestSupport::TempDir computer;
    computer.write(QStringLiteral("music/r.mp3"), QByteArray(30000, 'r'));
    computer.write(QStringLiteral("music/w.mp3"), QByteArray(32 * 1024, 'w'));
    computer.write(QStringLiteral("Run.m3u8"), "#EXTM3U\n#EXTINF:61,Run\nmusic/r.mp3\n");
    computer.write(QStringLiteral("Walk.m3u8"), "#EXTM3U\n#EXTINF:62,Walk\nmusic/w.mp3\n");
    MusicOnDisk onDisk;
    ASSERT_TRUE(openMusicOnDisk(disk.root(), computer.path(), onDisk));
    const QSharedPointer<MusicManager> &manager = onDisk.manager;
    const QSharedPointer<MusicViewModel> &model = onDisk.model;
    QSignalSpy &refreshed = *onDisk.refreshed;
    QSignalSpy &copied = *onDisk.copied;
    const auto tile = [&](const char *name) { return onDisk.tile(name); };
    ASSERT_TRUE(tile("Run") && tile("Walk"));
    if (GetParam().runCopied) {
        tile("Run")->action();
        ASSERT_TRUE(QTest::qWaitFor([&] { return copied.count() == 1 && tile("Run")->state() == PlaylistViewModel::OnWatch; },
            TestSupport::waitBound()));
    }
    const QMap<QString, QByteArray> before = contentsBelow(disk.root());
    ASSERT_EQ(before.isEmpty(), !GetParam().runCopied);

    ASSERT_TRUE(disk.setReadOnly(true));
    log.clear();
    model->scanForPlaylists();
    ASSERT_TRUE(refreshed.wait(TestSupport::waitBound()));
    ASSERT_TRUE(tile("Walk"));
    ASSERT_EQ(tile("Walk")->state(), PlaylistViewModel::OnComputer);
    tile("Walk")->action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->errorState() != MusicViewModel::NoError; }, TestSupport::waitBound()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile("Walk")->state() == PlaylistViewModel::OnComputer; }, TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    const QObject *title = QmlTest::find(window->window(), "musicErrorTitle");
    const QObject *text = QmlTest::find(window->window(), "musicErrorText");
    ASSERT_TRUE(title && text);
    EXPECT_EQ(plain(title->property("text").toString()), "Copy failed");
    EXPECT_EQ(plain(text->property("text").toString()),
        "“Walk” was not copied: your watch's music storage cannot be written to, so nothing on it was changed. "
        "Unplug your watch, plug it in again and add the playlist to your watch once more.");
    EXPECT_EQ(tile("Walk")->state(), PlaylistViewModel::OnComputer);
    if (GetParam().runCopied) {
        EXPECT_EQ(tile("Run")->state(), PlaylistViewModel::OnWatch);
    }
    EXPECT_EQ(contentsBelow(disk.root()), before);
    EXPECT_EQ(manager->compareMassStorageWithWatchPlaylists(),
        GetParam().runCopied ? QSet<QString>() : QSet<QString>({ disk.root() + "KivaloConnect/Music/masterplaylist.m3u8" }));
    const QString lines = log.lines().join('\n');
    EXPECT_TRUE(lines.contains("cannot be written to (Read-only file system)")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("no file name inside the music folder")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("Failed to create")) << lines.toStdString();
    ASSERT_TRUE(disk.setReadOnly(false));
}

INSTANTIATE_TEST_SUITE_P(Roads, ReadOnlyCopyTest,
    ::testing::Values(ReadOnlyCopyRoad { "withAPlaylistOfOurs", "128k", true },
        ReadOnlyCopyRoad { "withNothingOfOurs", "8m", false }),
    [](const ::testing::TestParamInfo<ReadOnlyCopyRoad> &info) { return std::string(info.param.name); });

// A copy refused on a watch disk whose room other files hold, none of our playlists on it: the
// panel names the step, and the step works: those files deleted, the same click copies Walk.
TEST_F(WatchRoadsTest, onASmallDiskFullOfOtherFilesARefusedCopyNamesAStepThatWorks)
{
    TestSupport::SmallDisk disk("128k");
    if (!disk.mounted())
        GTEST_SKIP() << "no file system may be mounted here";
    TestSupport::TempDir computer;
    computer.write(QStringLiteral("music/w.mp3"), QByteArray(32 * 1024, 'w'));
    computer.write(QStringLiteral("Walk.m3u8"), "#EXTM3U\n#EXTINF:62,Walk\nmusic/w.mp3\n");
    auto others = std::make_unique<TestSupport::FullDisk>(disk.root());
    ASSERT_TRUE(others->holds());
    MusicOnDisk onDisk;
    ASSERT_TRUE(openMusicOnDisk(disk.root(), computer.path(), onDisk));
    const QSharedPointer<MusicViewModel> &model = onDisk.model;
    const auto walk = [&] { return onDisk.tile("Walk"); };
    ASSERT_TRUE(walk());
    walk()->action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->errorState() == MusicViewModel::PlaylistTooLarge; }, TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    const QObject *text = QmlTest::find(window->window(), "musicErrorText");
    ASSERT_TRUE(text);
    EXPECT_EQ(plain(text->property("text").toString()),
        "“Walk” needs 48 KB, but your watch has only 0 KB free, so it was not copied. Its room is taken by files that "
        "are not playlists: open your watch's music storage in your file manager, delete the files you no longer "
        "need, then try again.");
    EXPECT_EQ(walk()->state(), PlaylistViewModel::OnComputer);

    // The step: the other files deleted, then the same click again.
    others.reset();
    QObject *ok = QmlTest::find(window->window(), "musicOkayedErrorButton");
    ASSERT_TRUE(ok);
    QMetaObject::invokeMethod(ok, "clicked");
    ASSERT_EQ(model->errorState(), MusicViewModel::NoError);
    walk()->action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return onDisk.copied->count() == 2 && walk()->state() != PlaylistViewModel::Adding; },
        TestSupport::waitBound()));
    EXPECT_EQ(model->errorState(), MusicViewModel::NoError);
    EXPECT_TRUE(walk()->state() == PlaylistViewModel::AddComplete || walk()->state() == PlaylistViewModel::OnWatch)
        << PlaylistViewModel::stateToQString(walk()->state()).toStdString();
    EXPECT_EQ(onDisk.manager->compareMassStorageWithWatchPlaylists(), QSet<QString>());
}

// The eject road's music button: an unregistered music watch on GET STARTED, the music page,
// eject from it, back. Without its disk the button looks as it acts: marked, it tells under
// itself why the music cannot be reached, on GET STARTED as on the resting page, and the page
// under it stays where it was.
TEST_F(WatchRoadsTest, onASmallDiskEjectedTheMusicButtonTellsWhyOnEveryPage)
{
    TestSupport::SmallDisk disk("128k");
    if (!disk.mounted())
        GTEST_SKIP() << "no file system may be mounted here";
    TestSupport::TempDir computer;
    SystemConfig::SetPlaylistFolderRoot(computer.path());
    start();
    watchData->seedFitnessDeviceInfo(device(2016));
    handler->onGotDeviceInfo();
    ASSERT_TRUE(openWindow());
    ASSERT_TRUE(walkTo("FIRSTTIMEUSE"));
    handler->onStorageAdded({ QString::fromLatin1(kMuid), QStringLiteral("WATCH"), disk.root() });
    TestSupport::deliverPostedEvents();
    ASSERT_EQ(shown().section(" | ", 0, 0), "Get started");
    QObject *button = QmlTest::find(window->window(), "musicButton");
    auto *mark = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "musicButtonWarning"));
    auto *reason = qobject_cast<QQuickItem *>(QmlTest::find(window->window(), "storageReasonPanel"));
    ASSERT_TRUE(button && mark && reason);
    ASSERT_TRUE(page->property("showEjectButton").toBool());
    EXPECT_FALSE(mark->isVisible());

    const auto musicPage = [&] { return QmlTest::find(window->window(), "musicPage"); };
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return musicPage() != nullptr; }, TestSupport::waitBound()));
    QMetaObject::invokeMethod(QmlTest::find(window->window(), "windowEjectButton"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return musicPage() == nullptr; }, TestSupport::waitBound()));
    ASSERT_FALSE(handler->getMusicManager().toStrongRef()->hasStorage());

    const auto pressed = [&](const char *pageTitle, const char *state) {
        SCOPED_TRACE(pageTitle);
        ASSERT_EQ(label(), state);
        EXPECT_EQ(shown().section(" | ", 0, 0), pageTitle);
        EXPECT_TRUE(qobject_cast<QQuickItem *>(button)->isVisible());
        EXPECT_DOUBLE_EQ(button->property("opacity").toDouble(), 1.0);
        EXPECT_TRUE(mark->isVisible());
        EXPECT_FALSE(reason->isVisible());
        const int told = log.linesOf("WatchWindow::onRequestShowMusicPage").size();
        QMetaObject::invokeMethod(button, "clicked");
        TestSupport::deliverPostedEvents();
        EXPECT_TRUE(reason->isVisible());
        EXPECT_EQ(plain(QmlTest::find(window->window(), "storageReasonTitle")->property("text").toString()),
            "Music storage ejected");
        EXPECT_EQ(plain(QmlTest::find(window->window(), "storageReasonText")->property("text").toString())
                      .replace(QChar(0xa0), ' '),
            "You ejected the music storage of your watch. To copy music to it again, unplug your watch and plug it "
            "in again.");
        EXPECT_EQ(log.linesOf("WatchWindow::onRequestShowMusicPage").mid(told),
            QStringList { "Information|Music storage ejected: telling why" });
        // The page under it goes on as it was.
        EXPECT_EQ(label(), state);
        EXPECT_EQ(musicPage(), nullptr);
        QMetaObject::invokeMethod(QmlTest::find(window->window(), "storageReasonButton"), "clicked");
        EXPECT_FALSE(reason->isVisible());
        EXPECT_EQ(shown().section(" | ", 0, 0), pageTitle);
    };
    pressed("Get started", "FIRSTTIMEUSE");
    ASSERT_TRUE(walkTo("CHARGING"));
    pressed("Charging", "CHARGING");
}

// The account's settings the service could not give (its profile, or a REST watch's settings
// sync, answered 500): the page says what was not read and why, and what its button does; it
// speaks of no sign-in to do, as nothing was wrong with the sign-in.
TEST_F(WatchRoadsTest, anAccountTheServiceFailedToReadIsNoSignInToDo)
{
    const QString accountPage = errorPageOf("GETKIVALOSETTINGS", HandlerErrors::E_GET_KIVALO_USER);
    const auto visitFailing = [&] {
        ASSERT_TRUE(walkTo("GETKIVALOSETTINGS"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return label() != "GETKIVALOSETTINGS"; }, 2 * TestSupport::waitBound()));
        ASSERT_EQ(label(), accountPage);
        EXPECT_EQ(page->property("actionButtonTextId").toString(), "ORVANE_WATCHWINDOW_SIGNIN_BUTTON");
    };
    const QStringList says { "Account settings not read",
        "Your account's settings could not be read from Marlek Sports: the service met a problem of its own.",
        "Click Sign in to register your device again in your browser, or unplug it and connect it again later." };
    const QStringList neverSays { "Sign-in needed", "Sign in again", "cannot be reached" };
    const QString tried = QStringLiteral("Tried again at ");
    // Sign in on the page shown, and the registration as the service still failing leaves it:
    // failed, or done and the settings failing again. Either page met again says when it tried.
    const QString registrationPage = errorPageOf("REGISTRATION", HandlerErrors::E_REGISTRATION_ERROR);
    const auto signIn = [&](bool registered) {
        ASSERT_TRUE(send(SIGNAL(startRegistration())));
        ASSERT_TRUE(reach("REGISTRATION"));
        if (!registered) {
            ASSERT_TRUE(take(edge("REGISTRATION", Sender::Own, SIGNAL(RegistrationError(QString)), registrationPage),
                RequestFailure::of(QNetworkReply::InternalServerError, 500, "Internal Server Error", QString(), -1)
                    .text()));
            EXPECT_EQ(page->property("actionButtonTextId").toString(), "ORVANE_WATCHWINDOW_SIGNIN_BUTTON");
            return;
        }
        ASSERT_TRUE(take(edge("REGISTRATION", Sender::Own, SIGNAL(RegistrationComplete()), "GETDEVPREFS")));
        ASSERT_TRUE(walkOn("GETDEVPREFS", "GETKIVALOSETTINGS"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return label() != "GETKIVALOSETTINGS"; }, 2 * TestSupport::waitBound()));
        ASSERT_EQ(label(), accountPage);
    };
    const QStringList registrationSays { "Registration failed",
        "Your device could not be registered: the service met a problem of its own.",
        "Click Sign in to register it again in your browser, or unplug it and connect it again later." };
    const Road roads[] = {
        { "the profile request answered 500",
            [&] {
                start({ C::GetKivaloSettings });
                configure();
                ASSERT_TRUE(openWindow());
                session->putFile(kSettings, settingsFile());
                service.answer("/prefs", 500, "broken");
                visitFailing();
                EXPECT_EQ(service.requestCount("/sync"), 0);
            },
            says, neverSays + QStringList { tried } },
        { "the profile request answered 500, Sign in, registered",
            [&] {
                visitFailing();
                signIn(true);
            },
            says + QStringList { tried }, neverSays },
        { "the profile request answered 500, Sign in, the registration failing",
            [&] {
                visitFailing();
                signIn(false);
            },
            registrationSays, neverSays + QStringList { tried } },
        { "the profile request answered 500, Sign in, the registration failing twice",
            [&] {
                visitFailing();
                signIn(false);
                signIn(false);
            },
            registrationSays + QStringList { tried }, neverSays },
        { "a REST watch's settings sync answered 500",
            [&] {
                window.reset();
                start({ C::GetKivaloSettings });
                configure(2017);
                handler->onGotDeviceInfo();
                ASSERT_TRUE(openWindow());
                session->answerRestWith(SettingsHandler::settingsUrl(), restSettings());
                service.answer("/sync", 500, "broken");
                visitFailing();
                EXPECT_EQ(service.requestCount("/sync"), 1);
            },
            says, neverSays + QStringList { tried } },
        { "a REST watch's settings sync answered 500, Sign in, registered",
            [&] {
                signIn(true);
                EXPECT_EQ(service.requestCount("/sync"), 2);
            },
            says + QStringList { tried }, neverSays },
    };
    walk(roads, [&] { return shown(); });
}

// The profile request never answered: while it runs the page says the program asks the service
// for the account's settings (nothing is copied then), and one request's own time later the
// account page says the service did not answer in time; the request is not sent again meanwhile.
TEST_F(WatchRoadsTest, aProfileRequestNeverAnsweredSaysWhatItWaitsForAndEndsWithinItsTime)
{
    const int timeoutSecs = 2;
    GetUserRequestKivalo::SetTimeoutSecs(timeoutSecs);
    GetUserRequestKivalo::SetRetryAttempts(3);
    start({ C::GetKivaloSettings });
    configure();
    ASSERT_TRUE(openWindow());
    session->putFile(kSettings, settingsFile());
    service.script("/prefs", { TestSupport::HttpServer::Step::hang() });

    ASSERT_TRUE(walkTo("GETKIVALOSETTINGS"));
    ASSERT_TRUE(service.waitForRequests("/prefs", 1, TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    const QString waiting = shown();
    EXPECT_EQ(waiting.toStdString(), "Reading account settings | Asking Marlek Sports for your account's settings. "
                                     "Please keep your device connected.");
    EXPECT_FALSE(waiting.contains("Copying")) << waiting.toStdString();

    QElapsedTimer waited;
    waited.start();
    const QString accountPage = errorPageOf("GETKIVALOSETTINGS", HandlerErrors::E_GET_KIVALO_USER);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label() == accountPage; }, timeoutSecs * 1000 + TestSupport::waitBound()))
        << label().toStdString();
    EXPECT_LE(waited.elapsed(), timeoutSecs * 1000 + TestSupport::waitBound());
    TestSupport::deliverPostedEvents();
    const QString failed = shown();
    for (const char *says : { "Account settings not read", "the service did not answer in time." })
        EXPECT_TRUE(failed.contains(says)) << says << " in " << failed.toStdString();
    for (const char *neverSays : { "Reading account settings", "Copying", "met a problem of its own" })
        EXPECT_FALSE(failed.contains(neverSays)) << neverSays << " in " << failed.toStdString();
    EXPECT_EQ(service.requestCount("/prefs"), 1);
    service.releaseHolds();
}

// A software update whose files the service refused, with the real update and check: the page
// says the software was not downloaded and why, its button says what it does, and a page met
// again says when it tried. A busy service's time is promised once and kept: Got it goes on, the
// syncs before that time neither ask for the software nor offer it, and the resting page says
// when it comes; after that time it is offered again. Too many requests with a time are a busy
// service's too.
TEST_F(WatchRoadsTest, aSoftwareDownloadTheServiceRefusedSaysSoAndWhatComesOfIt)
{
    using E = HandlerErrors;
    const TestSupport::ScopedTimeZone zone("UTC0");
    const qint64 tenTwentyNine = QDateTime(QDate(2025, 12, 16), QTime(10, 29), Qt::UTC).toSecsSinceEpoch();
    Util::Time::setTestTimeNow(Util::Time(tenTwentyNine, 0));
    start({ C::FirmwareCheck, C::FirmwareUpdate });
    configure();
    handler->onGotDeviceInfo();
    ASSERT_TRUE(openWindow());
    session->putFile(kSettings, settingsFile());
    const QString downloadPage = errorPageOf("FIRMWAREUPDATING (normal)", E::E_NETWORK_ERROR);
    const QString files = QStringLiteral("/downloads/0x000000f0");

    // The resting sentence of a software download the service was busy with until `until`.
    const auto restingBusy = [](const char *until) {
        return QStringLiteral("Your device's software was not updated because Marlek Sports is busy until %1; the "
                              "update is offered when you plug your device in again after that.")
            .arg(QLatin1String(until));
    };
    // Skip on the offer, and the sync on to the golf check.
    const auto skipOffer = [&] {
        return take(edge("FIRMWAREAVAILABLE", Sender::Handler, SIGNAL(skipFirmwareUpdate()), "FIXUPWATCH"))
            && walkOn("FIXUPWATCH", "ISGOLF");
    };
    // A sync, then Settings' Update, whose download fails. Skipped: the sync's check offered
    // the update and Skip passed it by, so Settings offers it.
    const auto updateFromSettings = [&](const TestSupport::Reply &filesAnswer, bool skipped = false) {
        if (skipped) {
            service.answer("/firmware", TestSupport::Reply(200, firmwareDescription(3)));
            ASSERT_TRUE(walkTo("CHECKINGORVANE"));
            ASSERT_TRUE(emitSignal(state("CHECKINGORVANE"), SIGNAL(orvaneCompatible())));
            ASSERT_TRUE(reach("FIRMWAREAVAILABLE"));
            ASSERT_TRUE(skipOffer());
        } else {
            // The check the walk passes never answers, so the walk's own edge leads on.
            service.script("/firmware", { TestSupport::HttpServer::Step::hang() });
            ASSERT_TRUE(walkTo("ISGOLF"));
        }
        ASSERT_TRUE(restFromGolfCheck());
        if (skipped) {
            ASSERT_EQ(settingsOfferUpdate(), QStringList({ "marker", "view model", "Update button" }));
        }
        service.answer("/firmware", TestSupport::Reply(200, firmwareDescription(3)));
        service.answer(files, filesAnswer);
        ASSERT_TRUE(sendSettings(SIGNAL(firmwareUpdate())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return label() == downloadPage; }, 2 * TestSupport::waitBound()))
            << label().toStdString();
    };
    // The page's way on: the sync runs again; its check, when it runs, offers the update.
    const auto goOn = [&] {
        ASSERT_TRUE(send(SIGNAL(continueFromError())));
        ASSERT_TRUE(reach("GETDEVCONFIG"));
        ASSERT_TRUE(walkOn("GETDEVCONFIG", "CHECKINGORVANE"));
        entered.clear();
        ASSERT_TRUE(emitSignal(state("CHECKINGORVANE"), SIGNAL(orvaneCompatible())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return label() != "CHECKINGORVANE" && label() != "CHECKINGFIRMWARE (normal check)"; },
            TestSupport::waitBound()));
    };
    const auto busyFiles = [] { return TestSupport::Reply(503, "busy").header("Retry-After", "600"); };
    const auto button = [&] { return page->property("actionButtonTextId").toString(); };
    int checks = 0;
    // Got it on a busy page: the sync goes on to the resting page without asking for the software
    // before `until`, offering it, or Settings offering its Update.
    const auto gotItWithoutTheOffer = [&](const char *until) {
        checks = service.requestCount("/firmware");
        goOn();
        EXPECT_EQ(label(), "FIXUPWATCH");
        EXPECT_EQ(service.requestCount("/firmware"), checks) << "asked before " << until;
        ASSERT_TRUE(walkOn("FIXUPWATCH", "ISGOLF"));
        ASSERT_TRUE(restFromGolfCheck());
        EXPECT_FALSE(entered.contains("FIRMWAREAVAILABLE"));
        EXPECT_EQ(settingsOfferUpdate(), QStringList());
    };
    // Plugged in again `minutes` after 10:29, inside the busy time: the sync asks nothing of the
    // software service and rests.
    const auto pluggedInWithoutTheOffer = [&](int minutes) {
        Util::Time::setTestTimeNow(Util::Time(tenTwentyNine + minutes * 60, 0));
        ASSERT_TRUE(walkTo("CHECKINGORVANE"));
        entered.clear();
        ASSERT_TRUE(emitSignal(state("CHECKINGORVANE"), SIGNAL(orvaneCompatible())));
        ASSERT_TRUE(reach("FIXUPWATCH"));
        EXPECT_EQ(service.requestCount("/firmware"), checks);
        ASSERT_TRUE(walkOn("FIXUPWATCH", "ISGOLF"));
        ASSERT_TRUE(restFromGolfCheck());
    };

    const Road roads[] = {
        { "every file answered 500",
            [&] {
                updateFromSettings(TestSupport::Reply(500, "broken"));
                EXPECT_EQ(button(), "ORVANE_WATCHWINDOW_TRYAGAIN_BUTTON");
            },
            { "Software not downloaded",
                "Your device's software could not be downloaded: the service met a problem of its own. "
                "Click Try again to be offered the update again." },
            { "cannot be reached", "Network problem", "Tried again" } },
        { "500, Try again offers the update, Update now meets the page again",
            [&] {
                goOn();
                ASSERT_EQ(label(), "FIRMWAREAVAILABLE");
                ASSERT_TRUE(take(edge("FIRMWAREAVAILABLE", Sender::Handler, SIGNAL(performFirmwareUpdate()),
                    "FIRMWAREUPDATING (normal)")));
                ASSERT_TRUE(reach(downloadPage));
            },
            { "Software not downloaded", "the service met a problem of its own.", "Tried again at " },
            { "cannot be reached" } },
        { "every file answered 503 without a time",
            [&] {
                updateFromSettings(TestSupport::Reply(503, "busy"));
                EXPECT_EQ(button(), "ORVANE_WATCHWINDOW_TRYAGAIN_BUTTON");
            },
            { "Software not downloaded",
                "Your device's software could not be downloaded: the service is not available right now. Click Try "
                "again in a few minutes." },
            { "Try again later", "cannot be reached", "Tried again" } },
        // Only the files are busy: the check would offer the update at once.
        { "offered, Skip, then every file answered 503 until 10:39",
            [&] {
                updateFromSettings(busyFiles(), true);
                EXPECT_EQ(button(), "ORVANE_WATCHWINDOW_GOTIT_BUTTON");
            },
            { "Software not downloaded",
                "Your device's software could not be downloaded: the service is busy until 10:39. Click Got it to go "
                "on; the update is offered when you plug your device in again after that." },
            { "Try again", "cannot be reached" } },
        { "busy until 10:39, Got it: the sync goes on without the offer, and Settings without its Update",
            [&] {
                gotItWithoutTheOffer("10:39");
                EXPECT_TRUE(entered.contains("CHECKINGFIRMWARE (normal check)"));
            },
            { "Charging", restingBusy("10:39") }, { "All done", "next sync", "not synced" } },
        { "plugged in again at 10:35: no offer, and the resting page still tells the busy time",
            [&] { pluggedInWithoutTheOffer(6); }, { "Charging", restingBusy("10:39") },
            { "Software update available", "All done", "next sync" } },
        { "plugged in again at 10:40: offered",
            [&] {
                Util::Time::setTestTimeNow(Util::Time(tenTwentyNine + 11 * 60, 0));
                ASSERT_TRUE(walkTo("CHECKINGORVANE"));
                ASSERT_TRUE(emitSignal(state("CHECKINGORVANE"), SIGNAL(orvaneCompatible())));
                ASSERT_TRUE(reach("FIRMWAREAVAILABLE"));
                EXPECT_GT(service.requestCount("/firmware"), checks);
            },
            { "Software update available" }, {} },
        { "10:40, Skip: Settings offers the update again",
            [&] {
                ASSERT_TRUE(skipOffer());
                ASSERT_TRUE(restFromGolfCheck());
                EXPECT_EQ(settingsOfferUpdate(), QStringList({ "marker", "view model", "Update button" }));
            },
            { "Charging", "All done" }, { "not updated" } },
        // The firmware service busy as a whole, its description too: the same page, and no
        // check of the sync that follows meets it.
        { "offered, Skip, the description and every file answered 503 until 10:50, Got it",
            [&] {
                updateFromSettings(busyFiles(), true);
                EXPECT_EQ(page->property("subMessage").toString().contains("busy until 10:50"), true)
                    << shown().toStdString();
                service.answer("/firmware", busyFiles());
                checks = service.requestCount("/firmware");
                goOn();
                EXPECT_EQ(label(), "FIXUPWATCH");
                EXPECT_EQ(service.requestCount("/firmware"), checks);
                ASSERT_TRUE(walkOn("FIXUPWATCH", "ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
                EXPECT_FALSE(entered.contains(errorPageOf("CHECKINGFIRMWARE (normal check)", E::E_FIRMWARE_CHECK_FAILED)));
                EXPECT_EQ(settingsOfferUpdate(), QStringList());
            },
            { "Charging",
                "Your device's software was not updated because Marlek Sports is busy until 10:50; the update is "
                "offered when you plug your device in again after that." },
            { "All done", "next sync", "could not be checked" } },
        // Too many requests for the files, with a time: told and kept as a 503's.
        { "offered, Skip, then every file answered 429 until 11:05",
            [&] {
                Util::Time::setTestTimeNow(Util::Time(tenTwentyNine + 26 * 60, 0));
                updateFromSettings(TestSupport::Reply(429, "slow down").header("Retry-After", "600"), true);
                EXPECT_EQ(button(), "ORVANE_WATCHWINDOW_GOTIT_BUTTON");
            },
            { "Software not downloaded",
                "Your device's software could not be downloaded: the service is busy until 11:05. Click Got it to go "
                "on; the update is offered when you plug your device in again after that." },
            { "Try again", "cannot be reached", "429", "Too Many Requests" } },
        { "busy until 11:05, Got it: the sync goes on without the offer",
            [&] { gotItWithoutTheOffer("11:05"); }, { "Charging", restingBusy("11:05") },
            { "All done", "next sync", "not synced" } },
        { "plugged in again at 11:00: no offer, and the resting page still tells the busy time",
            [&] { pluggedInWithoutTheOffer(31); }, { "Charging", restingBusy("11:05") },
            { "Software update available", "All done", "next sync" } },
    };
    walk(roads, [&] { return shown(); });
    Util::Time::clearTestTime();
}

// The software loaded again after a reset, its check answered busy with a time, with the real
// update and check: the page says what its Got it does and when the software is checked, as the
// resting page does; no sync before that time checks for it, and one after it does.
TEST_F(WatchRoadsTest, aResetWhoseSoftwareCheckTheServiceIsBusyWithSaysWhenItIsChecked)
{
    const TestSupport::ScopedTimeZone zone("UTC0");
    const qint64 tenTwentyNine = QDateTime(QDate(2025, 12, 16), QTime(10, 29), Qt::UTC).toSecsSinceEpoch();
    Util::Time::setTestTimeNow(Util::Time(tenTwentyNine, 0));
    start({ C::FirmwareCheck, C::FirmwareUpdate });
    configure();
    handler->onGotDeviceInfo();
    ASSERT_TRUE(openWindow());
    session->putFile(kSettings, settingsFile());
    const QString checkPage = errorPageOf("FIRMWAREUPDATINGONRESET", HandlerErrors::E_FIRMWARE_CHECK_FAILED);
    int checks = 0;
    // Plugged in again at `minutes` past 10:29, on to the sync's check.
    const auto checkAt = [&](int minutes) {
        Util::Time::setTestTimeNow(Util::Time(tenTwentyNine + minutes * 60, 0));
        ASSERT_TRUE(walkTo("CHECKINGORVANE"));
        entered.clear();
        ASSERT_TRUE(emitSignal(state("CHECKINGORVANE"), SIGNAL(orvaneCompatible())));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return label() != "CHECKINGORVANE" && label() != "CHECKINGFIRMWARE (normal check)"; },
            TestSupport::waitBound()));
    };

    const Road roads[] = {
        { "the check answered 503 until 10:39",
            [&] {
                service.answer("/firmware", TestSupport::Reply(503, "busy").header("Retry-After", "600"));
                ASSERT_TRUE(walkTo("FIRMWAREUPDATINGONRESET"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return label() == checkPage; }, 2 * TestSupport::waitBound()))
                    << label().toStdString();
                EXPECT_EQ(page->property("actionButtonTextId").toString(), "ORVANE_WATCHWINDOW_GOTIT_BUTTON");
            },
            { "Update check failed",
                "Your device was reset, but its software could not be loaded: the service is busy until 10:39. Click "
                "Got it to go on; it is checked when you plug your device in again after that." },
            { "next sync" } },
        { "busy until 10:39, Got it",
            [&] {
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("CHARGING"));
            },
            { "Charging",
                "Your device was reset, but its software could not be loaded again because Marlek Sports is busy "
                "until 10:39; it is checked when you plug your device in again after that." },
            { "All done", "next sync" } },
        { "plugged in again at 10:35: not checked",
            [&] {
                service.answer("/firmware", TestSupport::Reply(200, firmwareDescription(3)));
                checks = service.requestCount("/firmware");
                checkAt(6);
                EXPECT_EQ(label(), "FIXUPWATCH");
                EXPECT_EQ(service.requestCount("/firmware"), checks) << "asked before 10:39";
            },
            {}, { "Software update available" } },
        { "plugged in again at 10:40: checked, offered",
            [&] {
                checkAt(11);
                EXPECT_EQ(label(), "FIRMWAREAVAILABLE");
                EXPECT_GT(service.requestCount("/firmware"), checks);
            },
            { "Software update available" }, {} },
    };
    walk(roads, [&] { return shown(); });
    Util::Time::clearTestTime();
}

// A configuration address the watch keeps (a custom configuration) whose server refuses the
// connection: the page says why it could not be read and what Reset does, without the address.
TEST_F(WatchRoadsTest, aKeptConfigurationAddressThatFailsSaysWhyAndWhatResetDoes)
{
    start({ C::GetDeviceConfig });
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1/custom/config.json").arg(closed.serverPort());
    closed.close();
    watchData->seedFitnessDeviceInfo(device());
    watchData->seedPreferences(preferences(QStringLiteral("Runner"), address));
    ASSERT_TRUE(openWindow());
    const QString configPage = errorPageOf("GETDEVCONFIG", HandlerErrors::E_CONFIG_PROBLEM);
    const Road roads[] = {
        { "the kept address refuses the connection",
            [&] {
                ASSERT_TRUE(walkTo("GETDEVCONFIG"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return label() == configPage; }, 2 * TestSupport::waitBound()))
                    << label().toStdString();
                EXPECT_EQ(page->property("actionButtonTextId").toString(), "ORVANE_WATCHWINDOW_RESET_BUTTON");
            },
            { "Configuration problem",
                "The configuration could not be read from the address your device keeps: the service refused the "
                "connection. Click Reset to return your device to factory defaults: its activities are kept, it uses "
                "the standard address again, and you are asked to sign in to register it again." },
            { "Details", "127.0.0.1", "the server" } },
    };
    walk(roads, [&] { return shown() + " | " + page->property("subMessage").toString(); });
}

// The check for new software on an ordinary visit, answered busy with a time, 500 or 404, with
// the real check: its page says what Got it does and when the software is checked again, and
// the resting page after it names the software not checked, as it does the other things a
// visit left undone, and no longer the time once it is past. No sync before a busy time
// checks; the next one after it does.
TEST_F(WatchRoadsTest, anUpdateCheckThatFailedSaysWhenItComesAgainAndTheRestingPageNamesIt)
{
    using E = HandlerErrors;
    const TestSupport::ScopedTimeZone zone("UTC0");
    const qint64 tenTwentyNine = plugInAtTenTwentyNine({ C::FirmwareCheck });
    ASSERT_TRUE(window);
    const QString checkPage = errorPageOf("CHECKINGFIRMWARE (normal check)", E::E_FIRMWARE_CHECK_FAILED);
    int checks = 0;
    // Plugged in again `minutes` past 10:29, on to the sync's check and past it.
    const auto checkAt = [&](int minutes) {
        Util::Time::setTestTimeNow(Util::Time(tenTwentyNine + minutes * 60, 0));
        checks = service.requestCount("/firmware");
        ASSERT_TRUE(walkTo("CHECKINGORVANE"));
        entered.clear();
        ASSERT_TRUE(emitSignal(state("CHECKINGORVANE"), SIGNAL(orvaneCompatible())));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return label() != "CHECKINGORVANE" && label() != "CHECKINGFIRMWARE (normal check)"; },
            2 * TestSupport::waitBound()))
            << label().toStdString();
    };
    const auto failedAt = [&](int minutes, const TestSupport::Reply &answer) {
        service.answer("/firmware", answer);
        checkAt(minutes);
        ASSERT_EQ(label(), checkPage);
        EXPECT_GT(service.requestCount("/firmware"), checks);
        EXPECT_EQ(page->property("actionButtonTextId").toString(), "ORVANE_WATCHWINDOW_GOTIT_BUTTON");
    };
    // Got it, or a check that passed: the sync goes on to the resting page.
    const auto rest = [&] {
        if (label() == checkPage) {
            ASSERT_TRUE(send(SIGNAL(continueFromError())));
        }
        ASSERT_TRUE(reach("FIXUPWATCH"));
        ASSERT_TRUE(walkOn("FIXUPWATCH", "ISGOLF"));
        ASSERT_TRUE(restFromGolfCheck());
    };
    const QString restingBusy = QStringLiteral("New software for your device could not be checked for because Marlek "
                                               "Sports is busy until 10:39; it is checked when you plug your device in "
                                               "again after that.");
    const QString resting = QStringLiteral(
        "New software for your device could not be checked for; it is checked when you plug your device in again.");

    const Road roads[] = {
        { "the check answered 503 until 10:39",
            [&] { failedAt(0, TestSupport::Reply(503, "busy").header("Retry-After", "600")); },
            { "Update check failed",
                "New software could not be checked for: the service is busy until 10:39. Click Got it to go on; it is "
                "checked when you plug your device in again after that." },
            { "Try again", "reset", "next sync" } },
        { "busy until 10:39, Got it", [&] { rest(); },
            { "Charging", restingBusy, "You can unplug your device or leave it to charge." },
            { "All done", "software was not updated", "update is offered" } },
        { "plugged in again at 10:35: not checked, and the resting page still says when it is",
            [&] {
                service.answer("/firmware", TestSupport::Reply(200, firmwareDescription(3)));
                checkAt(6);
                EXPECT_EQ(label(), "FIXUPWATCH");
                EXPECT_EQ(service.requestCount("/firmware"), checks) << "asked before 10:39";
                rest();
            },
            { "Charging", restingBusy }, { "All done", "software was not updated", "update is offered" } },
        // Told at once, not at the next plug-in: the time named is past.
        { "10:39 passes while it rests: the resting page no longer names the time",
            [&] {
                Util::Time::setTestTimeNow(Util::Time(tenTwentyNine + 10 * 60 + 20, 0));
                ASSERT_TRUE(busyEnd->isActive());
                EXPECT_EQ(busyEnd->interval(), 600 * 1000);
                busyEnd->fire();
                TestSupport::deliverPostedEvents();
            },
            { "Charging", resting }, { "All done", "busy", "after that" } },
        { "plugged in again at 10:40: checked, answered 500",
            [&] { failedAt(11, TestSupport::Reply(500, "broken")); },
            { "Update check failed",
                "New software could not be checked for: the service met a problem of its own. Click Got it to go on; "
                "it is checked when you plug your device in again." },
            { "Try again", "after that", "busy" } },
        { "answered 500, Got it", [&] { rest(); }, { "Charging", resting }, { "All done", "busy", "after that" } },
        { "plugged in again: checked, answered 404",
            [&] { failedAt(12, TestSupport::Reply(404, "no such firmware")); },
            { "Update check failed",
                "New software could not be checked for: the service did not find what was requested. Click Got it to "
                "go on; it is checked when you plug your device in again." },
            { "Try again", "Not Found", "404" } },
        { "answered 404, Got it", [&] { rest(); }, { "Charging", resting }, { "All done", "busy" } },
        { "plugged in again: checked, up to date",
            [&] {
                service.answer("/firmware", TestSupport::Reply(200, firmwareDescription(0)));
                checkAt(13);
                EXPECT_EQ(label(), "FIXUPWATCH");
                rest();
            },
            { "Charging", "All done" }, { "could not be checked" } },
    };
    walk(roads, [&] { return shown(); });
    Util::Time::clearTestTime();
}

// Settings' Update whose files the service answered busy until a time, with the real update and
// check: once that time has passed while the watch rests, Settings offers the update again, with
// the mark on its button, without a plug-in, and the resting page says so instead of the time
// still to come. A timer the test fires stands in for the wait.
TEST_F(WatchRoadsTest, settingsOffersTheUpdateAgainOnceTheServiceIsNoLongerBusy)
{
    const TestSupport::ScopedTimeZone zone("UTC0");
    const qint64 tenTwentyNine = plugInAtTenTwentyNine({ C::FirmwareCheck, C::FirmwareUpdate });
    ASSERT_TRUE(window);
    const QString downloadPage = errorPageOf("FIRMWAREUPDATING (normal)", HandlerErrors::E_NETWORK_ERROR);
    const QString files = QStringLiteral("/downloads/0x000000f0");
    const QStringList offered { "marker", "view model", "Update button" };
    const QString restingBusy = QStringLiteral("Your device's software was not updated because Marlek Sports is busy "
                                               "until 10:31; the update is offered when you plug your device in again "
                                               "after that.");
    // At `secs` past 10:29, the wait's end as the timer brings it.
    const auto timerAt = [&](int secs) {
        Util::Time::setTestTimeNow(Util::Time(tenTwentyNine + secs, 0));
        ASSERT_TRUE(busyEnd->isActive());
        busyEnd->fire();
        TestSupport::deliverPostedEvents();
    };
    int asked = 0;

    const Road roads[] = {
        { "offered, Skip, Settings' Update, every file answered 503 for 90 s, Got it",
            [&] {
                service.answer("/firmware", TestSupport::Reply(200, firmwareDescription(3)));
                ASSERT_TRUE(walkTo("CHECKINGORVANE"));
                ASSERT_TRUE(emitSignal(state("CHECKINGORVANE"), SIGNAL(orvaneCompatible())));
                ASSERT_TRUE(reach("FIRMWAREAVAILABLE"));
                ASSERT_TRUE(take(edge("FIRMWAREAVAILABLE", Sender::Handler, SIGNAL(skipFirmwareUpdate()), "FIXUPWATCH")));
                ASSERT_TRUE(walkOn("FIXUPWATCH", "ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
                ASSERT_EQ(settingsOfferUpdate(), offered);
                // Until 10:30:30, which the pages name as 10:31.
                service.answer(files, TestSupport::Reply(503, "busy").header("Retry-After", "90"));
                ASSERT_TRUE(sendSettings(SIGNAL(firmwareUpdate())));
                ASSERT_TRUE(QTest::qWaitFor([&] { return label() == downloadPage; }, 2 * TestSupport::waitBound()))
                    << label().toStdString();
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("GETDEVCONFIG"));
                ASSERT_TRUE(walkOn("GETDEVCONFIG", "CHECKINGORVANE"));
                ASSERT_TRUE(emitSignal(state("CHECKINGORVANE"), SIGNAL(orvaneCompatible())));
                ASSERT_TRUE(reach("FIXUPWATCH"));
                ASSERT_TRUE(walkOn("FIXUPWATCH", "ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
                EXPECT_EQ(settingsOfferUpdate(), QStringList());
                // The wait ends at the time the pages name, without asking the service meanwhile.
                EXPECT_TRUE(busyEnd->isActive());
                EXPECT_EQ(busyEnd->interval(), 120 * 1000);
            },
            { "Charging", restingBusy }, { "All done", "Update in Settings" } },
        // A wait that ends early (a coarse timer) offers nothing yet and waits on for the rest.
        { "the wait ends at 10:30, before the time", [&] {
                timerAt(60);
                EXPECT_EQ(settingsOfferUpdate(), QStringList());
                EXPECT_TRUE(busyEnd->isActive());
                EXPECT_EQ(busyEnd->interval(), 60 * 1000);
            },
            { "Charging", restingBusy }, { "All done", "Update in Settings" } },
        { "at 10:30:50, after the service's time but before the one named: nothing yet", [&] {
                timerAt(110);
                EXPECT_EQ(settingsOfferUpdate(), QStringList());
                EXPECT_TRUE(busyEnd->isActive());
                EXPECT_EQ(busyEnd->interval(), 10 * 1000);
            },
            { "Charging", restingBusy }, { "was busy" } },
        { "22 s after the time: Settings offers the update again, and the resting page says so",
            [&] {
                timerAt(142);
                EXPECT_EQ(settingsOfferUpdate(), offered);
                EXPECT_FALSE(busyEnd->isActive());
            },
            { "Charging",
                "Your device's software was not updated because Marlek Sports was busy until 10:31; Update in Settings "
                "updates it now." },
            { "All done", "is busy until", "plug your device in again after that" } },
        { "2 min 10 s after the time: still offered", [&] {
                Util::Time::setTestTimeNow(Util::Time(tenTwentyNine + 250, 0));
                EXPECT_EQ(settingsOfferUpdate(), offered);
            },
            { "Update in Settings updates it now." }, { "is busy until" } },
        // The offer is the update's: Update asks for its files again.
        { "Settings' Update, every file answered 500", [&] {
                asked = service.requestCount(files);
                service.answer(files, TestSupport::Reply(500, "broken"));
                ASSERT_TRUE(sendSettings(SIGNAL(firmwareUpdate())));
                ASSERT_TRUE(QTest::qWaitFor([&] { return label() == downloadPage; }, 2 * TestSupport::waitBound()))
                    << label().toStdString();
                EXPECT_GT(service.requestCount(files), asked);
            },
            { "Software not downloaded", "the service met a problem of its own." }, { "busy" } },
    };
    walk(roads, [&] { return shown(); });
    Util::Time::clearTestTime();
}

// A manual proxy whose user name and password an older version kept in prefs.ini, the password
// in the clear, refuses them (407) on the configuration's request: the page names the step in
// Settings, Settings shows the user name and the password (masked) and lets the password be
// changed, and Try again then goes through the proxy. Neither is ever logged.
TEST_F(WatchRoadsTest, aProxyThatRefusesItsUserNameAndPasswordNamesAStepThatSettingsOffers)
{
    auto owned = std::make_unique<MemorySecrets>();
    MemorySecrets *secrets = owned.get();
    ProxySecretStore::install(std::move(owned));
    TestSupport::TestProxy proxy;
    proxy.requireCredentials("kepler", "R1ghtPw");
    server.answer("/", TestSupport::Reply(200, "home"));
    writePrefs("[App]\nPreferencesTokenKey=R4T8M2W6Q1Z5\nPalloURL=" + server.url("/config.json").toEncoded()
        + "\n[Environment]\nProxyTestUrl=" + server.url("/").toEncoded() + "\n[Proxy]\nMethod=Manual\n"
        + "Hostname=127.0.0.1\nPort=" + QByteArray::number(proxy.port()) + "\nUsername=kepler\nPassword=Wr0ngPw\n");
    start({ C::GetDeviceConfig });
    watchData->seedFitnessDeviceInfo(device());
    watchData->seedPreferences(preferences(QStringLiteral("Runner"), server.url("/config.json").toString()));
    ASSERT_TRUE(openWindow());
    const QString networkPage = errorPageOf("GETDEVCONFIG", HandlerErrors::E_NETWORK_ERROR);
    const auto field = [&](const char *name) { return QmlTest::find(window->window(), name); };
    const QString step = QStringLiteral("the proxy did not accept the user name and password. Check the proxy "
                                        "settings in Settings, then click Try again.");
    int configAsked = 0;

    const Road roads[] = {
        { "the proxy refuses the kept user name and password",
            [&] {
                ASSERT_TRUE(walkTo("GETDEVCONFIG"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return label() == networkPage; }, 2 * TestSupport::waitBound()))
                    << label().toStdString();
            },
            { "Network problem", step }, { "407", "127.0.0.1", "kepler", "Wr0ngPw" } },
        { "Settings shows both, the password masked; the right one typed, verified and kept",
            [&] {
                ASSERT_TRUE(openSettings());
                QObject *user = field("proxyUserField");
                QObject *password = field("proxyPasswordField");
                ASSERT_TRUE(user && password) << "Settings has no user name or password of the proxy";
                EXPECT_EQ(user->property("text").toString(), "kepler");
                EXPECT_TRUE(user->property("enabled").toBool());
                EXPECT_EQ(password->property("text").toString(), "Wr0ngPw");
                const QString masked = password->property("displayText").toString();
                EXPECT_EQ(masked.size(), 7);
                EXPECT_FALSE(masked.contains("Wr0ng")) << masked.toStdString();
                password->setProperty("text", QStringLiteral("R1ghtPw"));
                const QSharedPointer<SettingsViewModel> settings
                    = handler->getWatchStatus().toStrongRef()->getSettingsViewModel();
                EXPECT_EQ(settings->proxyValidity(), SettingsViewModel::ShouldCheck);
                QMetaObject::invokeMethod(field("verifyProxyButton"), "clicked");
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return settings->proxyValidity() == SettingsViewModel::Succeeded; }, TestSupport::waitBound()))
                    << settings->proxyFailureId().toStdString();
                QMetaObject::invokeMethod(field("backButton"), "clicked");
                ASSERT_TRUE(QTest::qWaitFor([&] { return !field("settingsPage"); }, TestSupport::waitBound()));
                EXPECT_EQ(secrets->stored, "R1ghtPw");
                QString kept;
                SystemConfig::getKeyValue("Proxy", "Password", kept);
                EXPECT_EQ(kept, QString());
                configAsked = server.requestCount("/config.json");
            },
            { "Network problem", step }, { "kepler", "Wr0ngPw", "R1ghtPw" } },
        { "Try again goes through the proxy", [&] {
                ASSERT_TRUE(take(edge(networkPage, Sender::Handler, SIGNAL(continueFromError()), "GETDEVCONFIG")));
                ASSERT_TRUE(reach("CHECKREGISTRATION")) << label().toStdString();
                EXPECT_GT(server.requestCount("/config.json"), configAsked);
            },
            {}, { "Network problem", "proxy" } },
    };
    walk(roads, [&] { return shown(); });
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("Wr0ngPw") || line.contains("R1ghtPw")) << line.toStdString();
    ProxySecretStore::install(std::make_unique<MemorySecrets>());
}
