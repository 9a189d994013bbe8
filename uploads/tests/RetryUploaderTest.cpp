/*
 * Drives a RetryUploader by hand against a local server: the clock is set, the timer is fired by
 * the test, and the outcome is read from a signal spy. describe() writes the files from which a
 * new uploader configures itself, so it comes before make(), which builds the uploader together
 * with its spy. After that, waitConfigured() runs the event loop until the watch data is ready,
 * and tickSends() plays one timer tick at a chosen second. The uploader and the timer are shared
 * between the fixture and the object under test, so the tests can read the timer's interval and
 * count its starts.
 */
#include "FitnessDeviceInfo.h"
#include "Preferences.h"
#include "RetryTestSupport.h"
#include "RetryUploader.h"
#include "RetryUtils.h"
#include "TestPrinters.h"
#include "TestWait.h"
#include "Time.h"
#include "UploadResultParser.h"
#include "UploadTestSupport.h"
#include "Uploader.h"
#include "WatchData.h"

#include <QSignalSpy>
#include <QtTest>

using TestSupport::Reply;
using Key = PendingUploadsStore::Key;

namespace {

class RetryUploaderTest : public UploadTest
{
protected:
    RetryUploaderTest()
        : uploader(new Uploader(uploads))
        , timer(new TestTimer)
    {
    }

    // The two description files of the watch, its preferences pointing at a configuration
    // document of the server.
    void describe(const QString &muid = kMuid)
    {
        Preferences prefs = preferences(muid);
        prefs.setConfigUrl(serveConfig());
        ASSERT_TRUE(RetryUtils::saveFitnessDeviceInfo(uploads->getFilePath(muid, RetryUtils::devInfoFilename()), deviceInfo(muid)));
        ASSERT_TRUE(RetryUtils::savePreferences(uploads->getFilePath(muid, RetryUtils::prefsDataFilename()), prefs));
    }

    std::unique_ptr<RetryUploader> make(const QVector<int> &gaps, const QString &muid = kMuid)
    {
        auto retry = std::make_unique<RetryUploader>(uploads, uploader, muid, gaps, timer);
        // Connected before any tick can run, so no outcome is missed. Each make() replaces the
        // spy, and lastOutcome() then speaks of the newest uploader.
        outcomes = std::make_unique<QSignalSpy>(retry.get(), &RetryUploader::finishedRetry);
        return retry;
    }

    static bool waitConfigured(RetryUploader &retry)
    {
        return QTest::qWaitFor([&] { return retry.watchData()->isConfigured(); }, TestSupport::waitBound());
    }

    // One tick at that second; true when it sent a file (then waits for its outcome).
    bool tickSends(long secs)
    {
        Util::Time::setTestTimeNow(Util::Time(secs));
        const int before = server.requestCount("/upload");
        const int outcomesBefore = outcomes->count();
        timer->fire();
        // m_queued holds how many "Queue retry" lines were already seen, so an unchanged number
        // means that this tick queued nothing. The count only fits while the log is kept: a test
        // may clear the log before its first send, not after it.
        if (log.linesOf("RetryUploader::onRetryUploads").filter("Queue retry").size() == m_queued)
            return false;
        ++m_queued;
        // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcomes->count() > outcomesBefore; }, TestSupport::waitBound()));
        // One post exactly: a queued retry that never reached the server, or that posted twice,
        // gives false as well.
        return server.requestCount("/upload") == before + 1;
    }

    // The key and the success flag of the last finishedRetry.
    QPair<Key, bool> lastOutcome() const
    {
        // Needs at least one outcome, as last() may not be called on an empty list.
        const QList<QVariant> &last = outcomes->last();
        return qMakePair(last.at(0).value<Key>(), last.at(1).toBool());
    }

    PendingUploadsStore::File stored(Key key) const
    {
        PendingUploadsStore::File file;
        EXPECT_TRUE(uploads->getFile(key, file));
        return file;
    }

