// A stored file must survive whatever happens to the process once addFile has given its key:
// children of this test program add files and are killed, or write under a file-size limit
// (permissions stop nothing for root), and a fresh store then reads what they left.
#include "ProgramReport.h"
#include "RetryUtils.h"
#include "StoreTestSupport.h"
#include "TestPrinters.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QSharedPointer>
#include <QThread>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Key = PendingUploadsStore::Key;

// The child is this same program started again, so the mode, store root and watch reach it through
// the environment; the command line carries just a test filter.
const char *const kModeVariable = "COURIER_CHILD";
const char *const kRootVariable = "COURIER_CHILD_ROOT";
const char *const kMuidVariable = "COURIER_CHILD_MUID";
// 5 MiB is 1280 whole blocks of 4096 bytes, so the block loop in contentsOf ends exactly at the
// buffer's end. It also exceeds the 1 MiB limit of the second child, so a write of one such file
// has to be cut short.
constexpr int kFileBytes = 5 * 1024 * 1024;
constexpr int kChildFiles = 5;

// The number is padded to four hex digits: 1 gives 0x00910001 and 10 gives 0x0091000a.
QString idOf(int i)
{
    return QString("0x0091%1").arg(i, 4, 16, QChar('0'));
}

// Each file different all through (its number and the block's in every 4 KiB), so a torn or
// mixed file cannot pass for a whole one.
QByteArray contentsOf(int i)
{
    // Kept for the life of the process, so the parent builds the 5 MiB once per number however
    // many moments it checks. The child builds its own; both agree because the bytes depend on the
    // number alone.
    static QMap<int, QByteArray> made;
    QByteArray &bytes = made[i];
    if (bytes.isEmpty()) {
        bytes.resize(kFileBytes);
        for (int block = 0; block * 4096 < kFileBytes; ++block) {
            const QByteArray stamp = QByteArray::number(i) + ':' + QByteArray::number(block) + ' ';
            char *at = bytes.data() + block * 4096;
            // The stamp rarely divides 4096, so the last copy is cut to fit. File 1, block 12 has
            // the 5-byte stamp "1:12 ": 819 copies fill 4095 bytes and one more byte is taken from
            // the next.
            for (int filled = 0; filled < 4096; filled += stamp.size())
                std::memcpy(at + filled, stamp.constData(), size_t(qMin(stamp.size(), 4096 - filled)));
        }
    }
    return bytes;
}

// An unset variable reads as an empty string and matches neither mode, so the child tests skip
// themselves in an ordinary run of the program.
bool isChild(const char *mode)
{
    return qEnvironmentVariable(kModeVariable) == QLatin1String(mode);
}

// Unbuffered, so the parent sees each line the moment it is true.
void report(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    // What write() has handed to the pipe outlives a SIGKILL, while text still in a stdio buffer
    // would die with the process and a stored file would go unreported.
    ssize_t ignored = ::write(STDOUT_FILENO, text.constData(), size_t(text.size()));
    (void)ignored;
}

class Child
{
public:
    Child(const char *mode, const char *testName, const QString &root, const QString &muid)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kModeVariable, mode);
        env.insert(kRootVariable, root);
        env.insert(kMuidVariable, muid);
        m_process.setProcessEnvironment(env);
        m_report.start(m_process, QCoreApplication::applicationFilePath(), { QString("--gtest_filter=%1").arg(testName) });
    }

    // Reads the child's lines until `done` holds, the child ends or the deadline passes.
    bool readUntil(const std::function<bool()> &done, bool poll = false)
    {
        const QDeadlineTimer deadline(TestSupport::waitBound());
        while (!done()) {
            // The condition is asked once more at the end, so a child that has ended, or a
            // deadline that has passed, does not hide that it was met.
            if (deadline.hasExpired() || !m_report.running())
                return done();
            if (poll) {
                // A staging file may exist for a moment only, so the condition is asked again at
                // once instead of sleeping until the child prints something.
                m_process.waitForReadyRead(0);
                QThread::yieldCurrentThread();
            } else {
                // Capped at one second so that the condition, the deadline and the child's end are
                // looked at again even while the child is silent.
                m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
            }
            takeLines();
        }
        return true;
    }

    void kill()
    {
        if (m_report.signal(SIGKILL))
            m_report.waitForEnd(TestSupport::waitBound());
        // Lines written just before the kill are still in the pipe. Without this last read
        // stored() could fall short of what the child reported, and the upper bound on the stored
        // files would be wrong.
        takeLines();
    }

    bool passed()
    {
        m_report.waitForEnd(TestSupport::waitBound());
        takeLines();
        // The exit code alone is not enough: a run whose test was skipped also exits with 0, but
        // its summary does not say that 1 test passed.
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0
            && m_output.contains("[  PASSED  ] 1 test");
    }

    bool ready() const { return m_lines.contains("ready"); }
    QStringList stored() const { return m_lines.filter(QRegExp("^stored ")).replaceInStrings("stored ", ""); }
    QByteArray output() const { return m_output; }
    // Where the child stands, for a wait on it that ran out.
    std::string unmet(const QString &what) { return m_report.unmet(what).toStdString(); }

private:
    void takeLines()
    {
        const QByteArray more = m_process.readAll();
        m_output += more;
        m_pending += more;
        int end;
        // A read can end in the middle of a line. The rest stays in m_pending until its newline
        // comes, so half a "stored" line is not taken for a report.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    // Declared before m_report, so it is destroyed after the report that was started on it.
    QProcess m_process;
    TestSupport::ProgramReport m_report;
    QByteArray m_output;
    QByteArray m_pending;
    QStringList m_lines;
};

