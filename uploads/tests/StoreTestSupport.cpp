/*
 * Gives each store test its own root folder and a stopped clock, plus helpers to lay out files and
 * read them back. Paths are relative to the root, except in everything(), which starts one level
 * higher so that files landing beside the root show up too.
 */
#include "StoreTestSupport.h"

#include "FitnessDeviceInfo.h"
#include "Preferences.h"
#include "RetryUtils.h"
#include "Time.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

StoreTest::StoreTest()
    : root(dir.filePath("Marlek Sports"))
{
    // Only the path was put together above; the folder itself is made here.
    QDir().mkpath(root);
    Util::Time::setTestTimeNow(Util::Time(kNow));
}

StoreTest::~StoreTest()
{
    // The test clock is shared by the whole process and would otherwise stay set for later tests.
    Util::Time::clearTestTime();
}

void StoreTest::describeWatch(const QString &muid) const
{
    FitnessDeviceInfo info(muid.toStdWString());
    info.setProductId("0x00000bb9");
    info.setSwVersion("1.8.42");
    // Saved first because it creates the watch folder, which savePreferences needs to find.
    ASSERT_TRUE(RetryUtils::saveFitnessDeviceInfo(root + "/" + muid + "/deviceinfo.dat", info));
    Preferences preferences(muid);
    preferences.SetWatchName("Watch of " + muid);
    ASSERT_TRUE(RetryUtils::savePreferences(root + "/" + muid + "/preferences.dat", preferences));
}

QString StoreTest::put(const QString &relative, const QByteArray &bytes) const
{
    // The folder name has to match the one in root, since dir works from the root's parent.
    return dir.write("Marlek Sports/" + relative, bytes);
}

QByteArray StoreTest::contents(const QString &relative) const
{
    return dir.read("Marlek Sports/" + relative);
}

bool StoreTest::exists(const QString &relative) const
{
    return QFileInfo::exists(root + "/" + relative);
}

QStringList StoreTest::namesIn(const QString &muid) const
{
    return QDir(root + "/" + muid)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList StoreTest::everything() const
{
    QStringList paths;
    QDirIterator it(
        dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // Cuts off the test folder and the slash after it.
    while (it.hasNext())
        paths.append(it.next().mid(dir.path().size() + 1));
    // The iterator promises no order, so the list is sorted to be comparable.
    paths.sort();
    return paths;
}

PendingUploadsStore::File StoreTest::file(
    const QString &muid, const QString &fileId, const QByteArray &bytes, long timeSecs, int attempts)
{
    PendingUploadsStore::File record(muid, fileId, bytes);
    record.timeSecs = timeSecs;
    record.attempts = attempts;
    return record;
}