    QSharedPointer<Uploader> uploader;
    QSharedPointer<TestTimer> timer;
    std::unique_ptr<QSignalSpy> outcomes;

private:
    int m_queued = 0;
};

TEST_F(RetryUploaderTest, storedFilesAreRetriedAfterTheGapOfTheirAttemptsWithoutTheWatch)
{
    server.answer("/upload", 200, UploadReplies::finished("PERMANENT_FAILURE"));
    describe();
    const Key key = store(kStepId, "steps");
    store(kStepId, "of another watch", "OTHER");
    const std::unique_ptr<RetryUploader> retry = make({ 5, 30, 120 });
    ASSERT_TRUE(waitConfigured(*retry));
    // The timer ticks at the first gap: 5 minutes * 60 * 1000 = 300000 ms.
    EXPECT_EQ(timer->interval(), 300000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(retry->retryList(), QList<unsigned long> { key });

    long failedAt = kNow;
    // Each gap counts from the latest failure, not from the first. The file is due 300 s after
    // kNow, then 1800 s later at 2100, then 7200 s later at 9300; one second before each of these
    // the tick must send nothing.
    for (const int gapMinutes : { 5, 30, 120 }) {
        EXPECT_FALSE(tickSends(failedAt + gapMinutes * 60 - 1)) << gapMinutes;
        ASSERT_TRUE(tickSends(failedAt + gapMinutes * 60)) << gapMinutes;
        EXPECT_EQ(lastOutcome(), qMakePair(key, false));
        failedAt += gapMinutes * 60;
        EXPECT_EQ(stored(key).timeSecs, failedAt);
    }
    EXPECT_EQ(stored(key).attempts, 3);
    EXPECT_EQ(retry->retryList(), QList<unsigned long> { key });
    // Three gaps allow three attempts. The key is still listed after the last failure and leaves
    // the list at the next tick, which finds the attempts used up; the file itself stays in the
    // store.
    EXPECT_FALSE(tickSends(failedAt + 100000));
    EXPECT_TRUE(retry->retryList().isEmpty());
    EXPECT_TRUE(log.linesOf("RetryUploader::onRetryUploads").contains("Trace|MUID-1: File for key 1 at max attempts: 3"));
    EXPECT_EQ(server.requestCount("/upload"), 3);
    EXPECT_TRUE(uploads->exists(key));
    // Had the other watch's file been sent, one of these posts would carry its text.
    for (const auto &request : server.requests("/upload"))
        EXPECT_EQ(request.parts.last().content, "steps");
}

TEST_F(RetryUploaderTest, aFileThatFailsAfterStartIsRetriedAtALaterTick)
{
    server.answer("/upload", 200, UploadReplies::finished("SUCCESS"));
    describe();
    const std::unique_ptr<RetryUploader> retry = make({ 5, 30 });
    ASSERT_TRUE(waitConfigured(*retry));
    EXPECT_TRUE(retry->retryList().isEmpty());

    // As a sync leaves a file whose upload failed.
    const Key key = store(kStepId, "steps");
    // The failure counts as the first attempt, so the second gap applies: 30 minutes, due at 1800
    // s and not yet at 1799. The 5 minute gap would be for a file with no attempts.
    ASSERT_TRUE(uploads->fileUploadFailed(key));
    EXPECT_FALSE(tickSends(kNow + 1799));
    // The early tick sends nothing but takes the new file into the list, which was empty at the
    // start.
    EXPECT_EQ(retry->retryList(), QList<unsigned long> { key });
    ASSERT_TRUE(tickSends(kNow + 1800));
    EXPECT_EQ(lastOutcome(), qMakePair(key, true));
    EXPECT_FALSE(uploads->exists(key));
    EXPECT_TRUE(retry->retryList().isEmpty());
}

TEST_F(RetryUploaderTest, aTickLooksUpThisWatchsFilesOnly)
{
    server.answer("/upload", 200, UploadReplies::finished("SUCCESS"));
    describe();
    describe("OTHER");
    const std::unique_ptr<RetryUploader> retry = make({ 5, 30 });
    ASSERT_TRUE(waitConfigured(*retry));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(uploads->fileUploadFailed(store(kStepId, "of another watch", "OTHER")));
    const Key key = store(kStepId, "steps");
    ASSERT_TRUE(uploads->fileUploadFailed(key));

    // Drops the lookups made while starting and storing, so what follows comes from the tick
    // alone. Nothing was sent yet, which keeps the count in tickSends right.
    log.clear();
    EXPECT_FALSE(tickSends(kNow + 1));
    EXPECT_EQ(retry->retryList(), QList<unsigned long> { key });
    const QStringList lookups = log.linesOf("PendingUploadsStore::getFile");
    // Without this the next check would also pass if nothing had been looked up.
    EXPECT_FALSE(lookups.isEmpty());
    EXPECT_TRUE(lookups.filter("OTHER").isEmpty()) << lookups.join('\n').toStdString();
}

TEST_F(RetryUploaderTest, withoutAFirstGapNothingRunsByItselfButARetryOnRequestDoes)
{
    server.answer("/upload", 200, UploadReplies::finished("SUCCESS"));
    describe();
    // An empty list and a first gap of 0 both switch the timer off, even though the second list
    // goes on with a gap of 5.
    for (const QVector<int> &gaps : { QVector<int> {}, QVector<int> { 0, 5 } }) {
        const Key key = store(kStepId, "steps");
        const std::unique_ptr<RetryUploader> retry = make(gaps);
        ASSERT_TRUE(waitConfigured(*retry));
        EXPECT_EQ(timer->interval(), 0);
        EXPECT_FALSE(timer->isActive());
        EXPECT_FALSE(retry->startRetryTimer());
        // The call returns the keys it takes on; the upload itself ends later in the event loop,
        // hence the wait for the outcome.
        EXPECT_EQ(retry->retryUploadsNow(177), QList<unsigned long> { key });
        ASSERT_TRUE(outcomes->wait(TestSupport::waitBound()));
        EXPECT_EQ(lastOutcome(), qMakePair(key, true));
        EXPECT_FALSE(uploads->exists(key));
    }
    // Both uploaders used the same timer, so 0 covers the two rounds.
    EXPECT_EQ(timer->starts, 0);
}

TEST_F(RetryUploaderTest, setDeviceAdoptsConfiguredDataOnceAndThenOnlyRewritesTheDescription)
{
    // No describe() before it, so the uploader finds no description and starts unconfigured.
    const std::unique_ptr<RetryUploader> retry = make({ 5 });
    const Key key = store(kStepId, "steps");
    EXPECT_FALSE(retry->watchData()->isConfigured());
    // A file is stored, yet without a configuration nothing is taken on.
    EXPECT_TRUE(retry->retryUploadsNow(177).isEmpty());
    EXPECT_TRUE(log.linesOf("RetryUploader::retryUploadsNow").contains("Error|MUID-1: Not configured"));

    EXPECT_FALSE(retry->setDevice(WatchData(kMuid)));
    EXPECT_TRUE(log.linesOf("RetryUploader::setDevice").contains("Information|MUID-1: Not configured - won't set watch data "));

    const QSharedPointer<WatchData> watch = configuredWatch();
    ASSERT_TRUE(retry->setDevice(*watch));
    // Adopting the data lists the file stored earlier, starts the timer and writes both
    // description files.
    EXPECT_EQ(uploads->getKeys(), QList<Key> { key });
    EXPECT_EQ(retry->retryList(), QList<unsigned long> { key });
    EXPECT_TRUE(timer->isActive());
    Preferences written(kMuid);
    ASSERT_TRUE(RetryUtils::loadPreferences(uploads->getFilePath(kMuid, RetryUtils::prefsDataFilename()), written));
    EXPECT_EQ(written.GetWatchName(), "Runner");
    FitnessDeviceInfo info;
    EXPECT_TRUE(RetryUtils::loadFitnessDeviceInfo(uploads->getFilePath(kMuid, RetryUtils::devInfoFilename()), info));

    watch->getPreferences().toStrongRef()->SetWatchName("Renamed");
    // Stored between the two calls to show that the second one does not build the list anew: it
    // still holds just the first key, while the new name does reach the preferences file.
    store(kStepId, "stored since");
    ASSERT_TRUE(retry->setDevice(*watch));
    ASSERT_TRUE(RetryUtils::loadPreferences(uploads->getFilePath(kMuid, RetryUtils::prefsDataFilename()), written));
    EXPECT_EQ(written.GetWatchName(), "Renamed");
    EXPECT_EQ(retry->retryList(), QList<unsigned long> { key });
    EXPECT_EQ(log.linesOf("RetryUploader::setDevice").filter("Was unconfigured").size(), 1);
    // True for a timer that already runs, without starting it a second time.
    EXPECT_TRUE(retry->startRetryTimer());
    EXPECT_EQ(timer->starts, 1);
}

TEST_F(RetryUploaderTest, aRetriedWorkoutIsFinishedByAParserThatIsDeletedAfterItsReport)
{
    const QByteArray success = R"({"activityProcessingState": "FINISHED", "activityProcessingStatus": "SUCCESS", "startTime": 1456826400000, "type": "Running"})";
    server.answer("/upload", 200, success);
    // The expected folder and file name come from the start time in local time: 1456826400000 ms
    // is 2016-03-01 10:00:00 in UTC. Another zone could change the hour or even the day.
    ZoneScope zone("UTC0");
    describe();
    // No gaps, so the requested retry is the only one that can run.
    const std::unique_ptr<RetryUploader> retry = make({});
    ASSERT_TRUE(waitConfigured(*retry));
    const Key key = store(kWorkoutId, "workout");
    EXPECT_EQ(retry->retryUploadsNow(145), QList<unsigned long> { key });
    ASSERT_TRUE(outcomes->wait(TestSupport::waitBound()));
    EXPECT_EQ(lastOutcome(), qMakePair(key, true));
    // The outcome may be told before the file has left the store, so its removal is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !uploads->exists(key); }, TestSupport::waitBound()));
    EXPECT_TRUE(QFile::exists(root + "/Runner/2016-03-01/Running_10-00-00.mkbin"));
    // The parsers are children of the uploader; waiting runs the event loop, in which a deferred
    // deletion can take place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return retry->findChildren<UploadResultParser *>().isEmpty(); }, TestSupport::waitBound()));
}

} // namespace
