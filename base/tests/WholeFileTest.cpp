#include "FullDisk.h"
#include "IniFile.h"
#include "TempDir.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

// The test folders lie on a small disk of their own only under run-on-small-disk.sh.
bool onSmallDisk(const TestSupport::TempDir &dir)
{
    const QString disk = qEnvironmentVariable("ORVANE_SMALL_DISK");
    return !disk.isEmpty() && dir.path().startsWith(disk);
}

// Writes `bytes` whole to `path` through one of the writers of small files.
using Writer = std::function<bool(const QString &path, const QByteArray &bytes)>;

bool wholeFile(const QString &path, const QByteArray &bytes)
{
    QFileDevice::FileError error = QFileDevice::NoError;
    int number = -1;
    const bool written = WholeFile::write(path, bytes, &error, WholeFile::Access::AsReplaced, &number);
    // A failure always says what it was.
    EXPECT_EQ(written, error == QFileDevice::NoError);
    EXPECT_EQ(written, number == 0);
    return written;
}

bool iniFile(const QString &path, const QByteArray &bytes)
{
    IniFile ini;
    ini.SetKeyValue(QStringLiteral("S"), QStringLiteral("k"), QString::fromLatin1(bytes));
    int number = -1;
    const bool written = ini.WriteFile(path, &number);
    EXPECT_EQ(written, number == 0);
    return written;
}

// What the file holds once the writer wrote `bytes` (as the ini file writes them).
QByteArray asWritten(const char *writer, const QByteArray &bytes)
{
    return QByteArray(writer) == "IniFile" ? "[S]\r\nk=" + bytes + "\r\n" : bytes;
}

enum class Disk { Room, Full, FolderAtTheName };

struct Case
{
    const char *name;
    const char *writer;
    Writer write;
    Disk disk;
    bool existing;
    int size;
};

class OnASmallDisk : public ::testing::TestWithParam<Case>
{ };

