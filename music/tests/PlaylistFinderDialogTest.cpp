/*
 * Checks what a cancelled file dialog leaves behind after a search run by PlaylistStore. A
 * repeating timer plays the user and acts from inside the event loop that runs while the dialog is
 * open. The test waits first for the end of the search, then for the library finder, and only then
 * looks at its path, its parent and the reported playlists.
 */
#include "PlaylistFinderDialog.h"
#include "PlaylistFinderITunesXML.h"
#include "PlaylistStore.h"
#include "TestWait.h"

#include <QApplication>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(DialogFinder, cancellingRunsALibraryFinderOverAnEmptyPathThatFindsNothing)
{
    PlaylistStore store;
    const QSharedPointer<PlaylistFinderDialog> finder(new PlaylistFinderDialog);
    EXPECT_EQ(finder->getName(), "Dialog");
    store.setFinders({ finder });
    QSignalSpy found(&store, &PlaylistStore::addedPlaylist);
    QSignalSpy finished(&store, &PlaylistStore::finishedSearch);

    // The user closes the dialog with Cancel.
    QString caption;
    QStringList filters;
    QTimer user;
    // A tick that finds no modal QFileDialog does nothing, so the timer can start before the
    // dialog is open.
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
            dialog->reject();
        }
    });
    user.start(10);

    store.startSearch();
    // The finder's turn ends before the user has chosen.
    ASSERT_TRUE(finished.wait(TestSupport::waitBound()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finder->libraryFinder() != nullptr; }, TestSupport::waitBound()));
    EXPECT_EQ(caption, "Choose an iTunes XML library file");
    EXPECT_EQ(filters, QStringList { "*.xml" });
    EXPECT_EQ(finder->libraryFinder()->getPath(), "");
    EXPECT_EQ(finder->libraryFinder()->parent(), finder.data());
    // Delivers signals that are still queued, so that a late playlist would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(found.count(), 0);
}

} // namespace
