#include "BuildPaths.h"
#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "HttpServer.h"
#include "Preferences.h"
#include "StandInProcess.h"
#include "TempDir.h"
#include "TestWait.h"
#include "UploadFilesRequest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Sent as the "muid" part of the uploads and expected back as "watch" in the record lines.
const char kMuid[] = "MUID-STANDIN-1";

// The stand-in program on its own record file, started and ready, stopped with the test.
class StandInProcess : public TestSupport::StandInProcess
{
public:
    // The program's path is filled in here, so a test names only its record file and further
    // options. A test checks isReady() before it uses an address of the process.
    explicit StandInProcess(const QString &record, const QStringList &extra = {})
    {
        start(QStringLiteral(STANDIN_PROGRAM), record, extra);
    }
};

// Holds copies of what the tests look at, because send() deletes the reply before it returns. When
// finished is false the request timed out, and status and error still have their defaults: NoError
// then says nothing about success.
struct Answer
{
    bool finished = false;
    // Stays 0 when no HTTP status arrived, as after a failed TLS handshake.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QSslError> sslErrors;
    QByteArray body;
    QByteArray retryAfter;
};

// GoogleTest builds a new fixture for each test, so the folder, the record file and the manager's
// open connections do not carry over from one test to the next.
class StandInTest : public ::testing::Test
{
protected:
    StandInTest()
    {
        // The development certificate is a self-signed leaf: trusting it is all a client needs.
        QFile pem(QStringLiteral(STANDIN_DEV_CERT));
        EXPECT_TRUE(pem.open(QIODevice::ReadOnly));
        // This replaces the system's certificate authorities instead of adding to them, so the
        // fixture's requests accept this one certificate and nothing else. The test of the
        // untrusted port relies on that.
        ssl.setCaCertificates(QSslCertificate::fromData(pem.readAll()));
    }

    // Sends one request and blocks in a local event loop until it finishes or timeoutMs has
    // passed. A method other than POST goes out as GET; a POST sends plainBody when it is given,
    // otherwise the multipart, which send() takes over and deletes with the reply.
    Answer send(const QString &url, const QByteArray &method = "GET", QHttpMultiPart *multipart = nullptr,
        int timeoutMs = TestSupport::waitBound(), const QByteArray *plainBody = nullptr)
    {
        QNetworkRequest request { QUrl(url) };
        request.setSslConfiguration(ssl);
        if (plainBody)
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        QNetworkReply *reply = method != "POST" ? network.get(request)
            : plainBody                          ? network.post(request, *plainBody)
                                                 : network.post(request, multipart);
        // The form has to live as long as the reply that reads from it. As the reply's child it is
        // deleted along with it, on the timeout path too.
        if (multipart)
            multipart->setParent(reply);
        Answer answer;
        // The errors are noted, not ignored, so a bad certificate still fails the request. The
        // lambda refers to a local, which holds because the reply is deleted on both ways out of
        // send().
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &errors) { answer.sslErrors = errors; });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Reply and timer quit the same loop, so isFinished() below tells which came first. The
        // loop is the timer's context: once it is gone, a late timer does nothing.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        answer.finished = reply->isFinished();
        if (!answer.finished) {
            // abort() makes the reply emit finished, but answer.finished was read before it and
            // stays false.
            reply->abort();
            delete reply;
            return answer;
        }
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.error = reply->error();
        answer.body = reply->readAll();
        answer.retryAfter = reply->rawHeader("Retry-After");
        delete reply;
        return answer;
    }

    // Builds the form of an upload with one file. The file id is part of the field's name:
    // "00910001" goes out as "file-00910001" and comes back in the record as "0x00910001". The
    // caller owns the form until it hands it to send().
    static QHttpMultiPart *upload(const QByteArray &fileId, const QByteArray &bytes)
    {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto part = [](const QByteArray &name, const QByteArray &body) {
            QHttpPart p;
            p.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
            p.setBody(body);
            return p;
        };
        multipart->append(part("muid", kMuid));
        multipart->append(part("file-" + fileId, bytes));
        return multipart;
    }

    // A body that is no JSON object gives an empty object, whose values read as empty strings, so
    // a wrong answer fails an expectation instead of ending the test program.
    static QJsonObject object(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }

    // Uploads one file and polls until the stand-in finished it; the finishing answer's body.
    QByteArray uploadAndFinish(const StandInProcess &standIn, const QString &uploadUrl, const QByteArray &fileId,
        const QByteArray &bytes)
    {
        const Answer posted = send(uploadUrl, "POST", upload(fileId, bytes));
        EXPECT_EQ(posted.status, 200) << posted.body.constData();
        const QString id = object(posted.body).value("activityId").toString();
        EXPECT_FALSE(id.isEmpty());
        // Polls follow each other without a pause. Five are enough for up to four pending ones;
        // with --pending-polls 1 the first answers PENDING and the second returns the finished
        // body.
        for (int poll = 0; poll < 5; ++poll) {
            const Answer polled = send(standIn.url("/activity_upload/" + id));
            if (object(polled.body).value("activityProcessingState").toString() == "FINISHED")
                return polled.body;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so the caller
        // still gets a body, an empty one.
        ADD_FAILURE() << "never finished";
        return QByteArray();
    }

    // Reads the file anew on each call, so it can serve as the condition of a wait. A file that
    // does not open gives an empty list, the same as one without lines.
    QList<QJsonObject> recordLines(const QString &path)
    {
        QList<QJsonObject> lines;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                // Each line ends with a newline, so the split leaves an empty last piece: "a\nb\n"
                // gives "a", "b" and "", which counts as two lines.
                if (!line.isEmpty())
                    lines << object(line);
            }
        }
        return lines;
    }

    // Must stay above recordPath: members are initialised in the order of their declaration, and
    // recordPath's initialiser calls dir.path().
    TestSupport::TempDir dir;
    QString recordPath = dir.path() + "/received.jsonl";
    QNetworkAccessManager network;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
};

} // namespace

