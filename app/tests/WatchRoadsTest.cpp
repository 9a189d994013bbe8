// Whole roads of a watch's visit as its window shows them: the real handler with the real states
// of each road's work, the account and the activity service on a local HTTPS server, and the
// window on the handler's own status. Each road ends on a page that must tell what happened.

#include "BuildPaths.h"
#include "EnglishLocales.h"
#include "ExportHelper.h"
#include "GetUserRequestKivalo.h"
#include "INetworkRequest.h"
#include "QNetworkReplyWrapper.h"
#include "UploadFilesRequest.h"
#include "Locales.h"
#include "QmlTestSupport.h"
#include "ReadOnlyFolder.h"
#include "TestCertificates.h"
#include "WatchHandlerTest.h"
#include "WatchStatus.h"
#include "WatchWindow.h"

#include <QDir>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTranslator>
#include <functional>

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

// The error page the table enters from `source` for pages of `type`.
QString errorPageOf(const char *source, HandlerErrors::Type type)
{
    for (const WatchStateTable::ErrorRow &row : WatchStateTable::errorRows()) {
        if (row.source == QLatin1String(source) && row.type == type)
            return WatchStateTable::errorLabel(row);
    }
    return QString();
}

// A page text as it reads.
QString plain(QString text)
{
    text.replace(QRegularExpression(QStringLiteral("<br\\s*/?>")), QStringLiteral(" "));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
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

    // The registered watch "Runner", configured from the service: its account, its uploads.
    void configure()
    {
        watchData->seedFitnessDeviceInfo(device());
        Preferences prefs = preferences("Runner", service.url("/config.json").toString());
        prefs.SaveKivaloTokens(QStringLiteral("Tok7Watch"), QStringLiteral("Sec7Watch"));
        watchData->seedPreferences(prefs);
        const QByteArray document = "{\"service:user_prefs\": \"" + service.url("/prefs").toEncoded()
            + "\", \"service:activity_upload\": \"" + service.url("/upload").toEncoded() + "\"}";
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
    // The title and text of the page the window shows now.
    QString shown() const
    {
        return plain(page->property("message").toString()) + " | " + plain(page->property("subMessage").toString());
    }

    bool reach(const QString &target)
    {
        return QTest::qWaitFor([&] { return label() == target; }, TestSupport::waitBound());
    }
    // From the golf check to the resting page, the states between passing on.
    bool restFromGolfCheck()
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
        for (const auto &step : road) {
            if (!take(edge(step.from, Sender::Own, step.signal, step.to)))
                return false;
        }
        return true;
    }

    TestSupport::ScopedTestCaTrust trust;
    TestSupport::HttpServer service { TestSupport::TestCertificates::instance().leaf() };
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

    struct Road
    {
        const char *name;
        std::function<void()> drive;
        QStringList says;
        QStringList neverSays;
    };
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
            { "Charging", "could not be kept on this computer", "stay on your", "Marlek Sports",
                "cannot be written" },
            { "All done" } },
        // The service fails every upload.
        { "upload fails",
            [&] {
                service.answer("/upload", 500, "broken");
                session->putFile("0x00910001", "a workout");
                ASSERT_TRUE(walkTo("UPLOADWORKOUTS (first pass)"));
                ASSERT_TRUE(reach(uploadPage));
            },
            { "Upload failed", "could not be sent" }, { "Tried again" } },
        { "upload fails, try again fails again",
            [&] {
                ASSERT_TRUE(send(SIGNAL(retryUploads())));
                ASSERT_TRUE(reach(retryPage));
                EXPECT_EQ(status->getState(), WatchStatus::ERROR_STATE);
            },
            { "Upload failed", "could not be sent", "Tried again at " }, {} },
        { "upload fails, got it",
            [&] {
                ASSERT_TRUE(send(SIGNAL(continueFromError())));
                ASSERT_TRUE(reach("ISGOLF"));
                ASSERT_TRUE(restFromGolfCheck());
                EXPECT_EQ(store->getKeysOf(QString::fromLatin1(kMuid)).size(), 1);
            },
            { "Charging", "not been sent", "wait" }, { "All done", "Tried again" } },
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        road.drive();
        TestSupport::deliverPostedEvents();
        const QString text = shown();
        for (const QString &part : road.says)
            EXPECT_TRUE(text.contains(part)) << text.toStdString() << "\n  lacks: " << part.toStdString();
        for (const QString &part : road.neverSays)
            EXPECT_FALSE(text.contains(part)) << text.toStdString() << "\n  holds: " << part.toStdString();
    }
}
