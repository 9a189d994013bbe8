#include "MinidumpUploader.h"

#include "SupportTestSupport.h"
#include "TestWait.h"

#include <QRegularExpression>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

// The uploader's one report, or more when it misbehaves.
struct Finished
{
    explicit Finished(MinidumpUploader &uploader)
    {
        QObject::connect(&uploader, &MinidumpUploader::finished, &context,
            [this](const QString &muid, bool ok, const QList<QString> &list) {
                muids << muid;
                oks << ok;
                lists << list;
            });
    }
    bool wait() { return QTest::qWaitFor([&] { return !oks.isEmpty(); }, TestSupport::waitBound()); }

    QStringList muids;
    QList<bool> oks;
    QList<QList<QString>> lists;
    QObject context;
};

class MinidumpUploaderTest : public SupportTest
{
protected:
    // Answers `reply` to each of the ids' uploads for this identity.
    void accept(const QSharedPointer<ConfigService> &configuration, const FitnessDeviceInfo &identity,
        const QStringList &ids, const Reply &reply = Reply(200, "stored"))
    {
        for (const QString &id : ids)
            server.answer(uploadPath(configuration, identity, id), reply);
    }

    // Each upload's body uncompressed, by file id.
    QMap<QString, QByteArray> uploadedFiles() const
    {
        QMap<QString, QByteArray> files;
        for (const auto &recorded : server.requests()) {
            if (recorded.path.startsWith(QLatin1String("/anon/")))
                files.insert(recorded.path.mid(6).split(QLatin1Char('_')).value(5), qUncompress(recorded.body));
        }
        return files;
    }

    TestSupport::TempDir files;
};

} // namespace

TEST_F(MinidumpUploaderTest, dumpsOtherFilesAndTheArchiveAreNamedByKindAndCountedOverSentFilesOnly)
{
    const QByteArray first(5000, 'd');
    const QList<QString> list = { files.write("a.dmp", first), files.write("empty.dmp", {}),
        files.write("Log.txt", "log lines\n"), files.filePath("missing.dmp"), files.write("b.dmp", "second dump"),
        files.write("WATCH_FILES.zip", "PK archive"), files.write("x.DMP", "upper-case dump"),
        files.write("c.dmp", "third") };
    const auto configuration = service();
    MinidumpUploader uploader(list, configuration, QString(), QString());
    accept(configuration, uploader.identity(), { "0xDEADC0DE", "0xDEADC1DE", "0xDEADC2DE", "0xC0DEFEED", "0xC1DEFEED", "0xC011EC70" });
    Finished finished(uploader);
    uploader.StartUpload();
    ASSERT_TRUE(finished.wait());

    EXPECT_EQ(finished.oks, QList<bool> { true });
    EXPECT_EQ(finished.lists, QList<QList<QString>> { list });
    EXPECT_EQ(finished.muids, QStringList { QString::fromStdWString(uploader.identity().getMUID()) });
    const QMap<QString, QByteArray> sent = uploadedFiles();
    EXPECT_EQ(sent.keys(), QStringList({ "C011EC70", "C0DEFEED", "C1DEFEED", "DEADC0DE", "DEADC1DE", "DEADC2DE" }));
    EXPECT_EQ(sent["DEADC0DE"], first);
    EXPECT_EQ(sent["C0DEFEED"], "log lines\n");
    EXPECT_EQ(sent["DEADC1DE"], "second dump");
    EXPECT_EQ(sent["C011EC70"], "PK archive");
    EXPECT_EQ(sent["C1DEFEED"], "upper-case dump");
    EXPECT_EQ(sent["DEADC2DE"], "third");
    // qCompress's own form: the length first, big-endian.
    const auto posted = server.requests(uploadPath(configuration, uploader.identity(), "0xDEADC0DE"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].body.left(4), QByteArray("\x00\x00\x13\x88", 4));
    EXPECT_TRUE(reports().isEmpty());

    const QStringList lines = log.linesOf("MinidumpUploader::StartUpload");
    EXPECT_EQ(lines.value(0), "Information|Uploading 8 files");
    EXPECT_TRUE(lines.contains("Information|File " + list[1] + " empty"));
    EXPECT_TRUE(lines.contains("Information|File " + list[3] + " can't be opened"));
    EXPECT_TRUE(lines.contains("Information|Upload 0: " + list[0]));
    EXPECT_TRUE(lines.contains("Information|Upload 5: " + list[7]));
    EXPECT_EQ(log.linesOf("MinidumpUploader::checkFinished").last(), "Information|FINISHED uploads (ok)");
}

TEST_F(MinidumpUploaderTest, theEleventhDumpHasALongerName)
{
    QList<QString> list;
    for (int i = 0; i < 11; ++i)
        list << files.write(QStringLiteral("%1.dmp").arg(i), QByteArray::number(i));
    const auto configuration = service();
    MinidumpUploader uploader(list, configuration, QString(), QString());
    Finished finished(uploader);
    uploader.StartUpload();
    ASSERT_TRUE(finished.wait());
    const QMap<QString, QByteArray> sent = uploadedFiles();
    ASSERT_EQ(sent.size(), 11);
    EXPECT_EQ(sent["DEADC9DE"], "9");
    EXPECT_EQ(sent["DEADC10DE"], "10");
}