TEST_F(StandInTest, theConfigurationPointsEveryServiceAtTheStandInOverTrustedHttps)
{
    StandInProcess standIn(recordPath);
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    const Answer config = send(standIn.configUrl);
    ASSERT_EQ(config.status, 200);
    EXPECT_TRUE(config.sslErrors.isEmpty());
    const QJsonObject document = object(config.body);
    // The lower bound keeps the loop below from passing on an empty or cut document, where it
    // would have little or nothing to check.
    EXPECT_GE(document.size(), 20);
    for (const QString &key : document.keys()) {
        SCOPED_TRACE(key.toStdString());
        const QString url = document.value(key).toString();
        EXPECT_TRUE(url.startsWith(standIn.url("/"))) << url.toStdString();
        // The upload and the two steps of a join take a POST of their own.
        if (key != "service:activity_upload" && key != "service:device_token" && key != "service:register_device") {
            EXPECT_EQ(send(url).status, 200);
        }
    }
}

// A visit's own keys join the document: a minimum version, say.
TEST_F(StandInTest, theRepliesFolderAddsKeysToTheConfiguration)
{
    dir.write("replies/configuration", R"({"orvane_minimum": "90.0"})");
    StandInProcess standIn(recordPath, { "--replies", dir.path() + "/replies" });
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    const QJsonObject document = object(send(standIn.configUrl).body);
    EXPECT_EQ(document.value("orvane_minimum").toString(), "90.0");
    // A service key is still there beside the added one, so the file's keys are merged into the
    // document and do not replace it.
    EXPECT_TRUE(document.value("service:orvane_software").toString().startsWith(standIn.url("/")));
}

// Uses a bare TLS socket because QNetworkAccessManager opens new connections by itself, which
// would hide whether the first one was kept.
TEST_F(StandInTest, keptAliveItAnswersSeveralRequestsOnOneConnection)
{
    const struct
    {
        // With --keep-alive all three requests are answered on the one connection. Without it the
        // first answer ends the connection and the count stays at 1.
        QStringList extra;
        int answered;
    } cases[] = { { { "--keep-alive" }, 3 }, { {}, 1 } };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.extra.join(' ').toStdString());
        StandInProcess standIn(recordPath, each.extra);
        ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
        QSslSocket socket;
        socket.setSslConfiguration(ssl);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), standIn.port);
        ASSERT_TRUE(socket.waitForEncrypted(TestSupport::waitBound()));
        int answered = 0;
        for (int i = 0; i < 3 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
            socket.write("GET /config.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray received;
            // The body is one JSON object with string values, so a "}" at the end marks the whole
            // answer as read without parsing the headers for a length. A wait that times out
            // leaves the loop too, and the answer then does not count.
            while (!received.endsWith("}") && socket.waitForReadyRead(TestSupport::waitBound()))
                received += socket.readAll();
            if (received.startsWith("HTTP/1.1 200") && received.endsWith("}"))
                ++answered;
            // The socket learns of the close only while it handles events. Without this wait it
            // could still look connected at the next check, and a second request would go to a
            // closing connection.
            if (received.contains("Connection: close"))
                socket.waitForDisconnected(TestSupport::waitBound());
        }
        EXPECT_EQ(answered, each.answered);
    }
}

