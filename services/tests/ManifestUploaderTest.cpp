#include "ManifestUploader.h"

#include "FakeSessionView.h"
#include "FitnessFileInfo.h"
#include "ManifestTestSupport.h"
#include "Preferences.h"

using Request = FakeSessionView::Request;
using Upload = ManifestServiceManager::UploadInfo;
using Uploads = ManifestServiceManager::UploadRequests;

namespace {

constexpr const char* kUpload = "ManifestUploader::onUploadManifest";

QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray bytes;
    for (quint32 value : values) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((value >> shift) & 0xFF);
    }
    return bytes;
}

class ManifestUploaderTest : public ManifestTest
{
protected:
    ManifestUploaderTest() { view.setFiles({ "0x00010001", "0x0093000A" }); }
    ~ManifestUploaderTest() override { ManifestUploader::setNumReadRetries(3); }

    QByteArray sentManifest() const
    {
        const auto sent = server.requests("/manifest");
        return sent.isEmpty() ? QByteArray() : sent[0].parts.value(0).content;
    }

    QSharedPointer<ConfigService> configuration = manifestService();
    FakeSessionView view;
    Preferences preferences { kMuid };
    SessionID session { QString::fromLatin1(kMuid).toStdWString() };
};

TEST(ManifestChecksum, wordsMustSumToZeroInOnesComplement)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool passes;
        quint32 shown;
    } cases[] = {
        { "empty", {}, true, 0 },
        { "one and its complement", words({ 0x00000001, 0xFFFFFFFE }), true, 0 },
        { "a carry folded back in", words({ 0xFFFFFFFF, 0xFFFFFFFF }), true, 0 },
        { "zero words", words({ 0, 0 }), true, 0 },
        { "two halves that carry", words({ 0x80000000, 0x80000000 }), false, 4278190079u },
        { "one word of one", words({ 0x00000001 }), false, 4278190079u },
        { "a byte-ordered sum", words({ 0x12345678 }), false, 0x87A9CBEDu },
        { "three bytes", "abc", false, 305419896 },
        { "six bytes", "abcdef", false, 305419896 },
    };
    for (const Case& c : cases) {
        quint32 shown = 0;
        EXPECT_EQ(ManifestUploader::checkManifest(c.bytes, shown), c.passes) << c.name;
        if (!c.passes) {
            EXPECT_EQ(shown, c.shown) << c.name;
        }
    }
}

TEST_F(ManifestUploaderTest, aDamagedManifestIsReadThreeTimesMoreThenFails)
{
    script(reply({}));
    ManifestUploader uploader(session, &view, nullptr);
    QSignalSpy processed(&uploader, &ManifestServiceManager::manifestProcessed);
    QSignalSpy errors(&uploader, &ManifestServiceManager::uploadError);
    for (int copy = 1; copy <= 4; ++copy) {
        uploader.onUploadManifest(configuration, &preferences, "abcdef");
        EXPECT_EQ(view.requestsOf(Request::Read).size(), qMin(copy, 3)) << copy;
        EXPECT_FALSE(uploader.isUploadActive()) << copy;
    }
    EXPECT_EQ(view.requestsOf(Request::Read), QStringList({ FitnessFileInfo::getManifestName(), FitnessFileInfo::getManifestName(), FitnessFileInfo::getManifestName() }));
    EXPECT_EQ(messagesOf(kUpload).filter("Checksum"),
        QStringList({ "Checksum error 305419896 => RELOAD", "Checksum error 305419896 => RELOAD",
            "Checksum error 305419896 => RELOAD", "Checksum error 305419896" }));
    EXPECT_EQ(RecordingManifestEngine::texts(errors), QStringList { "Checksum invalid" });
    ASSERT_EQ(processed.count(), 1);
    EXPECT_FALSE(processed[0][0].toBool());
    EXPECT_TRUE(processed[0][1].value<Uploads>().isEmpty());
    EXPECT_TRUE(server.requests("/manifest").isEmpty());
}

TEST_F(ManifestUploaderTest, theReReadBudgetIsTakenWhenTheUploaderIsMade)
{
    ManifestUploader::setNumReadRetries(1);
    ManifestUploader uploader(session, &view, nullptr);
    ManifestUploader::setNumReadRetries(5);
    QSignalSpy processed(&uploader, &ManifestServiceManager::manifestProcessed);
    uploader.onUploadManifest(configuration, &preferences, words({ 0x80000000, 0x80000000 }));
    uploader.onUploadManifest(configuration, &preferences, words({ 0x80000000, 0x80000000 }));
    EXPECT_EQ(messagesOf(kUpload).filter("Checksum"),
        QStringList({ "Checksum error 4278190079 => RELOAD", "Checksum error 4278190079" }));
    EXPECT_EQ(processed.count(), 1);
}

