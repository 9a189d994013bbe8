// A simulated watch's visit through the program as users run it, against the web-service
// stand-in, with entries in the watch's folder that are no watch files.

#include "BuildPaths.h"
#include "ProgramRun.h"
#include "StandInProcess.h"
#include "TestPrinters.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::waitBound;

namespace {

constexpr char kMuid[] = "SYSTEST1";

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// "<fileId> <sha256>" of every upload the stand-in received from the watch, sorted.
QStringList received(const QString &record)
{
    QStringList entries;
    for (const QByteArray &line : TestSupport::readFile(record).split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value("watch").toString() == QLatin1String(kMuid))
            entries.append(entry.value("fileId").toString() + " " + entry.value("sha256").toString());
    }
    entries.sort();
    return entries;
}

bool present(const QString &path)
{
    return QFileInfo(path).isSymLink() || QFileInfo::exists(path);
}

} // namespace

TEST(WatchVisitTest, oddEntriesOfTheWatchFolderArePassedOverAndTheOtherFilesSync)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    TestSupport::StandInProcess standIn;
    const QString record = root.filePath("received.jsonl");
    ASSERT_TRUE(standIn.startForVisits(QStringLiteral(STANDIN_PROGRAM), record));

    TestSupport::ProgramRun program(root.filePath("run"));
    program.errorFile = root.filePath("stderr.txt");
    ASSERT_TRUE(program.writeUserData("FWSUploadPollGaps=1\n"));
    const QList<QPair<QString, QByteArray>> activities { { "0x00b10001", TestSupport::randomBytes(3000, 1) },
        { "0x00910001", TestSupport::randomBytes(5000, 2) }, { "0x00b10002", TestSupport::randomBytes(4000, 3) },
        { "0x00910002", TestSupport::randomBytes(6000, 4) } };
    ASSERT_TRUE(program.writeWatch(kMuid, activities));
    const QString watchDir = program.watches + "/" + kMuid;
    const QByteArray elsewhere = TestSupport::randomBytes(2000, 5);
    const QString outside = root.filePath("outside/0x00910003");
    ASSERT_TRUE(TestSupport::writeFile(outside, elsewhere));
    const QStringList odd { "0x%2e%2e%2f", "0x00910004.bak", "0x00910005", "0x00910006", "0x00910003" };
    ASSERT_TRUE(TestSupport::writeFile(watchDir + "/0x%2e%2e%2f", "name"));
    ASSERT_TRUE(TestSupport::writeFile(watchDir + "/0x00910004.bak", "junk after the id"));
    ASSERT_TRUE(TestSupport::writeFile(watchDir + "/0x00910005", ""));
    ASSERT_TRUE(TestSupport::writeFile(watchDir + "/0x00910006/0x00910001", "a folder named as an id"));
    ASSERT_TRUE(QFile::link(outside, watchDir + "/0x00910003"));

    program.start(QStringLiteral(ACCEPTOR_PROGRAM), { QStringLiteral("--setEnv"), standIn.configUrl });
    const QRegularExpression endTags(QStringLiteral("^%1 - (CHARGED|ERRORSTATE),").arg(kMuid));
    const TestSupport::LogLine end
        = program.waitFor(QStringLiteral("WatchHandler::onStateEntered"), endTags, waitBound(180000));
    const QList<TestSupport::LogLine> log = program.log();
    program.stop();
    ASSERT_TRUE(end.ms) << "the visit did not end: " << TestSupport::readFile(program.errorFile).toStdString();
    QStringList road;
    for (const TestSupport::LogLine &line : log) {
        if (line.category == QLatin1String("WatchHandler::onStateEntered"))
            road.append(line.message);
    }
    EXPECT_TRUE(end.message.startsWith(QStringLiteral("%1 - CHARGED,").arg(kMuid))) << road.join('\n').toStdString();

    QStringList expected;
    for (const auto &file : activities)
        expected.append(file.first + " " + sha256(file.second));
    expected.sort();
    EXPECT_EQ(received(record), expected) << "each activity once; nothing from outside the folder";
    for (const auto &file : activities)
        EXPECT_FALSE(QFileInfo::exists(watchDir + "/" + file.first)) << file.first.toStdString() << " left on the watch";
    for (const QString &name : odd) {
        EXPECT_TRUE(present(watchDir + "/" + name)) << name.toStdString() << " was taken away";
        bool warned = false;
        for (const TestSupport::LogLine &line : log) {
            warned = warned
                || (line.category == QLatin1String("CorvelTestClient::CorvelClient_DirList")
                    && line.message.startsWith(QStringLiteral("Passed over %1/%2: ").arg(watchDir, name)));
        }
        EXPECT_TRUE(warned) << name.toStdString();
    }
    EXPECT_EQ(TestSupport::readFile(outside), elsewhere);

    const QByteArray reports = TestSupport::readFile(program.errorFile);
    for (const char *report : { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:" })
        EXPECT_FALSE(reports.contains(report)) << reports.toStdString();
}
