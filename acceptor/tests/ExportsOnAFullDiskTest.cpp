// A registered watch's workout whose export folder lies on a full disk, through the program as
// users run it against the web-service stand-in: the folder is a small memory file system
// mounted in a user and mount namespace that outlives the program's runs, each run joining it.
// Two visits send the stored workout again and find the disk full; then room is made and a
// third visit keeps it.

#include "BuildPaths.h"
#include "FullDisk.h"
#include "ProgramRun.h"
#include "StandInProcess.h"
#include "TestPrinters.h"
#include "TestWait.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using TestSupport::waitBound;

namespace {

constexpr char kMuid[] = "SYSTEST1";
// 2016-03-01 10:00:00 UTC, the start the stand-in gives every activity.
constexpr qint64 kStartMs = 1456826400000;

// A user and mount namespace holding a small memory file system over `folder`, alive until
// the object goes; programs join it through launcher(), and the test reaches the folder as
// the namespace sees it through path().
class HeldMount
{
public:
    explicit HeldMount(const QString &folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_report.start(m_holder, QStringLiteral("unshare"),
            { "-Urm", "--", "sh", "-c", "mount -t tmpfs -o size=512k tmpfs \"$1\" && echo mounted && exec cat", "sh",
                folder });
        m_ready = m_holder.waitForReadyRead(waitBound()) && m_holder.readLine().trimmed() == "mounted";
        if (!m_ready)
            failure = m_report.unmet(QStringLiteral("the mount's \"mounted\"")).toStdString();
    }
    ~HeldMount()
    {
        m_holder.closeWriteChannel();
        if (!m_report.waitForEnd(waitBound(10000)) && m_report.signal(SIGKILL))
            m_report.waitForEnd(waitBound(10000));
    }

    bool ready() const { return m_ready; }
    std::string failure;
    QStringList launcher() const
    {
        return { "nsenter", "-t", QString::number(m_holder.processId()), "-U", "-m", "--preserve-credentials", "--" };
    }
    // `relative` below the mounted folder, as the namespace sees it.
    QString path(const QString &relative = QString()) const
    {
        return QStringLiteral("/proc/%1/root%2%3")
            .arg(m_holder.processId())
            .arg(m_folder, relative.isEmpty() ? QString() : "/" + relative);
    }

private:
    QString m_folder;
    QProcess m_holder;
    TestSupport::ProgramReport m_report;
    bool m_ready = false;
};

// Every file below the folder with its bytes, by path relative to it.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(folder.size() + 1), TestSupport::readFile(path));
    }
    return files;
}

QStringList names(const QMap<QString, QByteArray> &files)
{
    return files.keys();
}

} // namespace

