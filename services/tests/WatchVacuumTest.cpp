/*
 * Runs WatchVacuum, which reads files from a watch, packs them into WATCH_FILES.zip with a
 * DIRLIST.txt and reports the result through GotFiles. The fixture's run starts it and collects
 * the flags, and the entriesOf helpers unpack the archive so that names, bytes, modes and times
 * can be compared. The tests cover which files are listed, read and packed, and how a run ends on
 * failure. The last one passes the archive and a log copy on to MinidumpUploader and searches what
 * was sent for account tokens.
 */
#include "WatchVacuum.h"

#include "FakeSessionView.h"
#include "MinidumpUploader.h"
#include "Preferences.h"
#include "SimulatedWatch.h"
#include "SupportTestSupport.h"
#include "PostedEvents.h"
#include "TestWait.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <sys/stat.h>

using Request = FakeSessionView::Request;

namespace {

const QString kWorkoutA = QStringLiteral("0x00910000");
const QString kWorkoutB = QStringLiteral("0x00910001");
// The listing marks this file DONT SEND, and it is not read at all.
const QString kLifeQ = QStringLiteral("0x00a60000");
// This one is packed with its tokens emptied, or left out when it does not parse.
const QString kPrefs = QStringLiteral("0x00f20000");

struct Entry
{
    QString name;
    QByteArray bytes;
    quint32 mode = 0;
    QDateTime time;
};

// The entries of a zip archive, in order.
QList<Entry> entriesOf(QIODevice *device)
{
    QList<Entry> entries;
    QuaZip zip(device);
    // Bytes that are no zip give an empty list and no failure. The support run relies on this when
    // it tries each uploaded body as an archive.
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        // The upper half of the external attributes holds the Unix mode: a regular file with 0644
        // is octal 100644, or 0x81a4, stored as 0x81a40000.
        entries << Entry { info.name, file.readAll(), info.externalAttr >> 16, info.dateTime };
        // QuaZip reads through the archive's current entry, so the file is closed before the loop
        // moves on.
        file.close();
    }
    return entries;
}

QList<Entry> entriesOf(const QString &path)
{
    // Not opened here, because QuaZip opens the device itself.
    QFile file(path);
    return entriesOf(&file);
}

QStringList namesOf(const QList<Entry> &entries)
{
    QStringList names;
    for (const Entry &entry : entries)
        names << entry.name;
    return names;
}

QByteArray bytesOf(const QList<Entry> &entries, const QString &name)
{
    for (const Entry &entry : entries) {
        if (entry.name == name)
            return entry.bytes;
    }
    // Keeps a missing entry apart from one that is there but empty, which listingEdgeCases needs.
    return "<missing>";
}

class WatchVacuumTest : public SupportTest
{
protected:
    QString archive() const { return folder.filePath("WATCH_FILES.zip"); }

    // One run; its GotFiles flags in order.
    QList<bool> run(WatchVacuum &vacuum)
    {
        // All flags are kept, not just the last, so a run that reported twice would fail the
        // comparison with a list of one.
        QList<bool> flags;
        QObject::connect(&vacuum, &WatchVacuum::GotFiles, [&flags](bool ok) { flags << ok; });
        vacuum.getFiles();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !flags.isEmpty(); }, TestSupport::waitBound()));
        // Anything more the watch would report has come after its queued answers.
        TestSupport::deliverPostedEvents();
        return flags;
    }

    TestSupport::TempDir folder;
};

// The watch's listing as the application holds it when the user asks for the archive.
bool listed(TestSupport::SimulatedWatch &watch)
{
    bool done = false;
    QObject::connect(watch.view.data(), &IFilteredSessionManager::sessionFilesListed, [&done] { done = true; });
    // This only asks; the listing itself arrives later with sessionFilesListed.
    watch.view->onReadFiles();
    return QTest::qWaitFor([&] { return done; }, TestSupport::waitBound());
}

} // namespace