// Follows one activity from its post over two pending polls to its success, then starts a second
// process on the same record file. The inner blocks end the first process before the second one
// opens the file.
TEST_F(StandInTest, anActivityCountsOnceItsSuccessWentOutAndTheRecordOutlivesARestart)
{
    QByteArray finished;
    {
        StandInProcess standIn(recordPath, { "--pending-polls", "2" });
        ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
        const Answer posted = send(standIn.url("/activity_upload"), "POST", upload("00910001", "workout-1"));
        ASSERT_EQ(posted.status, 200);
        EXPECT_EQ(object(posted.body).value("activityProcessingState").toString(), "PENDING");
        const QString id = object(posted.body).value("activityId").toString();
        // Two polls still pending: nothing received yet.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(object(send(standIn.url("/activity_upload/" + id)).body).value("activityProcessingState").toString(),
                "PENDING");
        // Neither the post nor a PENDING poll counts as received; only the success answer does.
        EXPECT_TRUE(recordLines(recordPath).isEmpty());
        // With two pending polls the third is the finishing one. Its line is written after the
        // answer went out, so the client can have the body before the line exists, hence the wait.
        finished = send(standIn.url("/activity_upload/" + id)).body;
        ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines(recordPath).size() == 1; }, TestSupport::waitBound()));

        const QJsonObject result = object(finished);
        EXPECT_EQ(result.value("activityProcessingStatus").toString(), "SUCCESS");
        const QJsonArray exports = result.value("subtasks").toArray();
        ASSERT_EQ(exports.size(), 2);
        EXPECT_EQ(exports.at(0).toObject().value("exporterId").toString(), "File_GPX");
        // The export's result is a complete URL, so it is fetched as it stands.
        const Answer gpx = send(exports.at(0).toObject().value("result").toString());
        EXPECT_EQ(gpx.status, 200);
        EXPECT_TRUE(gpx.body.startsWith("<gpx"));
        // The lambda is called on the spot and gives the file's bytes, so the control port's text
        // is compared with them byte for byte. This comes after the wait above, when the line is
        // complete.
        EXPECT_EQ(send(standIn.controlUrl("/received")).body, [&] {
            QFile file(recordPath);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }());
    }
    {
        StandInProcess again(recordPath, { "--pending-polls", "0" });
        ASSERT_TRUE(again.isReady()) << again.failure.toStdString();
        uploadAndFinish(again, again.url("/activity_upload"), "00b10002", "steps-2");
        // Two lines, not one: the second process appended to the file and did not start it afresh.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines(recordPath).size() == 2; }, TestSupport::waitBound()));
    }
    const QList<QJsonObject> lines = recordLines(recordPath);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).value("watch").toString(), kMuid);
    EXPECT_EQ(lines.at(0).value("fileId").toString(), "0x00910001");
    // The hash covers the content of the file's part only, without the form around it.
    EXPECT_EQ(lines.at(0).value("sha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash("workout-1", QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(QDateTime::fromString(lines.at(0).value("answeredAt").toString(), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(lines.at(1).value("fileId").toString(), "0x00b10002");
}

// The account holds an activity from the moment its upload was taken in: each post counts in
// the acceptance file once answered, while its success counts in the record once however often
// it is polled again.
TEST_F(StandInTest, eachTakenInUploadCountsAsAcceptedAndItsSuccessOnce)
{
    const QString acceptedPath = dir.path() + "/accepted.jsonl";
    StandInProcess standIn(recordPath, { "--pending-polls", "0", "--accepted", acceptedPath });
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    const QString first = object(send(standIn.url("/activity_upload"), "POST", upload("00b10001", "steps")).body)
                              .value("activityId")
                              .toString();
    const QString second = object(send(standIn.url("/activity_upload"), "POST", upload("00b10001", "steps")).body)
                               .value("activityId")
                               .toString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines(acceptedPath).size() == 2; }, TestSupport::waitBound()));
    // Even with no pending polls an upload does not finish by itself. It takes a poll to send the
    // success answer, and none was made yet.
    EXPECT_TRUE(recordLines(recordPath).isEmpty());
    const QList<QJsonObject> accepted = recordLines(acceptedPath);
    EXPECT_EQ(accepted.at(0).value("activityId").toString(), first);
    EXPECT_EQ(accepted.at(1).value("activityId").toString(), second);
    EXPECT_NE(first, second);
    EXPECT_EQ(accepted.at(0).value("fileId").toString(), "0x00b10001");
    EXPECT_EQ(accepted.at(0).value("sha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash("steps", QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(QDateTime::fromString(accepted.at(0).value("answeredAt").toString(), Qt::ISODateWithMs).isValid());

    // Each of the three polls gets the full SUCCESS answer, though only the first may add a line.
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ(object(send(standIn.url("/activity_upload/" + first)).body).value("activityProcessingStatus").toString(), "SUCCESS");
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines(recordPath).size() == 1; }, TestSupport::waitBound()));
    // A later answer to another request is written after any the polls above would have added.
    send(standIn.url("/activity_upload/" + second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines(recordPath).size() == 2; }, TestSupport::waitBound()));
    EXPECT_EQ(recordLines(recordPath).at(0).value("activityId").toString(), first);
    // Had a repeated poll of the first activity added a line, it would stand here, before the
    // second activity's.
    EXPECT_EQ(recordLines(recordPath).at(1).value("activityId").toString(), second);
    // Polling adds nothing to the acceptance file, which still has one line for each post.
    EXPECT_EQ(recordLines(acceptedPath).size(), 2);
}

