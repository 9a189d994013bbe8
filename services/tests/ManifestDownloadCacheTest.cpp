/*
 * Checks a cache that keeps downloaded bytes in files of one folder and finds them again through
 * an index held in memory. A file is named after the time and a running counter, not after its
 * key, so the fixture freezes the clock to make the names predictable. The tests compare three
 * views after each step: the return values, the files on disk and the log lines. Between them they
 * fix when the counter moves, and where index and disk may disagree.
 */
#include "ManifestDownloadCache.h"

#include "ErrandsTestSupport.h"
#include "Time.h"

#include <QDir>
#include <QFile>

namespace {

constexpr long kNow = 1600000000;
// Holds colons and slashes, which could not go into a file name as they are.
const QString kKey = QStringLiteral("https://files.example/0123456789abcdef0123456789abcdef");

class ManifestDownloadCacheTest : public ErrandsTest
{
protected:
    // Runs before the test body makes its cache, so the frozen time is in place when names are
    // formed. The destructor gives the clock back, or later tests would stay in this second.
    ManifestDownloadCacheTest() { Util::Time::setTestTimeNow(Util::Time(kNow)); }
    ~ManifestDownloadCacheTest() override { Util::Time::clearTestTime(); }

    QStringList cacheFiles() const
    {
        // The filter is case-sensitive, so upper.CACHE does not count as one of the cache's files.
        return QDir(folder.path()).entryList({ "*.cache" }, QDir::Files | QDir::CaseSensitive, QDir::Name);
    }
    // For example, name(0) is "1600000000_0.cache".
    static QString name(int counter) { return QStringLiteral("%1_%2.cache").arg(kNow).arg(counter); }
    // The cache's lines in order, as "level|message".
    QStringList messages() const
    {
        QStringList found;
        for (const QString& line : log.lines()) {
            // Fields are separated by bars: the third is the level, the fourth the method, and the
            // rest the message. Taking all from the fifth field on keeps a message whole even if
            // it contains a bar.
            if (line.section(QLatin1Char('|'), 3, 3).startsWith(QLatin1String("ManifestDownloadCache::")))
                found << line.section(QLatin1Char('|'), 2, 2) + QLatin1Char('|') + line.section(QLatin1Char('|'), 4);
        }
        return found;
    }