TEST_F(MinidumpUploaderTest, oneFailureGivesOneFinishedAfterTheLastWithFalse)
{
    const QList<QString> list
        = { files.write("a.dmp", "a"), files.write("b.dmp", "b"), files.write("Log.txt", "log"), files.write("gone.dmp", {}) };
    const auto configuration = service();
    MinidumpUploader uploader(list, configuration, QString(), QString());
    accept(configuration, uploader.identity(), { "0xDEADC0DE", "0xC0DEFEED" });
    accept(configuration, uploader.identity(), { "0xDEADC1DE" }, Reply(500, "broken"));
    Finished finished(uploader);
    uploader.StartUpload();
    ASSERT_TRUE(finished.wait());
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploader.findChildren<AnonymousUploadRequest *>().isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(finished.oks, QList<bool> { false });
    EXPECT_EQ(finished.lists, QList<QList<QString>> { list });
    EXPECT_EQ(log.linesOf("MinidumpUploader::checkFinished"),
        QStringList({ "Information|2 Uploads still active", "Information|1 Uploads still active",
            "Information|FINISHED uploads (error)" }));
    const QStringList failures = log.linesOf("MinidumpUploader::onFailedUpload");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("url=" + server.url(uploadPath(configuration, uploader.identity(), "0xDEADC1DE")).toString()));
    EXPECT_EQ(uploadedIds().size(), 3) << "a failed file is not sent again";
}

TEST_F(MinidumpUploaderTest, requestsFailingOverTlsEndTheRunOnceEach)
{
    HttpServer untrusted(TestSupport::TestCertificates::instance().untrustedLeaf());
    const QList<QString> list = { files.write("a.dmp", "a"), files.write("b.dmp", "b"), files.write("Log.txt", "log") };
    MinidumpUploader uploader(list, service(&untrusted), QString(), QString());
    Finished finished(uploader);
    uploader.StartUpload();
    ASSERT_TRUE(finished.wait());
    // Once the requests are gone, nothing more can come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploader.findChildren<AnonymousUploadRequest *>().isEmpty(); }, TestSupport::waitBound()));
    // Qt reports the certificate on one connection; the others fail their handshake alone.
    EXPECT_GE(reports().count(QString::fromStdWString(uploader.identity().getMUID()) + "|19"), 1);
    EXPECT_EQ(finished.oks, QList<bool> { false });
    EXPECT_EQ(log.linesOf("MinidumpUploader::checkFinished"),
        QStringList({ "Information|2 Uploads still active", "Information|1 Uploads still active",
            "Information|FINISHED uploads (error)" }));
    EXPECT_EQ(log.linesOf("MinidumpUploader::onFailedUpload").size(), 3);
}

TEST_F(MinidumpUploaderTest, aRunThatStartsNothingReportsOnTheNextTurn)
{
    const QList<QString> lists[] = { {}, { files.write("empty.dmp", {}), files.filePath("missing.txt") } };
    for (const QList<QString> &list : lists) {
        MinidumpUploader uploader(list, service(), QString(), QString());
        Finished finished(uploader);
        uploader.StartUpload();
        EXPECT_TRUE(finished.oks.isEmpty()) << "not from within StartUpload";
        ASSERT_TRUE(finished.wait());
        EXPECT_EQ(finished.oks, QList<bool> { false });
        EXPECT_EQ(finished.lists, QList<QList<QString>> { list });
        EXPECT_EQ(finished.muids, QStringList { QString::fromStdWString(uploader.identity().getMUID()) });
    }
    EXPECT_TRUE(uploadedIds().isEmpty());
}

TEST_F(MinidumpUploaderTest, madeUpIdentityKeepsItsMuidForTheProcess)
{
    MinidumpUploader first({}, nullptr, QString(), QString());
    Util::Time::setTestTimeNow(Util::Time(kNow + 5000));
    MinidumpUploader later({}, nullptr, QString(), QString());
    const QString muid = QString::fromStdWString(first.identity().getMUID());
    EXPECT_TRUE(QRegularExpression("^XX[0-9]{10}$").match(muid).hasMatch()) << muid.toStdString();
    EXPECT_EQ(QString::fromStdWString(later.identity().getMUID()), muid);
    EXPECT_EQ(later.identity().getConnectTime(), kNow + 5000);
    EXPECT_EQ(later.identity().getHwRevision(), "00000000");
    EXPECT_EQ(later.identity().getProductId(), "00000000");
    EXPECT_EQ(later.identity().getSwVersion(), "000000");
    EXPECT_FALSE(later.identity().inRecoveryMode());

    MinidumpUploader given({}, nullptr, "0x0b000000", "00A1B2C3D4E5");
    EXPECT_EQ(given.identity().getMUID(), L"00A1B2C3D4E5");
    EXPECT_EQ(given.identity().getProductId(), "0x0b000000");
}

TEST_F(MinidumpUploaderTest, aWatchsMuidIsSentUnmaskedInProduction)
{
    FitnessDeviceInfo watch(L"00A1B2C3D4E5");
    watch.setProductId("0x0b000000");
    watch.setSwVersion("1.8.42");
    const QList<QString> list = { files.write("Log.txt", "log") };
    const auto configuration = service(nullptr, "prod");
    MinidumpUploader uploader(list, configuration, &watch);
    accept(configuration, watch, { "0xC0DEFEED" });
    Finished finished(uploader);
    uploader.StartUpload();
    ASSERT_TRUE(finished.wait());
    EXPECT_EQ(finished.muids, QStringList { "00A1B2C3D4E5" });
    EXPECT_EQ(finished.oks, QList<bool> { true });
    const auto posted = server.requests(uploadPath(configuration, watch, "0xC0DEFEED"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].path.mid(6).split('_').value(3), "00A1B2C3D4E5");
}
