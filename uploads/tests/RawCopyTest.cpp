#include "ExportHelper.h"
#include "RawCopy.h"
#include "ScopedTimeZone.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The export tree below the test folder, as the application sets it up.
class RawCopyTest : public StoreTest
{
protected:
    RawCopyTest() { ExportHelper::setHomePath(dir.path()); }
    ~RawCopyTest() override { ExportHelper::setHomePath(QString()); }

    const TestSupport::ScopedTimeZone utc { "UTC0" };
};

} // namespace

// A copy kept in place of an upload never takes another file's place: the same bytes kept
// again are that copy, other bytes of the same name and second take the next name.
TEST_F(RawCopyTest, aKeptCopyNeverReplacesAnotherFile)
{
    const QString first = RawCopy::keep("Run Watch", "0x00910001", "workout", kNow);
    EXPECT_EQ(first, root + "/Run Watch/2016-03-01/0x00910001_07-25-12.mkbin");
    EXPECT_EQ(contents("Run Watch/2016-03-01/0x00910001_07-25-12.mkbin"), "workout");

    EXPECT_EQ(RawCopy::keep("Run Watch", "0x00910001", "workout", kNow), first);
    const QString other = RawCopy::keep("Run Watch", "0x00910001", "another workout", kNow);
    EXPECT_EQ(other, root + "/Run Watch/2016-03-01/0x00910001_07-25-12 (2).mkbin");
    EXPECT_EQ(contents("Run Watch/2016-03-01/0x00910001_07-25-12.mkbin"), "workout");
    EXPECT_EQ(contents("Run Watch/2016-03-01/0x00910001_07-25-12 (2).mkbin"), "another workout");
    // Nothing staged is left beside the copies.
    EXPECT_EQ(QDir(root + "/Run Watch/2016-03-01").entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A watch name is one folder, whatever it holds.
    EXPECT_EQ(RawCopy::keep("../up", "0x00b10001", "steps", kNow), root + "/_.._up/2016-03-01/0x00b10001_07-25-12.mkbin");
    EXPECT_TRUE(log.linesOf("RawCopy::keep").isEmpty());
}

// A kill during a copy leaves its staging file in the dated folder; the store's first load of
// the run takes it away, and nothing of the user's that only looks alike.
TEST_F(RawCopyTest, theLoadAtStartSweepsUnfinishedCopiesAndNothingElse)
{
    const auto mode = [this](const QString &relative, QFile::Permissions permissions) {
        EXPECT_TRUE(QFile::setPermissions(root + "/" + relative, permissions)) << relative.toStdString();
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions usual = owner | QFile::ReadGroup | QFile::ReadOther;
    const QStringList unfinished { "Pier Loop/2016-03-01/.partial-XssZIL", "Pier Loop/Invalid/.partial-a1B2c3" };
    for (const QString &path : unfinished) {
        put(path, QByteArray(1000, 'x'));
        mode(path, owner);
    }
    const QStringList users { "Pier Loop/2016-03-01/.partial-XssZIL.odt", "Pier Loop/2016-03-01/.partial-notes",
        "Pier Loop/2016-03-01/partial-XssZIL", "Pier Loop/2016-03-01/.partial-Ab_dEf", "Pier Loop/.partial-QwErTy",
        "Pier Loop/2016-03-01/deeper/.partial-QwErTy", "Pier Loop/2016-03-01/.partial-UsErS1" };
    for (const QString &path : users) {
        put(path, "the user's");
        mode(path, owner);
    }
    // The usual mode of a file the user made, and a link to a file elsewhere.
    mode("Pier Loop/2016-03-01/.partial-UsErS1", usual);
    put("elsewhere", "elsewhere");
    ASSERT_TRUE(QFile::link(root + "/elsewhere", root + "/Pier Loop/2016-03-01/.partial-LiNkEd"));

    PendingUploadsStore store(root);
    store.reload("SOMEWATCH");
    for (const QString &path : unfinished)
        EXPECT_TRUE(exists(path)) << "the load of one watch sweeps nothing: " << path.toStdString();
    store.reload(QString());
    for (const QString &path : unfinished)
        EXPECT_FALSE(exists(path)) << path.toStdString();
    for (const QString &path : users)
        EXPECT_EQ(contents(path), "the user's") << path.toStdString();
    EXPECT_TRUE(QFileInfo(root + "/Pier Loop/2016-03-01/.partial-LiNkEd").isSymLink());
    EXPECT_EQ(contents("elsewhere"), "elsewhere");
    QStringList removed;
    for (const QString &path : unfinished)
        removed.append("Warning|Removed unfinished file " + root + "/" + path);
    QStringList logged = log.linesOf("RawCopy::sweepUnfinished");
    logged.sort();
    removed.sort();
    EXPECT_EQ(logged, removed);
}
