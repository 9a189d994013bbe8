/*
 * Checks how a watch's two description files are saved and loaded, and how .mkbin files become
 * stored uploads, all on real files below a temporary store root. The tests lay out a folder with
 * put(), call RetryUtils and then compare the folder's names, the contents and the log lines.
 * Several refusals look alike to the caller, so the log is what tells them apart. Converted files
 * get ids counting down from 0x0091ffff and the time of the test clock, which makes their names
 * predictable.
 */
#include "RetryUtils.h"

#include "FitnessDeviceInfo.h"
#include "Preferences.h"
#include "StoreTestSupport.h"
#include "TestPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QSharedPointer>

namespace {

using Key = PendingUploadsStore::Key;

// The name a conversion gives a file: the id, the clock's time and no attempts yet. It matches
// only while the clock stands at kNow, where the fixture puts it.
QString retryName(const char *fileId)
{
    return PendingUploadsStore::makeFileName(fileId, StoreTest::kNow, 0);
}

} // namespace

TEST_F(StoreTest, descriptionFilesReadBackWhatWasSaved)
{
    FitnessDeviceInfo info(L"W1");
    info.setProductId("0x00000bb9");
    info.setHwRevision("3");
    info.setSwVersion("1.8.42");
    const QString infoPath = root + "/W1/deviceinfo.dat";
    // Comes before the preferences, because saving the device info creates the watch folder and
    // saving the preferences does not.
    ASSERT_TRUE(RetryUtils::saveFitnessDeviceInfo(infoPath, info)) << "makes the watch folder";
    // On Unix this is mode 0700. Qt reports the owner's rights a second time as those of the
    // current user, so both sets are expected.
    EXPECT_EQ(QFileInfo(root + "/W1").permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ExeUser);
    FitnessDeviceInfo read;
    ASSERT_TRUE(RetryUtils::loadFitnessDeviceInfo(infoPath, read));
    EXPECT_EQ(read, info);

    Preferences preferences("W1");
    preferences.SetWatchName("Run Watch");
    ASSERT_TRUE(RetryUtils::savePreferences(root + "/W1/preferences.dat", preferences));
    // A second object whose name was not set, so "Run Watch" can only come from the file.
    Preferences readPreferences("W1");
    ASSERT_TRUE(RetryUtils::loadPreferences(root + "/W1/preferences.dat", readPreferences));
    EXPECT_EQ(readPreferences.GetWatchName(), "Run Watch");

    // Saving over an existing file must replace its content; the folder listing below then shows
    // that nothing else was left beside the two files.
    preferences.SetWatchName("Renamed");
    ASSERT_TRUE(RetryUtils::savePreferences(root + "/W1/preferences.dat", preferences));
    ASSERT_TRUE(RetryUtils::loadPreferences(root + "/W1/preferences.dat", readPreferences));
    EXPECT_EQ(readPreferences.GetWatchName(), "Renamed");
    EXPECT_EQ(namesIn("W1"), (QStringList { "deviceinfo.dat", "preferences.dat" })) << "no staging file left";
}

TEST_F(StoreTest, preferencesAreNotSavedIntoAFolderThatIsMissing)
{
    EXPECT_FALSE(RetryUtils::savePreferences(root + "/W9/preferences.dat", Preferences("W9")));
    EXPECT_FALSE(QFileInfo::exists(root + "/W9"));
    ASSERT_EQ(log.linesOf("RetryUtils::savePreferenceData").size(), 1);
    // Only the start of the line is compared, leaving the error that follows it open.
    EXPECT_TRUE(log.linesOf("RetryUtils::savePreferenceData")[0].startsWith(
        QString("Information|Failed to write prefs %1/W9/preferences.dat. Error ").arg(root)));
}

TEST_F(StoreTest, descriptionLoadsTellMissingFromBroken)
{
    Preferences preferences("W1");
    EXPECT_FALSE(RetryUtils::loadPreferences(root + "/W1/preferences.dat", preferences));
    put("W1/preferences.dat", "<?xml version='1.0'?><preferences><unclosed>");
    EXPECT_FALSE(RetryUtils::loadPreferences(root + "/W1/preferences.dat", preferences));
    // Both loads return false. A missing file is logged as information and an unreadable one as an
    // error, in the order of the two calls.
    EXPECT_EQ(log.linesOf("RetryUtils::loadPreferenceData"),
        (QStringList { QString("Information|Missing Prefs: %1/W1/preferences.dat").arg(root),
            QString("Error|Failed to read preferences: %1/W1/preferences.dat").arg(root) }));

    FitnessDeviceInfo info;
    EXPECT_FALSE(RetryUtils::loadFitnessDeviceInfo(root + "/W1/deviceinfo.dat", info));
    EXPECT_TRUE(log.linesOf("RetryUtils::loadFitnessDeviceInfo")
                    .contains(QString("Information|Missing devinfo file: %1/W1/deviceinfo.dat").arg(root)));
}