TEST_F(WatchVacuumTest, watchFilesGoIntoTheArchiveWithTheListing)
{
    TestSupport::SimulatedWatch watch;
    watch.putFile(kWorkoutA, QByteArray(3000, 'a'));
    watch.putFile(kWorkoutB, "second workout");
    watch.putFile(kLifeQ, "heart data");
    ASSERT_TRUE(watch.plugIn());
    ASSERT_TRUE(listed(watch));

    WatchVacuum vacuum(watch.view, folder.path());
    EXPECT_EQ(run(vacuum), QList<bool> { true });
    EXPECT_EQ(vacuum.getFileList(), QList<QString> { archive() });
    const QList<Entry> entries = entriesOf(archive());
    EXPECT_EQ(namesOf(entries), QStringList({ kWorkoutA + ".bin", kWorkoutB + ".bin", "DIRLIST.txt" }));
    EXPECT_EQ(bytesOf(entries, kWorkoutA + ".bin"), QByteArray(3000, 'a'));
    EXPECT_EQ(bytesOf(entries, kWorkoutB + ".bin"), "second workout");
    // The session lists an entry of its own without a "0x" id: counted, not listed, not read.
    EXPECT_EQ(log.linesOf("WatchVacuum::getFiles"), QStringList({ "Information|Requesting 4 files", "Information|Skip: EphUpdateAtv" }));
    // The first half describes the watch's listing, the second the files fetched. Four entries are
    // counted but three are shown, since the one without "0x" is skipped, and 0x00a60000 is shown
    // but not fetched, which leaves two.
    EXPECT_EQ(bytesOf(entries, "DIRLIST.txt"),
        "Read 4 files\n"
        "0x00910000 (3000 bytes)\n"
        "0x00910001 (14 bytes)\n"
        "0x00a60000 (10 bytes) DONT SEND\n"
        "Got 2 files\n"
        "0x00910000.bin (3000 bytes) OK\n"
        "0x00910001.bin (14 bytes) OK\n");
}

TEST_F(WatchVacuumTest, entriesAreRegularFilesWithTheFoldersTime)
{
    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    view->setAnswering(FakeSessionView::Answering::Queued);
    view->putFile(kWorkoutA, "workout");
    WatchVacuum vacuum(view, folder.path());
    ASSERT_EQ(run(vacuum), QList<bool> { true });
    // Creating the archive can itself change the folder's time, and together with the two-second
    // steps of zip times this is why the check below allows a difference.
    const QDateTime folderTime = QFileInfo(folder.path()).lastModified();
    const QList<Entry> entries = entriesOf(archive());
    ASSERT_EQ(entries.size(), 2);
    for (const Entry &entry : entries) {
        // S_IFMT picks out the file type and 07777 the permission bits, so the two halves of the
        // mode are checked apart.
        EXPECT_EQ(entry.mode & S_IFMT, quint32(S_IFREG)) << entry.name.toStdString();
        EXPECT_EQ(entry.mode & 07777, 0644u) << entry.name.toStdString();
        // Zip times keep even seconds.
        EXPECT_LE(qAbs(entry.time.secsTo(folderTime)), 2) << entry.name.toStdString();
    }
}

TEST_F(WatchVacuumTest, listingEdgeCases)
{
    struct Case
    {
        const char *name;
        QStringList ids;
        // Goes with ids by index, so both lists need the same length.
        QList<QByteArray> contents;
        QStringList entries;
        QByteArray listing;
    } cases[] = {
        { "empty watch", {}, {}, { "DIRLIST.txt" }, "Read 0 files\nGot 0 files\n" },
        { "id without 0x", { "settings.bin", kWorkoutA }, { "s", "w" }, { kWorkoutA + ".bin", "DIRLIST.txt" },
            "Read 2 files\n0x00910000 (1 bytes)\nGot 1 files\n0x00910000.bin (1 bytes) OK\n" },
        { "empty file", { kWorkoutA }, { "" }, { kWorkoutA + ".bin", "DIRLIST.txt" },
            "Read 1 files\n0x00910000 (0 bytes)\nGot 1 files\n0x00910000.bin (0 bytes) OK\n" },
    };
    for (const Case &c : cases) {
        // A leftover file of the same name has to be replaced. If it stayed, entriesOf would find
        // no archive and the names would not match. It also overwrites the archive of the case
        // before.
        folder.write("WATCH_FILES.zip", "an earlier archive, not a zip at all");
        QSharedPointer<FakeSessionView> view(new FakeSessionView);
        view->setAnswering(FakeSessionView::Answering::Queued);
        for (int i = 0; i < c.ids.size(); ++i)
            view->putFile(c.ids[i], c.contents[i]);
        WatchVacuum vacuum(view, folder.path());
        EXPECT_EQ(run(vacuum), QList<bool> { true }) << c.name;
        const QList<Entry> entries = entriesOf(archive());
        EXPECT_EQ(namesOf(entries), c.entries) << c.name;
        EXPECT_EQ(bytesOf(entries, "DIRLIST.txt"), c.listing) << c.name;
        // "settings.bin" is counted in "Read 2 files" but neither listed nor requested from the
        // watch.
        EXPECT_FALSE(view->requestsOf(Request::Read).contains("settings.bin")) << c.name;
    }
}