    TestSupport::TempDir folder;
};

TEST_F(ManifestDownloadCacheTest, aKeyNeverStoredIsNotThere)
{
    ManifestDownloadCache cache(folder.path());
    QByteArray data;
    EXPECT_FALSE(cache.get(kKey, data));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_FALSE(cache.contains(kKey));
    // One line for two lookups: get logs its result, contains logs nothing.
    EXPECT_EQ(messages(), QStringList { "Information|Get " + kKey + " => NO" });
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(ManifestDownloadCacheTest, storingAKeyAgainRewritesItsOneFile)
{
    ManifestDownloadCache cache(folder.path());
    EXPECT_TRUE(cache.put(kKey, "first"));
    EXPECT_TRUE(cache.put(kKey, "second, longer"));
    EXPECT_TRUE(cache.put("other", "other bytes"));
    // A known key keeps its file, so two stores of kKey use number 0 only and the next key gets 1.
    EXPECT_EQ(cacheFiles(), QStringList({ name(0), name(1) })) << "the counter moved once for the first key";
    EXPECT_EQ(folder.read(name(0)), "second, longer");
    EXPECT_EQ(folder.read(name(1)), "other bytes");
    QByteArray data;
    EXPECT_TRUE(cache.get(kKey, data));
    EXPECT_EQ(data, "second, longer");
    EXPECT_TRUE(cache.contains(kKey));
    EXPECT_EQ(messages(),
        QStringList({ "Information|Put " + kKey + " => YES " + name(0), "Information|Put " + kKey + " => YES " + name(0),
            "Information|Put other => YES " + name(1), "Information|Get " + kKey + " => YES" }));
}

// Storing nothing succeeds, yet get answers as for an unknown key, so a caller cannot tell an
// empty file from a missing one.
TEST_F(ManifestDownloadCacheTest, anEmptyFileIsStoredButNeverServed)
{
    ManifestDownloadCache cache(folder.path());
    EXPECT_TRUE(cache.put(kKey, QByteArray()));
    EXPECT_EQ(QFile(folder.filePath(name(0))).size(), 0);
    QByteArray data;
    EXPECT_FALSE(cache.get(kKey, data));
    EXPECT_EQ(messages().last(), "Information|Get " + kKey + " => NO");
}

TEST_F(ManifestDownloadCacheTest, aFileGoneFromDiskOrClearedIsAMiss)
{
    ManifestDownloadCache cache(folder.path());
    ASSERT_TRUE(cache.put(kKey, "bytes"));
    ASSERT_TRUE(cache.put("kept", "kept bytes"));
    // Removed behind the cache's back: get has to read the file and fails, while contains still
    // says yes. A true contains is therefore no promise that get will deliver.
    ASSERT_TRUE(QFile::remove(folder.filePath(name(0))));
    QByteArray data;
    EXPECT_FALSE(cache.get(kKey, data));
    EXPECT_TRUE(cache.contains(kKey)) << "the index does not look at the disk";

    // Clearing goes by the file ending and not by the index, so a leftover that this cache never
    // wrote is removed too, while other endings stay.
    folder.write("12_0.cache", "an earlier cache's");
    folder.write("notes.txt", "not the cache's");
    folder.write("upper.CACHE", "not the cache's either");
    cache.clear();
    EXPECT_FALSE(cache.get("kept", data));
    EXPECT_FALSE(cache.contains("kept"));
    EXPECT_TRUE(cacheFiles().isEmpty());
    EXPECT_TRUE(folder.exists("notes.txt"));
    EXPECT_TRUE(folder.exists("upper.CACHE"));
    const QStringList cleared = log.linesOf("ManifestDownloadCache::clear");
    // One heading and two removals: file 0 was already deleted above, and "12_0" sorts before
    // "1600000000_1".
    ASSERT_EQ(cleared.size(), 3);
    EXPECT_EQ(cleared[0], "Information|Remove all .cache files in " + folder.path() + "/");
    EXPECT_EQ(QStringList(cleared.mid(1)), QStringList({ "Information|...remove 12_0.cache", "Information|...remove " + name(1) }));

    EXPECT_TRUE(cache.put("after", "bytes"));
    // Numbers 0 and 1 were used before the clear, so the next file gets 2 and no name is given out
    // twice.
    EXPECT_EQ(cacheFiles(), QStringList { name(2) }) << "the counter goes on after a clear";
}

// Caches made in the same second on one folder share their prefix; neither may overwrite or
// serve the other's files.
TEST_F(ManifestDownloadCacheTest, twoCachesOfOneSecondKeepTheirFilesApart)
{
    ManifestDownloadCache first(folder.path());
    ManifestDownloadCache second(folder.path());
    EXPECT_TRUE(first.put(kKey, "first's"));
    EXPECT_TRUE(second.put(kKey, "second's"));
    // The second key is stored in the opposite order, so that each cache in turn meets a name the
    // other may already have taken.
    EXPECT_TRUE(second.put("more", "second's more"));
    EXPECT_TRUE(first.put("more", "first's more"));
    QByteArray data;
    ASSERT_TRUE(first.get(kKey, data));
    EXPECT_EQ(data, "first's");
    data.clear();
    ASSERT_TRUE(second.get(kKey, data));
    EXPECT_EQ(data, "second's");
    data.clear();
    ASSERT_TRUE(first.get("more", data));
    EXPECT_EQ(data, "first's more");
    data.clear();
    ASSERT_TRUE(second.get("more", data));
    EXPECT_EQ(data, "second's more");
    // Two caches with two keys each: fewer files would mean that one store had replaced another.
    EXPECT_EQ(cacheFiles().size(), 4);
}

// The cache does not create its folder, so the first store fails and the key stays out of the
// index. Number 0 is spent all the same, and the next store uses 1.
TEST_F(ManifestDownloadCacheTest, aFailedFirstStoreUsesUpItsNumber)
{
    ManifestDownloadCache cache(folder.filePath("missing"));
    EXPECT_FALSE(cache.put(kKey, "bytes"));
    EXPECT_FALSE(cache.contains(kKey));
    const QStringList puts = log.linesOf("ManifestDownloadCache::put");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_TRUE(puts[0].startsWith("Information|Put " + kKey + " => NO ")) << puts[0].toStdString();
    // The wording of the error depends on the system, so the test only asks that some text
    // follows.
    EXPECT_GT(puts[0].size(), QString("Information|Put " + kKey + " => NO ").size()) << "with the file's error text";

    // The same cache object works once the folder exists; the earlier failure leaves no lasting
    // state except the counter.
    ASSERT_TRUE(QDir(folder.path()).mkdir("missing"));
    EXPECT_TRUE(cache.put("next", "bytes"));
    EXPECT_EQ(QDir(folder.filePath("missing")).entryList(QDir::Files), QStringList { name(1) });
}

} // namespace