TEST_F(StoreTest, deviceInfoIsReadUpToItsFirstZeroByteAsLatin1)
{
    FitnessDeviceInfo info(L"W1");
    info.setSwVersion("1.8.42");
    QByteArray bytes = QByteArray::fromStdString(info.serialize());
    // Byte 0xe9 is é in Latin-1 but not valid UTF-8 at this place, so it tells which decoding is
    // used.
    bytes.replace("1.8.42", "1.8.42\xe9");
    // The length of 19 is given because the literal begins with a zero byte, at which a QByteArray
    // made without a length would end. The open brace would spoil the JSON if it were read.
    put("W1/deviceinfo.dat", bytes + QByteArray("\0trailing garbage {", 19));
    FitnessDeviceInfo read;
    ASSERT_TRUE(RetryUtils::loadFitnessDeviceInfo(root + "/W1/deviceinfo.dat", read));
    // The same é, now as its two UTF-8 bytes.
    EXPECT_EQ(read.getSwVersion(), "1.8.42\xc3\xa9");
    EXPECT_EQ(read.getMUID(), L"W1");
}

TEST_F(StoreTest, mkbinFilesOfTheStoreFolderBecomeStoredWorkouts)
{
    // A file is taken when its name ends in lower-case .mkbin and its first byte is 0x20. The
    // others each miss one condition: ride starts with 0x21, empty has no first byte, high starts
    // with 0xff, and RUN.MKBIN and notes.txt have the right byte but the wrong name.
    put("W1/run.mkbin", "\x20run data");
    put("W1/ride.mkbin", "\x21ride data");
    put("W1/RUN.MKBIN", "\x20upper case");
    put("W1/empty.mkbin", "");
    put("W1/high.mkbin", "\xff high");
    put("W1/0x00910003-1456800000-1", "stored");
    put("W1/deviceinfo.dat", "{}");
    put("W1/preferences.dat", "<prefs/>");
    put("W1/notes.txt", "\x20notes");
    auto store = QSharedPointer<PendingUploadsStore>::create(root);
    RetryUtils::makeMKBinRetries(store, "W1");

    EXPECT_EQ(namesIn("W1"),
        (QStringList { "0x00910003-1456800000-1", retryName("0x0091ffff"), "RUN.MKBIN", "deviceinfo.dat",
            "empty.mkbin", "high.mkbin", "notes.txt", "preferences.dat", "ride.mkbin" }));
    // The header byte is part of the upload and stays in the content.
    EXPECT_EQ(contents("W1/" + retryName("0x0091ffff")), "\x20run data");
    // The converted run is the only key; the 0x00910003 file put there by hand is left alone and
    // not counted.
    ASSERT_EQ(store->getKeys().size(), 1);
    PendingUploadsStore::File record;
    ASSERT_TRUE(store->getFile(store->getKeys().first(), record));
    EXPECT_EQ(record.fileId, "0x0091ffff");
    EXPECT_EQ(record.timeSecs, kNow);
    EXPECT_EQ(record.attempts, 0);
    EXPECT_EQ(contents("W1/0x00910003-1456800000-1"), "stored");

    // The header is logged as a signed number: 0x21 gives 33, a file without bytes gives 0 and
    // 0xff gives -1.
    const QStringList headers = log.linesOf("RetryUtils::isMKBinFile");
    EXPECT_TRUE(headers.contains(QString("Error|Wrong header (33) in file %1/W1/ride.mkbin").arg(root)));
    EXPECT_TRUE(headers.contains(QString("Error|Wrong header (0) in file %1/W1/empty.mkbin").arg(root)));
    EXPECT_TRUE(headers.contains(QString("Error|Wrong header (-1) in file %1/W1/high.mkbin").arg(root)));
    const QStringList lines = log.linesOf("RetryUtils::makeMKBinRetries");
    EXPECT_TRUE(lines.contains(QString("Error|File is not a mkbin: %1/W1/RUN.MKBIN").arg(root)));
    EXPECT_TRUE(lines.contains(QString("Error|File is not a mkbin: %1/W1/notes.txt").arg(root)));
    // What the store and the watch's descriptions keep there is no fault.
    for (const char *own : { "0x00910003-1456800000-1", "deviceinfo.dat", "preferences.dat" })
        EXPECT_FALSE(lines.contains(QString("Error|File is not a mkbin: %1/W1/%2").arg(root, own))) << own;
    EXPECT_TRUE(lines.contains(
        QString("Information|%1/W1/run.mkbin changed to retry %2").arg(root, retryName("0x0091ffff"))));
}