TEST(ExportsOnAFullDisk, aWorkoutSentAgainOnAFullDiskLeavesNothingThenOneWholeSetOnceThereIsRoom)
{
    if (!TestSupport::canMountInOwnNamespace())
        GTEST_SKIP() << "this machine refuses a mount in a user and mount namespace of the test's own";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    TestSupport::StandInProcess standIn;
    ASSERT_TRUE(standIn.startForVisits(QStringLiteral(STANDIN_PROGRAM), root.filePath("received.jsonl"),
        { "--start-time", QString::number(kStartMs) }))
        << standIn.failure.toStdString();
    TestSupport::ProgramRun program(root.filePath("run"));
    program.errorFile = root.filePath("stderr.txt");
    ASSERT_TRUE(program.writeUserData("FWSUploadPollGaps=1\n"));

    // The watch's export folder alone on the small disk: the store beside it has room.
    const QString exports = program.home + "/Activities/Marlek Sports/Bench";
    HeldMount mount(exports);
    ASSERT_TRUE(mount.ready()) << mount.failure;
    program.launcher = mount.launcher();
    const QString date = QDateTime::fromMSecsSinceEpoch(kStartMs).toString("yyyy-MM-dd");
    // A kill's staging file and the user's files of like names, from before.
    const QString unfinished = date + "/.partial-XssZIL";
    ASSERT_TRUE(TestSupport::writeFile(mount.path(unfinished), QByteArray(1000, 'x')));
    ASSERT_TRUE(QFile::setPermissions(mount.path(unfinished), QFile::ReadOwner | QFile::WriteOwner));
    const QMap<QString, QByteArray> users { { date + "/.partial-notes", "the user's notes" },
        { date + "/.partial-AbCdEf", "the user's, of the usual mode" } };
    for (auto file = users.cbegin(); file != users.cend(); ++file)
        ASSERT_TRUE(TestSupport::writeFile(mount.path(file.key()), file.value()));
    auto full = std::make_unique<TestSupport::FullDisk>(mount.path());
    ASSERT_TRUE(full->holds());

    const QByteArray workout = TestSupport::randomBytes(5000, 7);
    const QRegularExpression endTags(QStringLiteral("^%1 - (CHARGED|ERRORSTATE),").arg(kMuid));
    int runs = 0;
    const auto visit = [&](const char *name) {
        SCOPED_TRACE(name);
        // Each run's log of its own, the ones before kept beside it.
        if (QFileInfo::exists(program.appData + "/Log.txt")) {
            EXPECT_TRUE(QFile::rename(program.appData + "/Log.txt", program.appData + QStringLiteral("/Log.run%1.txt").arg(runs)));
        }
        ++runs;
        EXPECT_TRUE(program.writeWatch(kMuid, { { "0x00910001", workout } }));
        program.start(QStringLiteral(ACCEPTOR_PROGRAM), { QStringLiteral("--setEnv"), standIn.configUrl });
        const TestSupport::LogLine end
            = program.waitFor(QStringLiteral("WatchHandler::onStateEntered"), endTags, waitBound(180000));
        EXPECT_TRUE(end.ms) << program.unmet(QStringLiteral("the end of the visit"));
        const QList<TestSupport::LogLine> log = program.log();
        program.stop();
        EXPECT_TRUE(end.message.startsWith(QStringLiteral("%1 - CHARGED,").arg(kMuid))) << end.message.toStdString();
        return log;
    };
    const auto linesOf = [](const QList<TestSupport::LogLine> &log, const char *category) {
        QStringList lines;
        for (const TestSupport::LogLine &line : log) {
            if (line.category == QLatin1String(category))
                lines.append(line.message);
        }
        return lines;
    };
    const QStringList before = names(users) << "fill";

    for (const char *name : { "first visit", "second visit" }) {
        const QList<TestSupport::LogLine> log = visit(name);
        // Nothing of the workout: no file without a byte, no numbered set; the user's as they were.
        const QMap<QString, QByteArray> files = filesBelow(mount.path());
        EXPECT_EQ(names(files), before) << name;
        for (auto file = users.cbegin(); file != users.cend(); ++file)
            EXPECT_EQ(files.value(file.key()), file.value()) << name;
        EXPECT_EQ(linesOf(log, "UploadResultParser::begin").filter(QRegularExpression("^Failed to write mkbin .*Error 4$")).size(), 1)
            << name << "\n" << linesOf(log, "UploadResultParser::begin").join('\n').toStdString();
        // Told as not kept, with why, not as an upload that failed.
        EXPECT_EQ(linesOf(log, "WatchHandler::onSentNotKept").filter(" is full").size(), 1)
            << name << "\n" << linesOf(log, "UploadWorkoutsState::onWorkoutExported").join('\n').toStdString();
        // The outcome line says what happened: sent, and not kept.
        const QStringList outcome = linesOf(log, "UploadWorkoutsState::onWorkoutExported");
        EXPECT_EQ(outcome.filter(QRegularExpression("^Sent but not kept: .* is full")).size(), 1) << name;
        EXPECT_TRUE(outcome.filter("All worked").isEmpty()) << name << "\n" << outcome.join('\n').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(mount.path(unfinished))) << "the kill's staging file is still there";

    full.reset();
    visit("with room");
    QMap<QString, QByteArray> files = filesBelow(mount.path());
    for (auto file = users.cbegin(); file != users.cend(); ++file)
        EXPECT_EQ(files.take(file.key()), file.value());
    QString stem;
    for (const QString &path : files.keys()) {
        if (path.endsWith(".mkbin"))
            stem = path.chopped(6);
    }
    ASSERT_FALSE(stem.isEmpty()) << names(files).join('\n').toStdString();
    EXPECT_FALSE(stem.contains(" (")) << stem.toStdString();
    EXPECT_EQ(names(files), (QStringList { stem + ".gpx", stem + ".mkbin", stem + "_Map.url" }));
    EXPECT_EQ(files.value(stem + ".mkbin"), workout);
    EXPECT_TRUE(files.value(stem + ".gpx").startsWith("<gpx"));
    EXPECT_TRUE(files.value(stem + "_Map.url").startsWith("[InternetShortCut]\nURL=https://"));
    // Kept: the store lets go of it.
    QStringList stored = QDir(program.home + "/Activities/Marlek Sports/" + kMuid).entryList({ "0x0091*" }, QDir::Files);
    EXPECT_EQ(stored, QStringList());

    const QByteArray reports = TestSupport::readFile(program.errorFile);
    for (const char *report : { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:" })
        EXPECT_FALSE(reports.contains(report)) << reports.toStdString();
}