TEST_P(OnASmallDisk, onAFullDiskAWholeFileIsWrittenOrTheOldOneKeptAndTheFailureReported)
{
    const Case &c = GetParam();
    TestSupport::TempDir dir;
    if (!onSmallDisk(dir))
        GTEST_SKIP() << "needs run-on-small-disk.sh";
    const QString folder = dir.filePath(QStringLiteral("files"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/list.txt");
    const QByteArray old = "a line of text the file held before\n";
    if (c.existing)
        dir.write(QStringLiteral("files/list.txt"), old);
    if (c.disk == Disk::FolderAtTheName) {
        ASSERT_TRUE(QDir().mkpath(path));
    }
    std::unique_ptr<TestSupport::FullDisk> full;
    if (c.disk == Disk::Full) {
        full = std::make_unique<TestSupport::FullDisk>(dir.path());
        ASSERT_TRUE(full->holds());
    }
    const QByteArray bytes(c.size, 'n');

    const bool written = c.write(path, bytes);

    EXPECT_EQ(written, c.disk == Disk::Room);
    if (written) {
        EXPECT_EQ(dir.read(QStringLiteral("files/list.txt")), asWritten(c.writer, bytes));
    } else if (c.disk == Disk::FolderAtTheName) {
        EXPECT_TRUE(QFileInfo(path).isDir());
    } else if (c.existing) {
        EXPECT_EQ(dir.read(QStringLiteral("files/list.txt")), old);
    } else {
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // No temporary stays behind, whatever the outcome.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const bool there = written || c.existing || c.disk == Disk::FolderAtTheName;
    EXPECT_EQ(names, there ? QStringList { QStringLiteral("list.txt") } : QStringList());
}

const Case kCases[] = {
    { "wholeFileWithRoom", "WholeFile", wholeFile, Disk::Room, true, 200 },
    { "wholeFileNewWithRoom", "WholeFile", wholeFile, Disk::Room, false, 200 },
    // The write Qt's save file reports as done, leaving an empty file: 200 bytes on a full disk.
    { "wholeFileSmallOnAFullDisk", "WholeFile", wholeFile, Disk::Full, true, 200 },
    { "wholeFileNewOnAFullDisk", "WholeFile", wholeFile, Disk::Full, false, 200 },
    { "wholeFileLargeOnAFullDisk", "WholeFile", wholeFile, Disk::Full, true, 64 * 1024 },
    { "wholeFileFolderAtTheName", "WholeFile", wholeFile, Disk::FolderAtTheName, false, 200 },
    { "iniFileWithRoom", "IniFile", iniFile, Disk::Room, true, 200 },
    { "iniFileSmallOnAFullDisk", "IniFile", iniFile, Disk::Full, true, 200 },
    { "iniFileNewOnAFullDisk", "IniFile", iniFile, Disk::Full, false, 200 },
};

INSTANTIATE_TEST_SUITE_P(Writers, OnASmallDisk, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

// What a write killed before its rename leaves is known by its name, the name of the file it was
// for; a name someone chose beside it is not taken for one.
TEST(WholeFile, aTemporaryIsKnownByItsNameAndNoOtherNameIs)
{
    TestSupport::TempDir dir;
    for (int i = 0; i < 20; ++i) {
        WholeFile::Temporary temporary(dir.path(), QStringLiteral("a.Log.txt."));
        ASSERT_FALSE(temporary.path().isEmpty());
        const QString name = QFileInfo(temporary.path()).fileName();
        EXPECT_EQ(WholeFile::targetOfTemporary(name), "a.Log.txt") << name.toStdString();
    }
    const struct
    {
        const char *name;
        const char *target;
    } names[] = {
        { "prefs.ini.Q7x2Za", "prefs.ini" },
        { "a.Log.txt.Zzzzzz", "a.Log.txt" },
        { "a.Log.txt.backup", "" },
        { "a.Log.txt.7abcde", "" },
        { "a.Log.txt.Abcde", "" },
        { "a.Log.txt.Abcdefg", "" },
        { "a.Log.txt.Abc-de", "" },
        { "a.Log.txt.Abc\u00e9de", "" },
        { "a.Log.txtXAbcdef", "" },
        { ".Abcdef", "" },
        { "Abcdef", "" },
    };
    for (const auto &each : names)
        EXPECT_EQ(WholeFile::targetOfTemporary(QString::fromUtf8(each.name)), each.target) << each.name;
}

// Files placed to be synced later: each under its name with its bytes once placed, the
// temporaries gone; one sync of their disk then answers for all of them, and a disk that cannot
// be reached says why.
TEST(WholeFile, filesPlacedForALaterSyncAreNamedWholeAndOneSyncOfTheirDiskCoversThem)
{
    TestSupport::TempDir dir;
    std::vector<std::unique_ptr<WholeFile::Temporary>> written;
    for (int i = 0; i < 3; ++i) {
        written.push_back(std::make_unique<WholeFile::Temporary>(dir.filePath(QStringLiteral("t%1.mp3.part").arg(i))));
        ASSERT_TRUE(written.back()->append(QByteArray(1000 + i, char('a' + i))));
        ASSERT_TRUE(written.back()->finish(WholeFile::Sync::Later));
    }
    // Closed and not placed: still under their temporary names only.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "t0.mp3.part", "t1.mp3.part", "t2.mp3.part" }));
    int error = -1;
    ASSERT_TRUE(WholeFile::syncDisk(dir.path(), &error));
    EXPECT_EQ(error, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(written.at(size_t(i))->place(QStringLiteral("t%1.mp3").arg(i), true, WholeFile::Access::AsReplaced, WholeFile::Sync::Later),
            WholeFile::Outcome::Done);
    }
    written.clear();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "t0.mp3", "t1.mp3", "t2.mp3" }));
    EXPECT_EQ(dir.read(QStringLiteral("t2.mp3")), QByteArray(1002, 'c'));
    EXPECT_FALSE(WholeFile::syncDisk(dir.filePath(QStringLiteral("absent")), &error));
    EXPECT_EQ(error, ENOENT);
}