TEST_F(StoreTest, retryNamesCountDownWithOneTimePerCallAndSkipTakenNames)
{
    // The literal is split because a and b and c are hex digits: written in one piece, "\x20a"
    // would be read as a single escape that does not fit a char.
    put("W1/a.mkbin",
        "\x20"
        "a");
    put("W1/b.mkbin",
        "\x20"
        "b");
    put("W1/c.mkbin",
        "\x20"
        "c");
    // Takes the second name in advance. In name order a gets ffff, b finds fffe taken and gets
    // fffd, and c goes on with fffc, all with the same time.
    put("W1/" + retryName("0x0091fffe"), "taken");
    auto store = QSharedPointer<PendingUploadsStore>::create(root);
    RetryUtils::makeMKBinRetries(store, "W1");
    EXPECT_EQ(contents("W1/" + retryName("0x0091ffff")),
        "\x20"
        "a");
    EXPECT_EQ(contents("W1/" + retryName("0x0091fffe")), "taken");
    EXPECT_EQ(contents("W1/" + retryName("0x0091fffd")),
        "\x20"
        "b");
    EXPECT_EQ(contents("W1/" + retryName("0x0091fffc")),
        "\x20"
        "c");
    EXPECT_EQ(store->getKeys().size(), 3);
    // 145 is 0x91, the byte that the ids 0x0091.... have in common.
    EXPECT_EQ(store->getKeysByType("W1", 145).size(), 3);
}

TEST_F(StoreTest, aFolderFullOfRetryNamesPassesTheFileByAndKeepsIt)
{
    // Fills the 100 names from 0x0091ffff down to 0x0091ff9c, after which the conversion gives up.
    // The id is padded to eight digits, as in the names it has to block.
    for (quint32 id = 0x0091ffff; id > 0x0091ffff - 100; --id)
        put("W1/" + retryName(qPrintable(QString("0x%1").arg(id, 8, 16, QChar('0')))), "taken");
    put("W1/run.mkbin", "\x20run");
    auto store = QSharedPointer<PendingUploadsStore>::create(root);
    RetryUtils::makeMKBinRetries(store, "W1");
    EXPECT_TRUE(store->getKeys().isEmpty());
    // Giving up must not cost the user the recording: the file keeps its name and content.
    EXPECT_EQ(contents("W1/run.mkbin"), "\x20run");
    EXPECT_TRUE(log.linesOf("RetryUtils::makeMKBinRetries")
                    .contains(QString("Warning|%1/W1 contains too many retries").arg(root)));
}

TEST_F(StoreTest, droppedFilesAreCopiedIntoTheStoreAndStayWhereTheyAre)
{
    const QString dropped = dir.write("Desktop/run.mkbin", "\x20run");
    const QString other = dir.write("Desktop/notes.txt", "\x20notes");
    const QString missing = dir.filePath("Desktop/gone.mkbin");
    auto store = QSharedPointer<PendingUploadsStore>::create(root);
    // Unlike makeMKBinRetries, which renames files inside the watch folder, this copies. One bad
    // file in the list does not stop the others.
    RetryUtils::addMKBinsForRetry({ dropped, other, missing }, store, "W1");

    EXPECT_EQ(dir.read("Desktop/run.mkbin"), "\x20run");
    EXPECT_EQ(contents("W1/" + retryName("0x0091ffff")), "\x20run");
    EXPECT_EQ(store->getKeys().size(), 1);
    // A file that is not there is logged like an empty one, with header 0.
    EXPECT_TRUE(log.linesOf("RetryUtils::isMKBinFile")
                    .contains(QString("Error|Wrong header (0) in file %1").arg(missing)));
    EXPECT_TRUE(log.linesOf("RetryUtils::makeMKBinRetries")
                    .contains(QString("Error|File is not a mkbin: %1").arg(other)));
}

TEST_F(StoreTest, conversionsRefuseAnOutsideMuid)
{
    put("x/run.mkbin", "\x20run");
    // The store's root is one level deeper here, so that "../x" leads to a folder that really
    // exists and holds a convertible file. Only the refusal of the id keeps it from being taken.
    auto store = QSharedPointer<PendingUploadsStore>::create(root + "/W1");
    RetryUtils::makeMKBinRetries(store, "../x");
    RetryUtils::addMKBinsForRetry({ root + "/x/run.mkbin" }, store, "../x");
    EXPECT_TRUE(store->getKeys().isEmpty());
    // The file is where it was, and not even the store's own folder W1 was created.
    EXPECT_EQ(
        everything(), (QStringList { "Marlek Sports", "Marlek Sports/x", "Marlek Sports/x/run.mkbin" }));
}
