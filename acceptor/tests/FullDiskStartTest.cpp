// First starts of the program with the home folder on a full disk, whose cache folder holds
// compiled QML cut short or garbage under the names Qt's engine would look for: each start
// comes to its first page. Each runs in a user and mount namespace of its own, where a small
// memory file system is mounted over its home and filled.

#include "BuildPaths.h"
#include "FullDisk.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

using TestSupport::waitBound;

namespace {

constexpr int kStarts = 20;
// Starts under way at once: each waits mostly on its own start-up.
constexpr int kAtOnce = 4;

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// The cache file that Qt 5.15 names for a document: the SHA-1 of its path.
QString cacheName(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex()) + ".qmlc";
}

// A compiled document of this Qt, as Debian ships them beside the QML of Qt's modules; its
// header is one the engine takes, whatever the document it is found for.
QByteArray someCompiledDocument(const QString &imports)
{
    QDirIterator it(imports, { QStringLiteral("*.qmlc") }, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? TestSupport::readFile(it.next()) : QByteArray();
}

// A cache folder of cut or garbage files under the names of the program's pages and of every
// QML file of Qt's modules.
bool writeCutCache(const QString &folder)
{
    const QString imports = QLibraryInfo::location(QLibraryInfo::Qml2ImportsPath);
    QStringList documents;
    for (const QString &page : QDir(QStringLiteral(QML_SOURCE_DIR)).entryList({ QStringLiteral("*.qml") }, QDir::Files))
        documents.append(QStringLiteral(":/qml/") + page);
    QDirIterator it(imports, { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        documents.append(it.next());
    const QByteArray compiled = someCompiledDocument(imports);
    bool ok = documents.size() > 19;
    for (int i = 0; i < documents.size(); ++i) {
        QByteArray bytes;
        switch (i % 4) {
        case 0:
            bytes = TestSupport::randomBytes(64 + (i * 97) % 4000, unsigned(i));
            break;
        case 1:
            break;
        case 2:
            bytes = compiled.left(128);
            break;
        default:
            bytes = compiled.left(compiled.size() / 2);
        }
        ok = ok && TestSupport::writeFile(folder + "/" + cacheName(documents[i]), bytes);
    }
    return ok;
}

} // namespace

TEST(FullDiskStart, aFirstStartOnAFullHomeWithACutCacheComesToItsFirstPage)
{
    if (!TestSupport::canMountInOwnNamespace())
        GTEST_SKIP() << "this machine refuses a mount in a user and mount namespace of the test's own";
    TestSupport::TempDir root;
    const QString seed = root.filePath("seed");
    ASSERT_TRUE(writeCutCache(seed + "/.cache/Marlek/KivaloConnect/qmlcache"));
    // Over the run's home: a memory file system, the cache copied in, then filled to the last
    // block; then the program.
    const QString script = QStringLiteral("mount -t tmpfs -o size=2m tmpfs \"$HOME\" && cp -R %1/. \"$HOME\"/ "
                                          "&& { cat /dev/zero > \"$HOME/fill\" 2>/dev/null; exec \"$@\"; }")
                               .arg(quoted(seed));

    std::deque<std::unique_ptr<TestSupport::ProgramRun>> running;
    int started = 0;
    const auto startNext = [&] {
        const QString name = QStringLiteral("run%1").arg(started++);
        auto run = std::make_unique<TestSupport::ProgramRun>(root.filePath(name));
        run->errorFile = root.filePath(name + "-stderr.txt");
        run->launcher = QStringList { "unshare", "-Urm", "--", "sh", "-c", script, "sh" };
        // The system's roots, slow to read under the sanitizers, left out.
        if (!run->writeUserData("ClearDefaultCaCertificates=1\n"))
            ADD_FAILURE() << "no user data for " << started;
        run->start(QStringLiteral(ACCEPTOR_PROGRAM));
        running.push_back(std::move(run));
    };
    while (started < kAtOnce)
        startNext();
    int pages = 0;
    while (!running.empty()) {
        const std::unique_ptr<TestSupport::ProgramRun> run = std::move(running.front());
        running.pop_front();
        const TestSupport::LogLine page = run->waitFor(QStringLiteral("WatchWindow::onLanguageChanged"),
            QRegularExpression(QStringLiteral("^New: ")), waitBound(40000));
        if (page.ms)
            ++pages;
        else
            ADD_FAILURE() << run->unmet(QStringLiteral("its first page"));
        run->stop();
        EXPECT_EQ(QDir(run->appData + "/crash-reports").entryList(QDir::Files).size(), 0);
        if (started < kStarts)
            startNext();
    }
    EXPECT_EQ(pages, kStarts);
}
