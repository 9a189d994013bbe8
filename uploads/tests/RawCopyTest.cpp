#include "ExportHelper.h"
#include "RawCopy.h"
#include "ScopedTimeZone.h"
#include "StoreTestSupport.h"

#include <QDir>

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