TEST_F(WatchVacuumTest, aWatchErrorEndsTheRunOnceWithoutAnArchive)
{
    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    view->setAnswering(FakeSessionView::Answering::Queued);
    view->putFile(kWorkoutA, "a");
    view->putFile(kWorkoutB, "b");
    view->failRequests(Request::Read, 4, kWorkoutA);
    WatchVacuum vacuum(view, folder.path());
    // Workout B can still be read, yet one failed file is enough to end the run, with a single
    // false.
    EXPECT_EQ(run(vacuum), QList<bool> { false });
    // A disconnection after the end must have no effect; a second log line below would show that
    // it had.
    view->unplug();
    TestSupport::deliverPostedEvents();
    EXPECT_FALSE(QFileInfo::exists(archive()));
    EXPECT_TRUE(vacuum.getFileList().isEmpty());
    EXPECT_EQ(log.linesOf("WatchVacuum::onPreserverError"), QStringList { "Information|Failed to get files from watch" });
}

TEST_F(WatchVacuumTest, anArchiveThatCannotBeMadeEndsTheRunWithFalse)
{
    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    view->setAnswering(FakeSessionView::Answering::Queued);
    view->putFile(kWorkoutA, "a");
    // The read succeeds here, and the failure comes from the target folder, which does not exist.
    WatchVacuum vacuum(view, folder.filePath("no-such-folder"));
    EXPECT_EQ(run(vacuum), QList<bool> { false });
    EXPECT_TRUE(vacuum.getFileList().isEmpty());
}

TEST_F(WatchVacuumTest, preferencesThatDoNotParseAreLeftOut)
{
    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    view->setAnswering(FakeSessionView::Answering::Queued);
    // The document breaks off inside the token element. It has 13 + 17 + 5 = 35 bytes, the size
    // shown in the listing.
    view->putFile(kPrefs, "<preferences><KivaloAuthToken>plain");
    WatchVacuum vacuum(view, folder.path());
    EXPECT_EQ(run(vacuum), QList<bool> { true });
    const QList<Entry> entries = entriesOf(archive());
    // The file was fetched, so it counts under "Got 1 files", but it is marked DONT SEND instead
    // of being packed. The run still ends with true.
    EXPECT_EQ(namesOf(entries), QStringList { "DIRLIST.txt" });
    EXPECT_EQ(bytesOf(entries, "DIRLIST.txt"),
        "Read 1 files\n0x00f20000 (35 bytes)\nGot 1 files\n0x00f20000.bin (35 bytes) DONT SEND\n");
}

TEST_F(WatchVacuumTest, theGolfMarkerOfThePreferencesTypeGoesInAsItIs)
{
    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    view->setAnswering(FakeSessionView::Answering::Queued);
    // Shares the type 0x00f2 with the preferences but is one byte and not a document, so the rule
    // for unparsable preferences must not drop it.
    view->putFile(QStringLiteral("0x00f21111"), QByteArray(1, '\x01'));
    WatchVacuum vacuum(view, folder.path());
    EXPECT_EQ(run(vacuum), QList<bool> { true });
    const QList<Entry> entries = entriesOf(archive());
    EXPECT_EQ(namesOf(entries), QStringList({ "0x00f21111.bin", "DIRLIST.txt" }));
    EXPECT_EQ(bytesOf(entries, "0x00f21111.bin"), QByteArray(1, '\x01'));
}