// Usage data goes to the upload path too: answered at once and no activity of the record.
// Activities get start times an hour apart, so their exports do not share names.
TEST_F(StandInTest, usageDataIsAnsweredAndNotRecordedAndActivitiesStartApart)
{
    StandInProcess standIn(recordPath, { "--pending-polls", "0" });
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    auto *usage = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // A "preferencesFile" part and no "file-" part make this a post of usage data and not an
    // activity.
    for (const auto &entry : { QPair<QByteArray, QByteArray>("muid", kMuid), QPair<QByteArray, QByteArray>("preferencesFile", "<preferences/>") }) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + entry.first + "\"");
        part.setBody(entry.second);
        usage->append(part);
    }
    const Answer sent = send(standIn.url("/activity_upload"), "POST", usage);
    EXPECT_EQ(sent.status, 200) << sent.body.constData();
    // Anonymous files go below a folder address, each under its own name.
    const Answer anonymous = send(standIn.url("/anon_file_upload/0_D1070000_SYSTEST-1_00013000"), "POST", upload("00013000", "log"));
    EXPECT_EQ(anonymous.status, 200);
    // The trailing slash makes the count cover every path below the folder, as the file's own name
    // is the last part of the address.
    EXPECT_EQ(send(standIn.controlUrl("/requests?path=/anon_file_upload/")).body, "1");
    // Each with its address, and a plain body whole.
    const QByteArray log("a log");
    // The body is passed by pointer, which is enough because send() returns only after the request
    // has ended.
    const Answer plain = send(standIn.url("/anon_file_upload/0_D1070000_SYSTEST-1_0xC0DEFEED"), "POST", nullptr,
        TestSupport::waitBound(), &log);
    EXPECT_EQ(plain.status, 200);
    // One line for each request in order of arrival: first the form, then the plain body.
    const QList<QByteArray> seen = send(standIn.controlUrl("/requests?path=/anon_file_upload/&parts=1")).body.trimmed().split('\n');
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(object(seen[0]).value("path").toString(), "/anon_file_upload/0_D1070000_SYSTEST-1_00013000");
    // Only a request with a plain body has "hex" at the top level; the content of a form is listed
    // under its "parts".
    EXPECT_FALSE(object(seen[0]).contains("hex"));
    EXPECT_EQ(object(seen[1]).value("path").toString(), "/anon_file_upload/0_D1070000_SYSTEST-1_0xC0DEFEED");
    EXPECT_EQ(QByteArray::fromHex(object(seen[1]).value("hex").toString().toLatin1()), "a log");

    // JSON numbers are read as doubles. Milliseconds since 1970 are far below 2^53, so both starts
    // are exact and so is their difference: one hour is 60 * 60 * 1000 = 3600000.
    const double first = object(uploadAndFinish(standIn, standIn.url("/activity_upload"), "00910001", "w1")).value("startTime").toDouble();
    const double second = object(uploadAndFinish(standIn, standIn.url("/activity_upload"), "00910002", "w2")).value("startTime").toDouble();
    EXPECT_EQ(second - first, 3600000.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines(recordPath).size() == 2; }, TestSupport::waitBound()));
    // The usage data was posted before the first workout, so a line for it would have moved the
    // workout from this place.
    EXPECT_EQ(recordLines(recordPath).at(0).value("fileId").toString(), "0x00910001");
}

