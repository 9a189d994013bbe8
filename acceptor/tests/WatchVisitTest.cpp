// A simulated watch's visit through the program as users run it, against the web-service
// stand-in, with entries in the watch's folder that are no watch files and two workouts that
// the service reports with one type and start.

#include "BuildPaths.h"
#include "ProgramRun.h"
#include "StandInProcess.h"
#include "TestPrinters.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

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
    // The record holds one JSON object per line. A blank or unreadable line parses to an empty
    // object, whose missing "watch" does not match, so it is skipped.
    for (const QByteArray &line : TestSupport::readFile(record).split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value("watch").toString() == QLatin1String(kMuid))
            entries.append(entry.value("fileId").toString() + " " + entry.value("sha256").toString());
    }
    // Sorted because the order in which uploads arrive is not part of what is tested.
    entries.sort();
    return entries;
}

// Every file below the folder, by its path relative to it.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included, so that a stray one would show in the count of exported files.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cuts off the folder and the slash after it, so `folder` must not end in a slash itself:
        // below "/a/b", the path "/a/b/c.gpx" becomes "c.gpx".
        files.insert(path.mid(folder.size() + 1), TestSupport::readFile(path));
    }
    return files;
}

// Gives the text between the first `open` and the next `close` after it, or nothing when either is
// missing. In "<name>7</name>" the start is 0, the end 7 and the mark 6 long, which leaves the one
// byte "7".
QByteArray between(const QByteArray &text, const QByteArray &open, const QByteArray &close)
{
    const int start = text.indexOf(open);
    const int end = start < 0 ? -1 : text.indexOf(close, start + open.size());
    return end < 0 ? QByteArray() : text.mid(start + open.size(), end - start - open.size());
}

bool present(const QString &path)
{
    // exists() follows a link and is false when its target is gone, so the link itself is asked
    // for first.
    return QFileInfo(path).isSymLink() || QFileInfo::exists(path);
}

} // namespace