// A support run as the settings page makes it: the archive and the log copies through the
// uploader. Neither token reaches any uploaded body, the archive, or the log.
TEST_F(WatchVacuumTest, aSupportRunSendsNoAccountSecret)
{
    writePrefs("[App]\nPreferencesTokenKey=R4T8M2W6Q1Z5\n");
    const QString token = QStringLiteral("tok3nOfTheAccountXYZ");
    const QString secret = QStringLiteral("s3cretOfTheAccountQRS");
    TestSupport::SimulatedWatch watch;
    Preferences preferences(watch.muid);
    preferences.SetWatchName("Trail watch");
    preferences.SaveKivaloTokens(token, secret);
    QByteArray document;
    ASSERT_TRUE(preferences.Serialize(document));
    // The second group captures the text of either element as it stands in the document, so the
    // search below covers the stored forms as well as the plain ones.
    const QRegularExpression element("<(KivaloAuthToken|KivaloTokenSecret)>([^<]+)<");
    QList<QByteArray> secrets = { token.toUtf8(), secret.toUtf8() };
    for (auto match = element.globalMatch(QString::fromUtf8(document)); match.hasNext();)
        secrets << match.next().captured(2).toUtf8();
    // Two plain values and two stored ones.
    ASSERT_EQ(secrets.size(), 4) << document.toStdString();
    // Pairs each plain value with its stored form, 0 with 2 and 1 with 3, which relies on the
    // token coming before the secret in the document.
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(secrets[i], secrets[i + 2]) << "stored scrambled";
    watch.putFile(kPrefs, document);
    watch.putFile(kWorkoutA, "workout");
    ASSERT_TRUE(watch.plugIn());
    ASSERT_TRUE(listed(watch));

    WatchVacuum vacuum(watch.view, folder.path());
    ASSERT_EQ(run(vacuum), QList<bool> { true });
    const QByteArray archived = bytesOf(entriesOf(archive()), kPrefs + ".bin");
    // The rest of the document must survive, so that only the tokens are missing and not the whole
    // content.
    EXPECT_TRUE(archived.contains("<watchName>Trail watch</watchName>")) << archived.toStdString();
    EXPECT_TRUE(archived.contains("<KivaloAuthToken></KivaloAuthToken>") || archived.contains("<KivaloAuthToken/>"))
        << archived.toStdString();

    // Written after the run, so the copy includes what the archiving itself logged.
    QFile logCopy(folder.filePath("Log.txt"));
    ASSERT_TRUE(logCopy.open(QIODevice::WriteOnly));
    logCopy.write(log.lines().join('\n').toUtf8());
    // Closing writes out the buffered text before the uploader reads the file.
    logCopy.close();
    const auto configuration = service();
    const FitnessDeviceInfo identity(watch.muid.toStdWString());
    for (const char *id : { "0xC011EC70", "0xC0DEFEED" })
        server.answer(uploadPath(configuration, identity, id), TestSupport::Reply(200, "stored"));
    MinidumpUploader uploader(vacuum.getFileList() + QList<QString> { logCopy.fileName() }, configuration, &identity);
    QSignalSpy finished(&uploader, &MinidumpUploader::finished);
    uploader.StartUpload();
    ASSERT_TRUE(finished.wait(TestSupport::waitBound()));
    EXPECT_TRUE(finished[0][1].toBool());

    QList<QByteArray> bodies;
    for (const auto &recorded : server.requests()) {
        if (!recorded.path.startsWith("/anon/"))
            continue;
        // The bodies travel compressed, and the archive's entries may be compressed once more, so
        // each layer is unpacked; a search of the raw bytes could miss a token.
        bodies << qUncompress(recorded.body);
        QBuffer zipped(&bodies.last());
        // entriesOf returns its complete list before the loop appends to bodies, so the buffer
        // over the last body is no longer read when the list grows.
        for (const Entry &entry : entriesOf(&zipped))
            bodies << entry.bytes;
    }
    // The log copy is no zip and adds nothing beyond itself. The archive adds itself, the
    // preferences, the workout and DIRLIST.txt. The exact count keeps the search from passing on
    // an empty list.
    ASSERT_EQ(bodies.size(), 5) << "the log, the archive and its three entries";
    for (const QByteArray &body : qAsConst(bodies)) {
        for (const QByteArray &hidden : qAsConst(secrets))
            EXPECT_FALSE(body.contains(hidden)) << hidden.toStdString() << " in " << body.left(200).toStdString();
    }
    // Read again after the upload, so lines logged by the uploader are searched too.
    for (const QString &line : log.lines()) {
        for (const QByteArray &hidden : qAsConst(secrets))
            EXPECT_FALSE(line.toUtf8().contains(hidden)) << line.toStdString();
    }
}