bool hasStagingFile(const QString &folder)
{
    // The name begins with a dot, so without QDir::Hidden the listing would leave it out. A folder
    // that does not exist yet gives an empty list, hence false.
    return !QDir(folder).entryList({ ".partial-*" }, QDir::Files | QDir::Hidden).isEmpty();
}

} // namespace

TEST(CourierChild, addsFilesUntilKilled)
{
    if (!isChild("add"))
        GTEST_SKIP() << "the child of CrashSafety.aKilledAdd...";
    PendingUploadsStore store(qEnvironmentVariable(kRootVariable));
    const QString muid = qEnvironmentVariable(kMuidVariable);
    report("ready");
    for (int i = 0; i < kChildFiles; ++i) {
        const Key key = store.addFile(PendingUploadsStore::File(muid, idOf(i), contentsOf(i)));
        ASSERT_NE(key, 0u);
        // Printed after addFile has returned a key, so each report is a promise that the parent
        // can hold the store to.
        report("stored " + idOf(i).toUtf8());
    }
}

TEST(CourierChild, writesUnderAFileSizeLimit)
{
    if (!isChild("limit"))
        GTEST_SKIP() << "the child of CrashSafety.aWriteCutShort...";
    // Past the limit write() fails with EFBIG instead of the process being stopped.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 1 MiB and apply to this process alone; the parent can still
    // write its 5 MiB files.
    const rlimit limit { 1024 * 1024, 1024 * 1024 };
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    auto store = QSharedPointer<PendingUploadsStore>::create(qEnvironmentVariable(kRootVariable));
    const QString muid = qEnvironmentVariable(kMuidVariable);
    EXPECT_EQ(store->addFile(PendingUploadsStore::File(muid, idOf(1), contentsOf(1))), 0u);
    // The parent has put a 5 MiB run.mkbin in the watch folder. Turning it into a stored file hits
    // the same limit, so no key may come of it.
    RetryUtils::makeMKBinRetries(store, muid);
    EXPECT_TRUE(store->getKeys().isEmpty());
}

TEST_F(StoreTest, aKilledAddLeavesEachFileWholeOrAbsentAndNoStagingFile)
{
    const struct
    {
        // How many reports to wait for, and whether to go on until a staging file shows. { 1, true
        // } aims the kill into the second add, { 3, false } just after the third report.
        int reports;
        bool atStaging;
    } moments[] = { { 0, false }, { 0, true }, { 1, false }, { 1, true }, { 2, true }, { 3, false } };
    int moment = 0;
    for (const auto &at : moments) {
        const QString muid = QString("K%1").arg(moment++);
        SCOPED_TRACE(muid.toStdString());
        describeWatch(muid);
        const QString folder = root + "/" + muid;

        Child child("add", "CourierChild.addsFilesUntilKilled", root, muid);
        ASSERT_TRUE(child.readUntil([&] { return child.ready() && child.stored().size() >= at.reports; }))
            << child.unmet(QStringLiteral("%1 stored reports").arg(at.reports));
        if (at.atStaging) {
            const int before = child.stored().size();
            // The result is ignored on purpose: if the staging file goes by unseen, the next
            // report ends the wait, and the checks below hold for a kill at that moment too.
            child.readUntil([&] { return hasStagingFile(folder) || child.stored().size() > before; }, true);
        }
        child.kill();
        const QStringList reported = child.stored();

        PendingUploadsStore fresh(root);
        fresh.reload(muid);
        EXPECT_GE(fresh.getKeys().size(), reported.size());
        // The child adds one file after another, so at most one can be complete without its
        // report, when the kill falls between addFile and the line that tells of it.
        EXPECT_LE(fresh.getKeys().size(), reported.size() + 1);
        for (int i = 0; i < kChildFiles; ++i) {
            const Key key = fresh.getKeyById(muid, idOf(i));
            if (reported.contains(idOf(i))) {
                EXPECT_NE(key, 0u) << "a stored file survives: " << idOf(i).toStdString();
            }
            PendingUploadsStore::File record;
            // An unreported file may be there or not, but if the store gives it a key, its bytes
            // must be complete as well.
            if (key && fresh.getFile(key, record)) {
                EXPECT_TRUE(record.bytes == contentsOf(i)) << "torn " << idOf(i).toStdString();
            }
        }
        EXPECT_FALSE(hasStagingFile(folder));
    }
}

TEST_F(StoreTest, aWriteCutShortByAFileSizeLimitStoresNothingAndKeepsTheMkbin)
{
    describeWatch("W1");
    QByteArray mkbin = contentsOf(2);
    // Writing through operator[] detaches this array from the one cached in contentsOf, which
    // stays as it was.
    mkbin[0] = 0x20;
    put("W1/run.mkbin", mkbin);

    Child child("limit", "CourierChild.writesUnderAFileSizeLimit", root, "W1");
    EXPECT_TRUE(child.passed()) << child.output().toStdString() << "\n" << child.unmet(QStringLiteral("its pass"));

    EXPECT_EQ(namesIn("W1"), (QStringList { "deviceinfo.dat", "preferences.dat", "run.mkbin" }));
    EXPECT_TRUE(contents("W1/run.mkbin") == mkbin);
    PendingUploadsStore fresh(root);
    fresh.reload(QString());
    EXPECT_TRUE(fresh.getKeys().isEmpty());
}