TEST(WatchVisitTest, oddEntriesOfTheWatchFolderArePassedOverAndTheOtherFilesSync)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    TestSupport::StandInProcess standIn;
    const QString record = root.filePath("received.jsonl");
    // The fixed start time is what later makes the two workouts compete for one file name.
    ASSERT_TRUE(standIn.startForVisits(QStringLiteral(STANDIN_PROGRAM), record, { "--start-time", "1456826400000" }))
        << standIn.failure.toStdString();

    TestSupport::ProgramRun program(root.filePath("run"));
    program.errorFile = root.filePath("stderr.txt");
    ASSERT_TRUE(program.writeUserData("FWSUploadPollGaps=1\n"));
    // Sizes and seeds all differ, so a hash or a copy points to exactly one file. The entries at
    // index 1 and 3 are the ones expected as exported workouts at the end.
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
    // The file inside bears the id of a real activity but other content, so descending into the
    // folder would show as an upload with a different hash.
    ASSERT_TRUE(TestSupport::writeFile(watchDir + "/0x00910006/0x00910001", "a folder named as an id"));
    // The name is a proper id, but the target lies outside the watch's folder. Following the link
    // would add an upload, and its content is checked again after the visit.
    ASSERT_TRUE(QFile::link(outside, watchDir + "/0x00910003"));

    program.start(QStringLiteral(ACCEPTOR_PROGRAM), { QStringLiteral("--setEnv"), standIn.configUrl });
    // Both ways a visit can end finish the wait, so a failed visit is reported at once with its
    // states instead of running into the time limit. Which of the two it was is checked below.
    const QRegularExpression endTags(QStringLiteral("^%1 - (CHARGED|ERRORSTATE),").arg(kMuid));
    const TestSupport::LogLine end
        = program.waitFor(QStringLiteral("WatchHandler::onStateEntered"), endTags, waitBound(180000));
    ASSERT_TRUE(end.ms) << program.unmet(QStringLiteral("the end of the visit"));
    const QList<TestSupport::LogLine> log = program.log();
    program.stop();
    // The states in the order they were entered, kept as the explanation if the visit did not end
    // in CHARGED.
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
    // A synced file is removed from the watch, whereas the odd entries below have to stay.
    for (const auto &file : activities)
        EXPECT_FALSE(QFileInfo::exists(watchDir + "/" + file.first)) << file.first.toStdString() << " left on the watch";
    for (const QString &name : odd) {
        EXPECT_TRUE(present(watchDir + "/" + name)) << name.toStdString() << " was taken away";
        bool warned = false;
        for (const TestSupport::LogLine &line : log) {
            // Compared only up to the colon, so the reason given for passing an entry over may
            // differ from one to the next.
            warned = warned
                || (line.category == QLatin1String("CorvelTestClient::CorvelClient_DirList")
                    && line.message.startsWith(QStringLiteral("Passed over %1/%2: ").arg(watchDir, name)));
        }
        EXPECT_TRUE(warned) << name.toStdString();
    }
    EXPECT_EQ(TestSupport::readFile(outside), elsewhere);

    // Each workout's copy, its file export and its link under a name of their own.
    const QMap<QString, QByteArray> exports = filesBelow(program.home + "/Activities/Marlek Sports/Bench");
    QStringList stems;
    for (const QString &path : exports.keys()) {
        // Drops the six characters of ".mkbin"; the remaining stem also names the other two files
        // of that workout.
        if (path.endsWith(".mkbin"))
            stems.append(path.chopped(6));
    }
    // Stops the test here if it fails, because the lines below index both stems.
    ASSERT_EQ(stems.size(), 2) << QStringList(exports.keys()).join('\n').toStdString();
    // The numbered name is the longer one, so sorting by length puts the plain stem first.
    std::sort(stems.begin(), stems.end(), [](const QString &a, const QString &b) { return a.size() < b.size(); });
    EXPECT_EQ(stems[1], stems[0] + " (2)");
    // Two workouts with three files each: the copy, the .gpx and the _Map.url.
    EXPECT_EQ(exports.size(), 6) << QStringList(exports.keys()).join('\n').toStdString();
    QList<QByteArray> copied;
    for (const QString &stem : stems) {
        const QByteArray copy = exports.value(stem + ".mkbin");
        copied.append(copy);
        const QByteArray gpx = exports.value(stem + ".gpx");
        // Which workout got the plain name is not fixed, so the file id is found through the
        // content of the copy.
        QString fileId;
        for (const auto &file : activities) {
            if (file.second == copy)
                fileId = file.first;
        }
        // Ties the export to its own copy: mixed-up workouts would show another id or hash here.
        EXPECT_EQ(between(gpx, "<desc>", "</desc>"), (fileId + " " + sha256(copy)).toLatin1()) << stem.toStdString();
        // The name in the export is also the last part of the activity's address, which the link
        // file must repeat exactly.
        const QString activity = QString::fromLatin1(between(gpx, "<name>", "</name>"));
        EXPECT_EQ(exports.value(stem + "_Map.url"),
            "[InternetShortCut]\nURL=" + standIn.url("/activities/" + activity).toUtf8() + "\n")
            << stem.toStdString();
    }
    // Both lists are sorted, so the comparison does not depend on which workout came first.
    std::sort(copied.begin(), copied.end());
    QList<QByteArray> workouts { activities[1].second, activities[3].second };
    std::sort(workouts.begin(), workouts.end());
    EXPECT_EQ(copied, workouts);

    // The program opens the first activity page itself; offscreen the desktop opens none, and
    // that is a warning, as a link the user clicks that the desktop does not open.
    const QByteArray raw = TestSupport::logOf(program.appData);
    EXPECT_TRUE(raw.contains("|UploadResultParser::begin|Auto-open: ")) << raw.toStdString();
    EXPECT_TRUE(raw.contains("|30|Warning|OpenUrl::Open|Failed to open: " + standIn.url("/activities/").toUtf8()))
        << raw.toStdString();
    EXPECT_FALSE(raw.contains("|Error|OpenUrl::Open|")) << raw.toStdString();

    // Read after the program was stopped, since the leak report is written only when a process
    // ends.
    const QByteArray reports = TestSupport::readFile(program.errorFile);
    for (const char *report : { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:" })
        EXPECT_FALSE(reports.contains(report)) << reports.toStdString();
}