// A join: tokens for the device, the profile refused until the registration page (its
// device and auth) is registered, then served; a page of no join is refused.
TEST_F(StandInTest, aJoinsProfileIsRefusedUntilItsRegistrationPageIsRegistered)
{
    StandInProcess standIn(recordPath, {});
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    QNetworkRequest tokenRequest(standIn.url("/device_token"));
    tokenRequest.setSslConfiguration(ssl);
    tokenRequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // The form's content type is not one that send() sets, so the requests of a join are built by
    // hand.
    std::unique_ptr<QNetworkReply> tokenReply(network.post(tokenRequest, QByteArray("device_id=SYSTEST0003")));
    // The spy may be connected after the post, because the reply's finished signal comes from the
    // event loop, which does not run before wait().
    QSignalSpy tokenDone(tokenReply.get(), &QNetworkReply::finished);
    ASSERT_TRUE(tokenDone.wait(TestSupport::waitBound()));
    // Token, secret and auth in this order: the first two sign the profile request below, the
    // third belongs in the registration page's query.
    const QList<QByteArray> parts = tokenReply->readAll().split(':');
    ASSERT_EQ(parts.size(), 3);

    // Asks for the profile as the joined watch would and returns only the status, so the same
    // request can be repeated between the steps of the join.
    const auto profileStatus = [&] {
        QNetworkRequest request(standIn.url("/user_prefs"));
        request.setSslConfiguration(ssl);
        request.setRawHeader("Authorization", "MMF access_token=\"" + parts[0] + "\", access_token_secret=\"" + parts[1] + "\"");
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        EXPECT_TRUE(done.wait(TestSupport::waitBound()));
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    // Wraps the query in the address of a registration page and posts that address as
    // "signed_url", so the calls below differ only in the auth value they present.
    const auto registerPage = [&](const QByteArray &query) {
        QNetworkRequest request(standIn.url("/register_device"));
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QByteArray body = "{\"signed_url\": \"" + standIn.url("/user_register?" + QString::fromLatin1(query)).toUtf8() + "\"}";
        std::unique_ptr<QNetworkReply> reply(network.post(request, body));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        EXPECT_TRUE(done.wait(TestSupport::waitBound()));
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    EXPECT_EQ(profileStatus(), 404);
    // The device is right and the auth value is not. The profile is asked for again afterwards, to
    // show that a refused registration leaves the join unregistered.
    EXPECT_EQ(registerPage("v=k&auth=wrong&device_id=SYSTEST0003"), 400);
    EXPECT_EQ(profileStatus(), 404);
    EXPECT_EQ(registerPage("v=k&auth=" + parts[2] + "&device_id=SYSTEST0003"), 200);
    EXPECT_EQ(profileStatus(), 200);
}

// Replies may point at the stand-in itself, and its downloads come from the replies folder.
TEST_F(StandInTest, repliesNameTheStandInAndItsDownloadsAreServed)
{
    // The file is written before the program runs and has a port, so it cannot hold the address
    // itself; the placeholder stands for it until the reply is served.
    dir.write("replies/manifest_upload", R"({"url": "@STANDIN@/downloads/pack.bin"})");
    dir.write("replies/downloads/pack.bin", "pack");
    StandInProcess standIn(recordPath, { "--replies", dir.path() + "/replies" });
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    const QString url = object(send(standIn.url("/manifest_upload")).body).value("url").toString();
    EXPECT_EQ(url, standIn.url("/downloads/pack.bin"));
    const Answer download = send(url);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "pack");
    // A missing download is a 404, unlike a service path without a reply file, which answers 200
    // with "{}".
    EXPECT_EQ(send(standIn.url("/downloads/missing.bin")).status, 404);
}

// The golf course exchange answers from the replies folder; what each request sent is read back
// part by part, bytes as sent.
TEST_F(StandInTest, theControlPortGivesThePartsEachRequestSent)
{
    dir.write("replies/golf_course_index", R"({"manifestId":"golf-1","etaSeconds":0,"files":[]})");
    StandInProcess standIn(recordPath, { "--replies", dir.path() + "/replies" });
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    const QString index = standIn.url("/golf_course_index");
    // The length is given because the first byte is zero: as a C string the array would be empty.
    // It is 4 bytes, 7 letters and 1 byte, 12 in all. The escape before "summary" ends by itself,
    // as "s" is no hex digit.
    const QByteArray summary("\x00\x00\xb0\x00summary\xff", 12);

    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &field : { qMakePair(QByteArray("manifest"), summary), qMakePair(QByteArray("global_reset"), QByteArray("true")) }) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + field.first + "\"");
        part.setBody(field.second);
        multipart->append(part);
    }
    const Answer exchanged = send(index, "POST", multipart);
    EXPECT_EQ(exchanged.status, 200);
    EXPECT_EQ(object(exchanged.body).value("manifestId").toString(), "golf-1");
    // A second request without a form, so that the control port's list below has one line with
    // parts and one without.
    EXPECT_EQ(send(index).status, 200);

    const QList<QByteArray> lines = send(standIn.controlUrl("/requests?path=/golf_course_index&parts=1")).body.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = object(lines[0]);
    EXPECT_EQ(first.value("method").toString(), "POST");
    const QJsonArray parts = first.value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject().value("name").toString(), "manifest");
    // Hex carries the zero and 0xff bytes through JSON text unchanged, so the comparison covers
    // every byte sent.
    EXPECT_EQ(QByteArray::fromHex(parts[0].toObject().value("hex").toString().toLatin1()), summary);
    EXPECT_EQ(parts[1].toObject().value("name").toString(), "global_reset");
    EXPECT_EQ(QByteArray::fromHex(parts[1].toObject().value("hex").toString().toLatin1()), "true");
    EXPECT_EQ(object(lines[1]).value("method").toString(), "GET");
    EXPECT_TRUE(object(lines[1]).value("parts").toArray().isEmpty());
}