// A good copy after a damaged one goes up; the tokens only with the account export on.
TEST_F(ManifestUploaderTest, aGoodManifestGoesUpWithTokensOnlyWhenTheAccountExportIsOn)
{
    writePrefs("[App]\nPreferencesTokenKey=A1B2C3D4E5F6\n");
    Preferences exporting(kMuid);
    exporting.SaveKivaloTokens("token", "secret");
    Preferences notExporting(kMuid);
    struct Case
    {
        const char* name;
        const Preferences* preferences;
        bool authorized;
    } cases[] = {
        { "export on", &exporting, true },
        { "export off", &notExporting, false },
        { "no preferences", nullptr, false },
    };
    const QByteArray good = words({ 0x00000001, 0xFFFFFFFE });
    for (const Case& c : cases) {
        server.clearRequests();
        log.clear();
        script(reply({}));
        ManifestUploader uploader(session, &view, nullptr);
        QSignalSpy processed(&uploader, &ManifestServiceManager::manifestProcessed);
        uploader.onUploadManifest(configuration, c.preferences, "abc");
        uploader.onUploadManifest(configuration, c.preferences, good);
        EXPECT_TRUE(uploader.isUploadActive()) << c.name;
        uploader.onUploadManifest(configuration, c.preferences, good);
        EXPECT_TRUE(messagesOf(kUpload).contains("Manifest processing already in progress")) << c.name;
        ASSERT_TRUE(processed.wait(TestSupport::waitBound())) << c.name;
        EXPECT_TRUE(processed[0][0].toBool()) << c.name;
        ASSERT_EQ(server.requests("/manifest").size(), 1) << c.name;
        EXPECT_EQ(sentManifest(), good) << c.name;
        EXPECT_EQ(server.requests("/manifest")[0].parts.value(2).content, "false") << c.name;
        EXPECT_EQ(server.requests("/manifest")[0].hasHeader("Authorization"), c.authorized) << c.name;
        EXPECT_EQ(messagesOf(kUpload).contains("No Kivalo => Get default paceling's"), !c.authorized) << c.name;
    }
}

TEST_F(ManifestUploaderTest, anEmptyManifestAsksForAGlobalUpdate)
{
    script(reply({}));
    ManifestUploader uploader(session, &view, nullptr);
    QSignalSpy processed(&uploader, &ManifestServiceManager::manifestProcessed);
    uploader.onUploadManifest(configuration, &preferences, QByteArray());
    ASSERT_TRUE(processed.wait(TestSupport::waitBound()));
    const auto sent = server.requests("/manifest");
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].parts.size(), 1);
    EXPECT_EQ(sent[0].parts[0].name, "global_reset");
    EXPECT_EQ(sent[0].parts[0].content, "true");
}

TEST_F(ManifestUploaderTest, downloadsAreWrittenAndDeletesAskedOfTheWatch)
{
    const QByteArray course = "course bytes";
    script(reply({ entry(0x00930001, "DOWNLOAD", serveFile(course)), entry(0x00010001, "DELETE"),
        entry(0x00020009, "DELETE", {}, ", \"ignoreMissing\": true"), entry(0x0093000a, "DELETE", {}, ", \"ignoreMissing\": true"),
        entry(0x00910002, "UPLOAD", CSKey::activity_upload, ", \"delete\": true") }));
    ManifestUploader uploader(session, &view, nullptr);
    QSignalSpy processed(&uploader, &ManifestServiceManager::manifestProcessed);
    uploader.onUploadManifest(configuration, &preferences, words({ 0x00000001, 0xFFFFFFFE }));
    ASSERT_TRUE(processed.wait(TestSupport::waitBound()));
    EXPECT_TRUE(processed[0][0].toBool());
    EXPECT_EQ(processed[0][1].value<Uploads>(), Uploads({ Upload { "0x00910002", true, false } }));
    EXPECT_EQ(view.requests, QStringList({ "delete 0x00010001", "delete 0x0093000a", "write 0x00930001" }));
    EXPECT_EQ(view.lastWrite, course);
    EXPECT_EQ(messagesOf("ManifestUploader::onDeleteFile"),
        QStringList({ "Delete file 0x00010001", "File not on device: 0x00020009", "Delete file 0x0093000a" }));
    EXPECT_EQ(messagesOf("ManifestUploader::onDownloadedFile"), QStringList { "Write downloaded file 0x00930001 (12 bytes)" });
}

TEST_F(ManifestUploaderTest, aFileIdIsFoundOnTheWatchWhateverItsCase)
{
    EXPECT_TRUE(ManifestUploader::isOnWatch(view.files, "0x0093000a"));
    EXPECT_TRUE(ManifestUploader::isOnWatch(view.files, "0X0093000A"));
    EXPECT_FALSE(ManifestUploader::isOnWatch(view.files, "0x0093000b"));
    EXPECT_FALSE(ManifestUploader::isOnWatch({}, "0x0093000a"));
}

} // namespace
