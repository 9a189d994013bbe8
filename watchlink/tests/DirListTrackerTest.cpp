/*
 * Checks the memory of file contents kept for each watch: store records bytes under a serial,
 * seenFileContents asks whether that serial has those bytes, and remove forgets the serial. The
 * calls are static and their state outlives a single test. Each test therefore uses serials of its
 * own, or an earlier store could change its answers.
 */
#include "DirListTracker.h"

#include <gtest/gtest.h>

TEST(DirListTracker, unknownWatchHasSeenNothing)
{
    // Empty contents are also unseen until something is stored.
    EXPECT_FALSE(DirListTracker::seenFileContents(L"never-stored", QByteArray()));
    EXPECT_FALSE(DirListTracker::seenFileContents(L"never-stored", "x"));
}

TEST(DirListTracker, contentsAreKnownPerWatchByTheirBytesOnly)
{
    const QByteArray x("activity one");
    DirListTracker::store(L"A-contents", x);
    EXPECT_TRUE(DirListTracker::seenFileContents(L"A-contents", QByteArray("activity one")));
    // Same length, but the last byte differs, so it is unseen.
    EXPECT_FALSE(DirListTracker::seenFileContents(L"A-contents", "activity onf"));
    EXPECT_FALSE(DirListTracker::seenFileContents(L"B-contents", x));
    DirListTracker::store(L"A-contents", x);
    EXPECT_TRUE(DirListTracker::seenFileContents(L"A-contents", x));
}

TEST(DirListTracker, removeForgetsTheWatch)
{
    DirListTracker::store(L"A-remove", "data");
    DirListTracker::store(L"B-remove", "data");
    DirListTracker::remove(L"A-remove");
    EXPECT_FALSE(DirListTracker::seenFileContents(L"A-remove", "data"));
    // Forgetting a watch never stored is no error and touches no other watch.
    DirListTracker::remove(L"unknown-remove");
    EXPECT_FALSE(DirListTracker::seenFileContents(L"unknown-remove", "data"));
    EXPECT_TRUE(DirListTracker::seenFileContents(L"B-remove", "data"));
}