// Sets faults through the control port and meets them on the service port. Each is used up or
// cleared before the same path is used again, because a fault without a count stays until
// mode=none.
TEST_F(StandInTest, theControlPortSetsFailureModesPerPath)
{
    StandInProcess standIn(recordPath, { "--pending-polls", "0" });
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    const QString firmware = standIn.url("/firmware");

    // A fault met once, with its status and Retry-After, then the path's own answer again.
    const auto once = [&](const QString &address, const char *fault, int status, const QByteArray &retryAfter) {
        SCOPED_TRACE(fault);
        // With count=1 the next request to the path uses the fault up, so the first send meets it
        // and the second gets the normal answer.
        EXPECT_EQ(send(standIn.controlUrl(QStringLiteral("/fault?%1&count=1").arg(QLatin1String(fault)))).status, 200);
        const Answer faulted = send(address);
        EXPECT_EQ(faulted.status, status);
        // A header that was not sent reads as an empty value, so "" here means that no Retry-After
        // came.
        EXPECT_EQ(faulted.retryAfter, retryAfter);
        EXPECT_EQ(send(address).status, 200);
    };
    once(firmware, "path=/firmware&mode=unavailable&retryAfter=30", 503, "30");
    once(firmware, "path=/firmware&mode=status&status=500", 500, "");
    // Only error statuses can be set as a fault, so 200 is refused by the control port itself.
    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/firmware&mode=status&status=200")).status, 400);
    // Too many requests, with the time to come back.
    once(firmware, "path=/firmware&mode=status&status=429&retryAfter=600", 429, "600");
    // The configuration and the downloads take faults too, then their own answers again.
    once(standIn.configUrl, "path=/config.json&mode=unavailable&retryAfter=60", 503, "60");
    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/downloads/&mode=status&status=503&retryAfter=120")).status, 200);
    // The fault was set for the folder and applies to a name below it. It has no count, so it has
    // to be cleared before the 404 of a missing download shows again.
    EXPECT_EQ(send(standIn.url("/downloads/0x000000f0")).status, 503);
    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/downloads/&mode=none")).status, 200);
    EXPECT_EQ(send(standIn.url("/downloads/0x000000f0")).status, 404);

    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/firmware&mode=close")).status, 200);
    // The headers promise more body than arrives before the close, which the client reports as
    // this error. The second send fails alike because the fault has no count.
    EXPECT_EQ(send(firmware).error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(send(firmware).error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/firmware&mode=none")).status, 200);
    EXPECT_EQ(send(firmware).status, 200);

    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/ephemeris&mode=hang&count=1")).status, 200);
    // A hang never answers, so the wait is cut to 500 ms in place of the usual bound, and send()
    // gives the request up.
    EXPECT_FALSE(send(standIn.url("/ephemeris"), "GET", nullptr, 500).finished);
    EXPECT_EQ(send(standIn.controlUrl("/release")).status, 200);
    EXPECT_EQ(send(standIn.url("/ephemeris")).status, 200);
    // The request that hung counts as well: requests are counted as they arrive, whether answered
    // or not.
    EXPECT_EQ(send(standIn.controlUrl("/requests?path=/ephemeris")).body, "2");
    // Arrival times on the wall clock, oldest first, none in the future.
    const QList<QByteArray> times = send(standIn.controlUrl("/requests?path=/ephemeris&times=1")).body.trimmed().split('\n');
    ASSERT_EQ(times.size(), 2);
    EXPECT_LE(times[0].toLongLong(), times[1].toLongLong());
    // The first request was given up 500 ms after it was sent, and the second followed. The first
    // arrives a little after its timer started, so the gap can fall short of 500; 450 leaves room
    // for that.
    EXPECT_GE(times[1].toLongLong() - times[0].toLongLong(), 450);
    EXPECT_LE(times[1].toLongLong(), QDateTime::currentMSecsSinceEpoch());

    // Every download at once, by the downloads' folder; without a replies folder none is there.
    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/downloads/&mode=unavailable&retryAfter=120&count=1")).status, 200);
    const Answer busyDownload = send(standIn.url("/downloads/0x000000f0"));
    EXPECT_EQ(busyDownload.status, 503);
    EXPECT_EQ(busyDownload.retryAfter, "120");
    EXPECT_EQ(send(standIn.url("/downloads/0x000000f0")).status, 404);

    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/nowhere&mode=hang")).status, 400);
    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/firmware&mode=sideways")).status, 400);
    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/firmware&mode=untrusted")).status, 400);
}

// A company's proxy in front of the service: without its user name and password, or with
// others, it refuses; with them it tunnels to the service, which answers as it does without it.
TEST_F(StandInTest, aProxyInFrontAsksForItsUserNameAndPasswordAndTunnelsToTheService)
{
    StandInProcess standIn(recordPath, { "--proxy-credentials", "kepler:R1ghtPw" });
    ASSERT_TRUE(standIn.isReady());
    ASSERT_NE(standIn.proxyPort, 0);
    // Uses a new manager for each call, because a manager remembers proxy credentials and keeps
    // connections open. With a shared one, an earlier attempt could decide the result of a later
    // one.
    const auto through = [&](const QString &user, const QString &password) {
        QNetworkAccessManager behind;
        behind.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", standIn.proxyPort, user, password));
        QNetworkRequest request { QUrl(standIn.configUrl) };
        request.setSslConfiguration(ssl);
        std::unique_ptr<QNetworkReply> reply(behind.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        EXPECT_TRUE(finished.wait(TestSupport::waitBound()));
        return std::make_pair(reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    };
    // Nothing is connected to the manager's proxyAuthenticationRequired signal, so a refused login
    // comes back as this error and is not asked for again.
    EXPECT_EQ(through("kepler", "Wr0ngPw").first, QNetworkReply::ProxyAuthenticationRequiredError);
    EXPECT_EQ(through(QString(), QString()).first, QNetworkReply::ProxyAuthenticationRequiredError);
    // The control port is asked directly. Its 0 shows that the proxy turned both attempts away
    // before anything reached the service.
    EXPECT_EQ(send(standIn.controlUrl("/requests?path=/config.json")).body, "0");
    const auto passed = through("kepler", "R1ghtPw");
    EXPECT_EQ(passed.first, QNetworkReply::NoError);
    EXPECT_EQ(passed.second, 200);
    EXPECT_EQ(send(standIn.controlUrl("/requests?path=/config.json")).body, "1");
    const QByteArray counts = send(standIn.controlUrl("/proxy")).body;
    EXPECT_TRUE(counts.endsWith(" tunnelled=1")) << counts.constData();
    // Only checked for not being zero: how often a client tries without credentials before it
    // sends them is up to the client. The one tunnel is counted exactly.
    EXPECT_FALSE(counts.startsWith("refused=0 ")) << counts.constData();

    // Has a record file of its own, as the first process is still running on the fixture's.
    StandInProcess without(dir.path() + "/other.jsonl");
    ASSERT_TRUE(without.isReady());
    EXPECT_EQ(without.proxyPort, 0);
    EXPECT_EQ(send(without.controlUrl("/proxy")).status, 404);
}

// The untrusted mode changes the upload address in the configuration, not the answers of the main
// port, so the document is fetched again after each change of the mode.
TEST_F(StandInTest, anUntrustedUploadHostIsRefusedAndReceivesNothing)
{
    StandInProcess standIn(recordPath, { "--pending-polls", "0" });
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/activity_upload&mode=untrusted")).status, 200);
    const QString upload = object(send(standIn.configUrl).body).value("service:activity_upload").toString();
    EXPECT_EQ(upload, QStringLiteral("https://127.0.0.1:%1/activity_upload").arg(standIn.untrustedPort));

    // The class name is needed because the local string hides the function. The fixture trusts
    // only the development certificate, so the handshake fails before the form is sent, and the
    // count below stays 0.
    const Answer refused = send(upload, "POST", StandInTest::upload("00910001", "w"));
    EXPECT_EQ(refused.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_FALSE(refused.sslErrors.isEmpty());
    EXPECT_EQ(send(standIn.controlUrl("/requests?path=/activity_upload")).body, "0");

    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/activity_upload&mode=none")).status, 200);
    EXPECT_TRUE(object(send(standIn.configUrl).body).value("service:activity_upload").toString().startsWith(standIn.url("/")));
}

TEST_F(StandInTest, anUploadClosedMidAnswerIsNotCountedAndItsResendIs)
{
    StandInProcess standIn(recordPath, { "--pending-polls", "0" });
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    // The post arrives in full, but its answer is cut halfway, so the client cannot tell that it
    // was taken.
    EXPECT_EQ(send(standIn.controlUrl("/fault?path=/activity_upload&mode=close&count=1")).status, 200);
    EXPECT_EQ(send(standIn.url("/activity_upload"), "POST", upload("00910001", "w")).error,
        QNetworkReply::RemoteHostClosedError);
    // The resend is a new post, answered normally as the fault is used up. Only the activity id
    // from this answer is polled, so only this upload can reach its success.
    uploadAndFinish(standIn, standIn.url("/activity_upload"), "00910001", "w");
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines(recordPath).size() == 1; }, TestSupport::waitBound()));
    EXPECT_EQ(recordLines(recordPath).size(), 1);
}

// The activity client itself, configured from the stand-in through the certificates the
// program installs.
TEST_F(StandInTest, theActivityClientUploadsToTheStandIn)
{
    StandInProcess standIn(recordPath, { "--pending-polls", "1" });
    ASSERT_TRUE(standIn.isReady()) << standIn.failure.toStdString();
    // Replaces the client's waits between polls with none, so the one pending poll does not slow
    // the test. The setting is static and would outlast this test, so it is put back below.
    UploadFilesRequest::setPollGaps({ 0 });
    // The service is deleted through the event loop and not on the spot, so it does not vanish
    // under a signal of its own that is still being handled.
    QSharedPointer<ConfigService> service(
        new ConfigService(ConfigService::Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")), nullptr),
        &QObject::deleteLater);
    QSignalSpy replied(service.data(), &ConfigService::configServiceReply);
    service->getConfiguration(standIn.configUrl);
    // The count is looked at first because wait() sees only signals that come after it is called.
    // A reply given inside getConfiguration() would otherwise be missed and the wait would run
    // out.
    ASSERT_TRUE(replied.count() > 0 || replied.wait(TestSupport::waitBound()));
    ASSERT_TRUE(service->isConfigured());

    FitnessDeviceInfo info(QString::fromLatin1(kMuid).toStdWString());
    info.setProductId("0x00000bb9");
    info.setHwRevision("HW-2");
    info.setSwVersion("1.8.42");
    Preferences preferences(QString::fromLatin1(kMuid));
    preferences.SetWatchName(QStringLiteral("Runner"));
    // No call to start it follows: creating the request sets the upload going, and the spy is
    // connected before the event loop runs.
    UploadFilesRequest request({ { "0x00b10001", "steps" } }, service.data(), info, preferences);
    QSignalSpy result(&request, &UploadFilesRequest::uploadRequestResult);
    ASSERT_TRUE(result.wait(TestSupport::waitBound()));
    // The signal's second argument is the result code. The third is printed on failure.
    EXPECT_EQ(result.first().at(1).toInt(), int(UploadFilesRequest::Success)) << result.first().at(2).toString().toStdString();
    UploadFilesRequest::setPollGaps({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines(recordPath).size() == 1; }, TestSupport::waitBound()));
    EXPECT_EQ(recordLines(recordPath).first().value("watch").toString(), kMuid);
}
