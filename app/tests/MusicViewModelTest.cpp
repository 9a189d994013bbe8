/*
 * Tests the model behind the music page, its list of playlists and the single playlist tile.
 * Additions go through a paced queue: one made after a quiet gap lands at once, others wait for a
 * timer, and a removal first flushes what is waiting. Many tests therefore call addNow to fill a
 * model without delay, or waitOutTheGap to make the next addition immediate. The remaining tests
 * cover search, error panels, and sizes, which are rounded so that free room is never overstated.
 * Signal spies and a log capture show how a result came about, not just what it was.
 */
#include "MusicViewModel.h"

#include "BuildPaths.h"
#include "LogCapture.h"
#include "PlaylistViewModel.h"
#include "PlaylistsListModel.h"
#include "PostedEvents.h"
#include "ScopedLocale.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>
#include <iterator>
#include <tuple>
#include <memory>

namespace {

using Playlist = QSharedPointer<PlaylistViewModel>;
using Playlists = QList<Playlist>;

// Pacing gap of the insertion clock; waiting it out is the behaviour under test.
const int insertionGapMs = 100;

// The track count rarely matters to these tests, so it defaults to one.
Playlist playlist(const QString &name, int tracks = 1)
{
    return Playlist::create(name, tracks);
}

// Reads the rows through the list model, so the result has the search filter and the sort order
// applied, as a view would see them.
QStringList shownNames(const MusicViewModel &model)
{
    QStringList names;
    for (int row = 0; row < model.playlists()->rowCount(); ++row)
        names << model.playlists()->get(row)->name();
    return names;
}

// Queued playlists go in at once when a removal comes, which sets a model up without waiting.
void addNow(MusicViewModel &model, const QStringList &names)
{
    for (const QString &name : names)
        model.addPlaylist(playlist(name));
    // An empty removal takes nothing out but still flushes the queue. The insertion timer may keep
    // running afterwards and fire once with nothing to do.
    model.removePlaylists({});
}

// Lets the insertion clock pass its gap, so the next addition goes in at once.
void waitOutTheGap()
{
    QElapsedTimer clock;
    clock.start();
    // The 20 ms on top of the gap are a margin for timer coarseness. The wait turns the event
    // loop, so a timer left over from addNow can also fire during it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.elapsed() > insertionGapMs + 20; }, TestSupport::waitBound()));
}

// Gives the music error messages a "%1" the way the translation catalogues do.
class MessageCatalogue : public QTranslator
{
public:
    // Installed for the lifetime of the object, so a test only has to declare it before the texts
    // are asked for. The destructor takes it out again, and later tests see bare ids.
    MessageCatalogue() { QCoreApplication::installTranslator(this); }
    ~MessageCatalogue() override { QCoreApplication::removeTranslator(this); }

    // A QTranslator with nothing loaded counts as empty. This one answers from code, so it has to
    // say otherwise.
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *id, const char *, int) const override
    {
        if (qstrcmp(id, "ORVANE_MUSIC_MAXPLAYLISTS_ERROR_MESSAGE") == 0)
            return QStringLiteral("At most %1 playlists fit on the watch.");
        if (qstrcmp(id, "ORVANE_MUSIC_WRITE_ERROR_MESSAGE") == 0)
            return QStringLiteral("Could not copy %1.");
        // A null string means "not known here": Qt goes on to the next translator and in the end
        // returns the id itself.
        return QString();
    }
};

TEST(MusicViewModel, startsConnectedWithRoomAndNoError)
{
    TestSupport::LogCapture log;
    {
        // The inner block ends the model's life before the log is read, so that the destructor's
        // line is there too.
        MusicViewModel model;
        EXPECT_FLOAT_EQ(model.freeStorage(), 1.0f);
        EXPECT_FLOAT_EQ(model.totalStorage(), 3.0f);
        EXPECT_TRUE(model.storageConnected());
        EXPECT_TRUE(model.scanForPlaylistsEnabled());
        EXPECT_TRUE(model.searchText().isEmpty());
        EXPECT_EQ(model.errorState(), MusicViewModel::NoError);
        EXPECT_EQ(model.playlists()->rowCount(), 0);
    }
    EXPECT_EQ(log.linesOf("MusicViewModel::MusicViewModel"), QStringList({"Trace|"}));
    EXPECT_EQ(log.linesOf("MusicViewModel::~MusicViewModel"), QStringList({"Trace|"}));
}

// The shown figure is the number of 100 MiB steps divided by ten, so 1.0 stands for 1000 MiB.
// 52428800 bytes are exactly half a step and show 0.1; one byte less shows 0.0. 7948206080 bytes
// are 75.8 steps, which round to 76 and show 7.6.
TEST(MusicViewModel, storageInStepsOfOneHundredMebibytesRoundedHalfUp)
{
    const struct
    {
        long long bytes;
        float shown;
    } cases[] = {
        {1048576000LL, 1.0f}, {104857600LL, 0.1f}, {52428800LL, 0.1f},
        {52428799LL, 0.0f},   {7948206080LL, 7.6f}, {0LL, 0.0f},
    };
    MusicViewModel model;
    QSignalSpy changed(&model, &MusicViewModel::storageChanged);
    for (const auto &c : cases) {
        model.setStorage(c.bytes, c.bytes);
        EXPECT_FLOAT_EQ(model.freeStorage(), c.shown) << c.bytes;
        EXPECT_FLOAT_EQ(model.totalStorage(), c.shown) << c.bytes;
    }
    // The last case already set both to zero, so this call changes nothing and still notifies.
    // That is the extra one in the count: storageChanged comes with each setStorage, unlike the
    // flags' signals.
    model.setStorage(0, 0);
    EXPECT_EQ(changed.count(), int(std::size(cases)) + 1);
}

TEST(MusicViewModel, flagsNotifyOnlyOnAChange)
{
    MusicViewModel model;
    QSignalSpy connected(&model, &MusicViewModel::storageConnectedChanged);
    QSignalSpy scan(&model, &MusicViewModel::scanForPlaylistsEnabledChanged);
    // Both flags start out true, so of the three calls made on each only the first false is a
    // change.
    model.setStorageConnected(true);
    model.setStorageConnected(false);
    model.setStorageConnected(false);
    model.setScanForPlaylistsEnabled(true);
    model.setScanForPlaylistsEnabled(false);
    model.setScanForPlaylistsEnabled(false);
    EXPECT_FALSE(model.storageConnected());
    EXPECT_FALSE(model.scanForPlaylistsEnabled());
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(scan.count(), 1);
}

TEST(MusicViewModel, aBurstLandsOnePlaylistPerStepAndThenAllowsTheScan)
{
    TestSupport::LogCapture log;
    // Started before the model, so no step of its pacing can come before its time on it.
    QElapsedTimer clock;
    clock.start();
    MusicViewModel model;
    PlaylistsListModel *list = model.playlists();
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    QSignalSpy scan(&model, &MusicViewModel::scanForPlaylistsEnabledChanged);

    // Within the first 100 ms after construction every addition is queued.
    model.addPlaylist(playlist("Bravo"));
    model.addPlaylist(playlist("Alpha"));
    model.addPlaylist(playlist("Charlie"));
    EXPECT_EQ(list->rowCount(), 0);
    // The flag reads false as soon as something is queued, but without a signal. The only
    // notification comes when the queue has run empty.
    EXPECT_FALSE(model.scanForPlaylistsEnabled());
    EXPECT_EQ(scan.count(), 0);

    // Steps are counted by insertions, one for each tick of the timer. With the tolerance taken
    // off, the third may not be seen before 284 ms.
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return inserted.count() == step; }, TestSupport::waitBound()));
        EXPECT_EQ(list->rowCount(), step);
        // A step seen late says nothing of the gap to the next, but none comes early:
        // the k-th lands no sooner than k steps of 100 ms (a coarse timer may fire 5 % early,
        // on the whole millisecond before).
        EXPECT_GE(clock.elapsed(), step * 95 - 1);
        EXPECT_EQ(model.scanForPlaylistsEnabled(), step == 3);
        EXPECT_EQ(scan.count(), step == 3 ? 1 : 0);
    }
    // Queue order, each at its sorted row.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 0); // Alpha before Bravo
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 2);
    EXPECT_EQ(shownNames(model), QStringList({"Alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(reset.count(), 0);

    // addPlaylist logs how many were waiting before it added its own, the timer how many are
    // waiting when it fires. Together they show that all three were queued and then taken one at a
    // time.
    EXPECT_EQ(log.linesOf("MusicViewModel::addPlaylist"), QStringList({"Trace|0", "Trace|1", "Trace|2"}));
    EXPECT_EQ(log.linesOf("MusicViewModel::timerAddNextPlaylist"), QStringList({"Trace|3", "Trace|2", "Trace|1"}));
}

TEST(MusicViewModel, afterAQuietGapAnAdditionGoesInAtOnceEvenWithOthersWaiting)
{
    MusicViewModel model;
    QSignalSpy inserted(model.playlists(), &QAbstractItemModel::rowsInserted);
    // A fresh model counts its own construction as the start of a gap, so without this wait the
    // first playlist would be queued too.
    waitOutTheGap();
    model.addPlaylist(playlist("first"));
    EXPECT_EQ(inserted.count(), 1);
    // Follows within the gap opened by the first, so it has to wait for the timer.
    model.addPlaylist(playlist("second"));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_FALSE(model.scanForPlaylistsEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return inserted.count() == 2; }, TestSupport::waitBound()));
    EXPECT_TRUE(model.scanForPlaylistsEnabled());
}

TEST(MusicViewModel, pastTwentyPlaylistsTheRestOfABurstGoesInAtTheNextStep)
{
    TestSupport::LogCapture log;
    MusicViewModel model;
    QSignalSpy inserted(model.playlists(), &QAbstractItemModel::rowsInserted);
    QSignalSpy scan(&model, &MusicViewModel::scanForPlaylistsEnabledChanged);
    // Numbers are padded to two digits so that the names sort in the order they are added. At one
    // playlist a step, this burst takes about two seconds to land.
    for (int i = 0; i < 21; ++i)
        model.addPlaylist(playlist(QStringLiteral("list %1").arg(i, 2, 10, QLatin1Char('0'))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan.count() == 1; }, TestSupport::waitBound()));
    ASSERT_EQ(model.playlists()->rowCount(), 21);

    // Drops the timer lines of the first burst, so that the lines checked below belong to the
    // second alone.
    log.clear();
    model.addPlaylist(playlist("burst a"));
    model.addPlaylist(playlist("burst b"));
    model.addPlaylist(playlist("burst c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan.count() == 2; }, TestSupport::waitBound()));
    EXPECT_EQ(model.playlists()->rowCount(), 24);
    // Even when the rest goes in together, each playlist is still announced as an insertion of its
    // own: 21 from the first burst and three from the second.
    EXPECT_EQ(inserted.count(), 24);
    // A single tick found all three waiting and handed them over together. Below the limit there
    // would be three ticks, logging 3, 2 and 1.
    EXPECT_EQ(log.linesOf("MusicViewModel::timerAddNextPlaylist"), QStringList({"Trace|3"}));
    EXPECT_EQ(log.linesOf("MusicViewModel::addAllPendingPlaylists"), QStringList({"Trace|"}));
}

TEST(MusicViewModel, searchFiltersByCaseInsensitiveSubstringWithAReset)
{
    MusicViewModel model;
    addNow(model, {"Rock Classics", "jazz", "Hard ROCK", "Ambient"});
    // Sorting ignores case as well. By character code the lower-case "jazz" would come last, after
    // "Rock Classics".
    EXPECT_EQ(shownNames(model), QStringList({"Ambient", "Hard ROCK", "jazz", "Rock Classics"}));

    QSignalSpy reset(model.playlists(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &MusicViewModel::playlistsChanged);
    model.onSearchText("rock");
    EXPECT_EQ(shownNames(model), QStringList({"Hard ROCK", "Rock Classics"}));
    // The same text again changes nothing, so three searches give only two resets.
    model.onSearchText("rock");
    model.onSearchText("no such list");
    EXPECT_TRUE(shownNames(model).isEmpty());
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(changed.count(), 2);

    // QML writes the property through the same slot.
    EXPECT_TRUE(model.setProperty("searchText", QString()));
    EXPECT_EQ(model.playlists()->rowCount(), 4);
}

TEST(MusicViewModel, aNewPlaylistIsOneRowWhereItSortsButAHiddenOneResets)
{
    MusicViewModel model;
    addNow(model, {"Rock Classics", "Hard ROCK", "jazz"});
    model.onSearchText("rock");
    QSignalSpy inserted(model.playlists(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model.playlists(), &QAbstractItemModel::modelReset);

    // Lets the gap after addNow pass, so the addition is in the list when addPlaylist returns and
    // can be checked without a wait.
    waitOutTheGap();
    model.addPlaylist(playlist("punk rock"));
    ASSERT_EQ(inserted.count(), 1);
    // Among the rows that match "rock" the new one sorts between "Hard ROCK" and "Rock Classics".
    // The row number counts shown playlists only, so the hidden "jazz" plays no part in it.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);
    EXPECT_EQ(reset.count(), 0);

    waitOutTheGap();
    // "Blues" does not match the search, so the shown list keeps its length. With no row to
    // announce, the list resets instead.
    model.addPlaylist(playlist("Blues"));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(shownNames(model), QStringList({"Hard ROCK", "punk rock", "Rock Classics"}));
}

TEST(MusicViewModel, namesEqualButForCaseSortTogether)
{
    MusicViewModel model;
    addNow(model, {"b", "ABC", "a", "abc"});
    const QStringList names = shownNames(model);
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(names.at(0), "a");
    // Only the neighbourhood is fixed: either spelling may come first, so both are compared in
    // lower case.
    EXPECT_EQ(names.at(1).toLower(), "abc");
    EXPECT_EQ(names.at(2).toLower(), "abc");
    EXPECT_EQ(names.at(3), "b");
}

TEST(MusicViewModel, removingAPendingPlaylistInsertsItFirstThenResets)
{
    MusicViewModel model;
    const Playlist keep = playlist("keep");
    const Playlist drop = playlist("drop");
    model.addPlaylist(keep);
    model.addPlaylist(drop);
    QStringList events;
    // The handlers are connected after the two additions, which are still waiting in the queue at
    // this point. Everything recorded therefore comes from the removal.
    QObject::connect(model.playlists(), &QAbstractItemModel::rowsInserted, [&] { events << "insert"; });
    QObject::connect(model.playlists(), &QAbstractItemModel::modelReset, [&] { events << "reset"; });

    TestSupport::LogCapture log;
    model.removePlaylists({drop});
    // The removal first puts both waiting playlists into the list and then takes one out. Dropping
    // it from the queue alone would leave only one insertion and no reset.
    EXPECT_EQ(events, QStringList({"insert", "insert", "reset"}));
    EXPECT_EQ(shownNames(model), QStringList({"keep"}));
    EXPECT_TRUE(model.scanForPlaylistsEnabled());

    // The insertion timer still runs, finds nothing to do and says nothing.
    QSignalSpy scan(&model, &MusicViewModel::scanForPlaylistsEnabledChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.linesOf("MusicViewModel::timerAddNextPlaylist").isEmpty(); },
                                TestSupport::waitBound()));
    EXPECT_EQ(log.linesOf("MusicViewModel::timerAddNextPlaylist"), QStringList({"Trace|0"}));
    EXPECT_EQ(events.size(), 3);
    EXPECT_EQ(scan.count(), 0);
}

TEST(MusicViewModel, aRepeatedErrorKeepsItsFirstDetailAndTheFileNameIsEscaped)
{
    MessageCatalogue catalogue;
    MusicViewModel model;
    QSignalSpy changed(&model, &MusicViewModel::errorStateChanged);
    model.setErrorState(MusicViewModel::WriteError, "a.mp3");
    // The state is unchanged, so the call is ignored along with its new file name. A caller who
    // wants to show another detail for the same error has to pass through NoError first, as done
    // below.
    model.setErrorState(MusicViewModel::WriteError, "b.mp3");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.errorText(), "Could not copy a.mp3.");

    model.setErrorState(MusicViewModel::NoError, QString());
    model.setErrorState(MusicViewModel::WriteError, "<img src=\"http://example.org/x.png\">&.mp3");
    // The characters of the file name that mean something in markup come out as entities, so a
    // name that looks like a tag is shown as text.
    EXPECT_EQ(model.errorText(), "Could not copy &lt;img src=&quot;http://example.org/x.png&quot;&gt;&amp;.mp3.");

    // The limit is set on the model and fills the message's %1, so this error needs no detail of
    // its own.
    model.setMaximumPlaylists(20);
    model.setErrorState(MusicViewModel::MaxPlaylists, QString());
    EXPECT_EQ(model.errorText(), "At most 20 playlists fit on the watch.");
}

// One error state with its name as text and the four texts its panel shows. An empty cancel text
// marks a panel with a single button.
struct ErrorRow
{
    MusicViewModel::ErrorState state;
    const char *key;
    const char *title;
    const char *message;
    const char *button;
    const char *cancel;
};

// Untranslated, each text is its id.
const ErrorRow errorRows[] = {
    {MusicViewModel::NoError, "NoError", "", "", "", ""},
    {MusicViewModel::WatchFull, "WatchFull", "ORVANE_MUSIC_WATCHFULL_ERROR_TITLE", "ORVANE_MUSIC_WATCHFULL_ERROR_MESSAGE",
     "ORVANE_MUSIC_OK_BUTTON", ""},
    {MusicViewModel::WriteError, "WriteError", "ORVANE_MUSIC_WRITE_ERROR_TITLE", "ORVANE_MUSIC_WRITE_ERROR_MESSAGE",
     "ORVANE_MUSIC_OK_BUTTON", ""},
    // The playlist kept on the watch unless told otherwise.
    {MusicViewModel::DeleteError, "DeleteError", "ORVANE_MUSIC_DELETE_ERROR_TITLE", "ORVANE_MUSIC_DELETE_KEPT_ERROR_MESSAGE",
     "ORVANE_MUSIC_OK_BUTTON", ""},
    {MusicViewModel::LegacyiTunes, "LegacyiTunes", "ORVANE_MUSIC_LEGACYITUNES_ERROR_TITLE",
     "ORVANE_MUSIC_LEGACYITUNES_ERROR_MESSAGE", "ORVANE_MUSIC_LAUNCHITUNES_BUTTON", "ORVANE_MUSIC_CANCEL_BUTTON"},
    {MusicViewModel::NoPlaylists, "NoPlaylists", "ORVANE_MUSIC_NOPLAYLISTS_ERROR_TITLE",
     "ORVANE_MUSIC_NOPLAYLISTS_ERROR_MESSAGE", "ORVANE_MUSIC_BROWSE_BUTTON", "ORVANE_MUSIC_CANCEL_BUTTON"},
    {MusicViewModel::MaxPlaylists, "MaxPlaylists", "ORVANE_MUSIC_MAXPLAYLISTS_ERROR_TITLE",
     "ORVANE_MUSIC_MAXPLAYLISTS_ERROR_MESSAGE", "ORVANE_MUSIC_OK_BUTTON", ""},
    {MusicViewModel::RemoveWatchOnly, "RemoveWatchOnly", "ORVANE_MUSIC_REMOVEPLAYLIST_ERROR_TITLE",
     "ORVANE_MUSIC_REMOVEPLAYLIST_ERROR_MESSAGE", "ORVANE_MUSIC_REMOVE_BUTTON", "ORVANE_MUSIC_CANCEL_BUTTON"},
    {MusicViewModel::SomeTracksMissing, "SomeTracksMissing", "ORVANE_MUSIC_SOMETRACKSMISSING_ERROR_TITLE",
     "ORVANE_MUSIC_SOMETRACKSMISSING_ERROR_MESSAGE", "ORVANE_MUSIC_OK_BUTTON", ""},
    {MusicViewModel::AllTracksMissing, "AllTracksMissing", "ORVANE_MUSIC_ALLTRACKSMISSING_ERROR_TITLE",
     "ORVANE_MUSIC_ALLTRACKSMISSING_ERROR_MESSAGE", "ORVANE_MUSIC_OK_BUTTON", ""},
    // With a detail that is no error number, only that it failed.
    {MusicViewModel::EjectError, "EjectError", "ORVANE_MUSIC_EJECT_ERROR_TITLE", "ORVANE_MUSIC_EJECT_FAILED_ERROR_MESSAGE",
     "ORVANE_MUSIC_OK_BUTTON", ""},
    {MusicViewModel::PlaylistTooLarge, "PlaylistTooLarge", "ORVANE_MUSIC_TOOLARGE_ERROR_TITLE",
     "ORVANE_MUSIC_TOOLARGE_ERROR_MESSAGE", "ORVANE_MUSIC_OK_BUTTON", ""},
    // With no folder in force given, none is named.
    {MusicViewModel::FolderNotSaved, "FolderNotSaved", "ORVANE_MUSIC_FOLDERNOTSAVED_ERROR_TITLE",
     "ORVANE_MUSIC_FOLDERNOTSAVED_NOFOLDER_ERROR_MESSAGE", "ORVANE_MUSIC_OK_BUTTON", ""},
    // Refused before the copy changed anything, unless told otherwise.
    {MusicViewModel::DiskNotWritable, "DiskNotWritable", "ORVANE_MUSIC_WRITE_ERROR_TITLE",
     "ORVANE_MUSIC_COPY_READONLY_ERROR_MESSAGE", "ORVANE_MUSIC_OK_BUTTON", ""},
};

TEST(MusicViewModel, everyErrorPanelHasItsTexts)
{
    // Ties the table to the enum: a new error state without a row here fails the test.
    EXPECT_EQ(QMetaEnum::fromType<MusicViewModel::ErrorState>().keyCount(), int(std::size(errorRows)));
    MusicViewModel model;
    for (const ErrorRow &row : errorRows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(MusicViewModel::errorToQString(row.state), QString::fromLatin1(row.key));
        // Each row has another state than the one before, so the detail is never ignored as a
        // repeat. The bare ids contain no %1, so "x" does not turn up in the message.
        model.setErrorState(row.state, "x");
        EXPECT_EQ(model.errorState(), row.state);
        EXPECT_EQ(model.errorTitle(), QString::fromLatin1(row.title));
        EXPECT_EQ(model.errorText(), QString::fromLatin1(row.message));
        EXPECT_EQ(model.errorButton(), QString::fromLatin1(row.button));
        EXPECT_EQ(model.cancelButton(), QString::fromLatin1(row.cancel));
    }
    // The fourteen states take the values 0 to 13, which makes 14 the first one outside the enum.
    // It has no name, and the result is an empty string.
    EXPECT_EQ(MusicViewModel::errorToQString(MusicViewModel::ErrorState(14)), QString());
}

// The built English catalogue and an English locale, for the sizes as the pages write them.
class SizesInEnglish : public ::testing::Test
{
protected:
    SizesInEnglish()
    {
        // A constructor cannot use ASSERT macros, so the outcome is kept and each test checks it
        // first. Without the catalogue the texts would be bare ids.
        loaded = catalogue.load(QStringLiteral(ENGLISH_CATALOGUE));
        QCoreApplication::installTranslator(&catalogue);
    }
    ~SizesInEnglish() override
    {
        // Taken out before the catalogue member is destroyed, so the application never holds a
        // translator that is gone.
        QCoreApplication::removeTranslator(&catalogue);
    }

    // A size as written, back in bytes, as a reader takes it.
    static double bytesOf(const QString &text)
    {
        const QStringList parts = QString(text).replace(QChar(0xa0), ' ').split(' ');
        const double unit = parts.value(1) == "KB" ? 1024.0 : parts.value(1) == "MB" ? 1048576.0 : 1073741824.0;
        return QLocale().toDouble(parts.value(0)) * unit;
    }
    // Tables are written with plain spaces, while the model puts a no-break space between number
    // and unit so that the two stay on one line.
    static QString spaced(const char *text) { return QString::fromUtf8(text).replace(' ', QChar(0xa0)); }

    TestSupport::ScopedLocale english;
    QTranslator catalogue;
    bool loaded = false;
};

const long long kb = 1024;
const long long mb = 1048576;
const long long gb = 1073741824;

// Binary units throughout, each number under 1024 of its unit, one decimal below ten MB or GB:
// in whole gigabytes a small disk would read 0.0, as if the watch were full. Room left is rounded
// down and room needed up, so neither reads as more room than there is or less than a copy needs.
TEST_F(SizesInEnglish, everySizeReadsInBinaryUnitsRoundedTowardsTheRoomItTells)
{
    ASSERT_TRUE(loaded) << ENGLISH_CATALOGUE;
    const struct
    {
        long long bytes;
        const char *down;
        const char *up;
    } cases[] = {
        { 0, "0 KB", "0 KB" },
        { -5, "0 KB", "0 KB" },
        { 20 * kb, "20 KB", "20 KB" },
        { 20 * kb + 1, "20 KB", "21 KB" },
        { 96 * kb, "96 KB", "96 KB" },
        { 943719, "921 KB", "922 KB" }, // 0.9 MB
        { 1023 * kb, "1,023 KB", "1,023 KB" },
        { 1023 * kb + 1, "1,023 KB", "1.0 MB" },
        { mb, "1.0 MB", "1.0 MB" },
        { 2726298, "2.6 MB", "2.7 MB" },
        { 2936012, "2.7 MB", "2.8 MB" },
        { 8283751, "7.9 MB", "8.0 MB" },
        { 10 * mb - 1, "9.9 MB", "10 MB" },
        { 10 * mb, "10 MB", "10 MB" },
        { 600 * mb, "600 MB", "600 MB" },
        { 1023 * mb, "1,023 MB", "1,023 MB" },
        { gb, "1.0 GB", "1.0 GB" },
        { 1536 * mb, "1.5 GB", "1.5 GB" },
        { 3436183552LL, "3.2 GB", "3.3 GB" }, // 3.20 GiB
        { 12 * gb + gb / 2, "12 GB", "13 GB" },
    };
    MusicViewModel model;
    QSignalSpy changed(&model, &MusicViewModel::storageChanged);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(MusicViewModel::sizeText(c.bytes, MusicViewModel::Down), spaced(c.down));
        EXPECT_EQ(MusicViewModel::sizeText(c.bytes, MusicViewModel::Up), spaced(c.up));
        // The total is held at 16 GB, so only the free figure varies. It must match the text
        // rounded down, since it tells how much room is left.
        model.setStorage(c.bytes, 16 * gb);
        EXPECT_EQ(model.freeText(), spaced(c.down));
    }
    EXPECT_EQ(changed.count(), int(std::size(cases)));
}

// The ring's free figure and a refusal beside it around each unit's edge: the refusal's free
// figure is the ring's, and its needed one always reads as more, never as if the copy fitted.
TEST_F(SizesInEnglish, theRingAndARefusalBesideItNeverContradictEachOther)
{
    ASSERT_TRUE(loaded) << ENGLISH_CATALOGUE;
    const struct
    {
        long long needed;
        long long free;
        const char *ring;
        const char *neededText;
    } named[] = {
        { 20 * kb, 0, "0 KB", "20 KB" },
        { 96 * kb, 20 * kb, "20 KB", "96 KB" },
        { 100 * kb, 96 * kb, "96 KB", "100 KB" },
        { 943719, 96 * kb, "96 KB", "922 KB" },
        { mb, 943719, "921 KB", "1.0 MB" },
        { 2936012, 2726298, "2.6 MB", "2.8 MB" },
        { 2726298 + 4 * kb, 2726298, "2.6 MB", "2.7 MB" },
        { 8 * mb, 8283751, "7.9 MB", "8.0 MB" },
        { 3436183552LL + 4 * kb, 3436183552LL, "3.2 GB", "3.3 GB" },
        { 4 * gb, 3436183552LL, "3.2 GB", "4.0 GB" },
    };
    MusicViewModel model;
    // What the page shows: the ring's words and the refusal's, as they read.
    const auto page = [&](long long needed, long long free) {
        model.setStorage(free, 16 * gb);
        model.setMissingRoom(needed, free, MusicViewModel::NothingToRemove);
        model.setErrorState(MusicViewModel::PlaylistTooLarge, "Run");
        // Obtained apart from the model's own message, then put into the expected sentence. The
        // comparison thus shows that the panel uses these very figures.
        const QPair<QString, QString> refusal = MusicViewModel::neededAndFreeText(needed, free);
        EXPECT_EQ(model.errorText(), QString::fromUtf8("\u201cRun\u201d needs %1, but your watch has only %2 free, so it was not copied. Its room is "
                                                          "taken by files that are not playlists: open your watch's music "
                                                          "storage in your file manager, delete the files you no longer "
                                                          "need, then try again.")
                                         .arg(refusal.first, refusal.second));
        const QString ring = model.freeText();
        // Back to NoError, because a repeated PlaylistTooLarge would be ignored and the panel
        // might not be set up anew for the next pair.
        model.setErrorState(MusicViewModel::NoError, QString());
        return std::make_tuple(ring, refusal.first, refusal.second);
    };
    for (const auto &c : named) {
        SCOPED_TRACE(QStringLiteral("%1 needed, %2 free").arg(c.needed).arg(c.free).toStdString());
        EXPECT_EQ(page(c.needed, c.free), std::make_tuple(spaced(c.ring), spaced(c.neededText), spaced(c.ring)));
    }

    // Every pair of sizes on and beside the edges, a byte and a block of 4 KB either side.
    QList<long long> sizes;
    for (const auto &c : named)
        sizes << c.needed << c.free;
    for (long long edge : { 1023 * kb, 10 * mb, 1023 * mb, gb, 10 * gb })
        sizes << edge;
    // Loops over a copy, since appending to the list being walked could invalidate the iterators.
    // The 25 starting sizes gain 98 neighbours: four each, less the two that would lie below zero.
    for (long long size : QList<long long>(sizes)) {
        for (long long step : { -4 * kb, -1LL, 1LL, 4 * kb }) {
            if (size + step >= 0)
                sizes << size + step;
        }
    }
    int pairs = 0;
    for (long long needed : qAsConst(sizes)) {
        for (long long free : qAsConst(sizes)) {
            // A refusal only makes sense when more is needed than is free.
            if (needed <= free)
                continue;
            SCOPED_TRACE(QStringLiteral("%1 needed, %2 free").arg(needed).arg(free).toStdString());
            ++pairs;
            const auto shown = page(needed, free);
            EXPECT_EQ(std::get<0>(shown), std::get<2>(shown));
            // Compares what a reader would take from the two texts, not the byte counts, and
            // equality is not enough: the needed figure has to read as strictly more.
            EXPECT_GT(bytesOf(std::get<1>(shown)), bytesOf(std::get<2>(shown)));
            EXPECT_LE(bytesOf(std::get<0>(shown)), double(free));
            EXPECT_GE(bytesOf(std::get<1>(shown)), double(needed));
        }
    }
    // Guards against the loops passing because they had nothing to check.
    EXPECT_GT(pairs, 1000);
}

TEST(MusicViewModel, anErrorDisablesTheShownTilesAndNoErrorEnablesThem)
{
    MusicViewModel model;
    addNow(model, {"one", "two"});
    const auto enabled = [&] {
        QList<bool> flags;
        for (int row = 0; row < model.playlists()->rowCount(); ++row)
            flags << model.playlists()->get(row)->enabled();
        return flags;
    };

    model.setErrorState(MusicViewModel::DeleteError, QString());
    EXPECT_EQ(enabled(), QList<bool>({false, false}));
    // Going from one error to another must not enable the tiles in between or afterwards.
    model.setErrorState(MusicViewModel::WatchFull, QString());
    EXPECT_EQ(enabled(), QList<bool>({false, false}));

    waitOutTheGap();
    model.addPlaylist(playlist("three"));
    // "three" sorts between "one" and "two", hence the middle flag. The error disables the tiles
    // present when it is set; one added later starts enabled, and NoError then finds a mix and
    // enables them all.
    EXPECT_EQ(enabled(), QList<bool>({false, true, false}));

    model.setErrorState(MusicViewModel::NoError, QString());
    EXPECT_EQ(enabled(), QList<bool>({true, true, true}));
}

TEST(MusicViewModel, aModelGoneWithPlaylistsQueuedLeavesNothingBehind)
{
    auto model = std::make_unique<MusicViewModel>();
    // Both additions come within the gap after construction, so they are still queued when the
    // model is destroyed.
    Playlist queued = playlist("queued");
    const QWeakPointer<PlaylistViewModel> watch = queued;
    model->addPlaylist(queued);
    model->addPlaylist(playlist("other"));
    // Gives up the test's own reference. From here on only the model's side can keep the playlist
    // alive, and the weak pointer shows whether anything still does.
    queued.reset();
    model.reset();
    // Runs whatever the destruction left posted, so a deferred deletion or a late call would take
    // effect before the check.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(watch.isNull());
}

TEST(PlaylistsListModel, rowsOutsideTheShownListAreEmpty)
{
    MusicViewModel model;
    addNow(model, {"only"});
    PlaylistsListModel *list = model.playlists();
    ASSERT_EQ(list->rowCount(), 1);
    // The row count does not depend on the parent: a row asked for its children also answers 1.
    EXPECT_EQ(list->rowCount(list->index(0)), 1);
    // The role is not looked at either: each of the three gives the playlist object itself,
    // including a role the model never names.
    for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::UserRole) + 5}) {
        PlaylistViewModel *shown = list->data(list->index(0), role).value<PlaylistViewModel *>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->name(), "only");
    }
    EXPECT_EQ(list->get(0)->name(), "only");
    EXPECT_TRUE(list->roleNames().values().contains("display"));

    for (int row : {-1, 1, 1000}) {
        // index() already returns an invalid index for a row outside the list, so data() sees no
        // row number here. The test with IndexMaker covers valid indexes that point too far.
        EXPECT_FALSE(list->data(list->index(row), Qt::DisplayRole).isValid()) << row;
        EXPECT_EQ(list->get(row), nullptr) << row;
    }
    EXPECT_FALSE(list->data(QModelIndex(), Qt::DisplayRole).isValid());
}

// Indexes that name a row outside the list, as a stale view could hold.
struct IndexMaker : PlaylistsListModel
{
    using QAbstractItemModel::createIndex;
};

// createIndex is protected in QAbstractItemModel and does no range check. Made public, it lets the
// test hand data() a valid index with a row that does not exist, so that data() has to check the
// range itself.
TEST(PlaylistsListModel, anIndexPastTheRowsGivesNothing)
{
    // The list is given a plain pointer, so the playlist is declared first and outlives it.
    PlaylistViewModel only("only", 1);
    IndexMaker list;
    list.setPlaylists({&only}, true);
    for (int row : {-1, 1, 1000})
        EXPECT_FALSE(list.data(list.createIndex(row, 0), Qt::DisplayRole).isValid()) << row;
    // Only the row is checked: a column the list does not have still gives the playlist of that
    // row.
    EXPECT_EQ(list.data(list.createIndex(0, 3), Qt::DisplayRole).value<PlaylistViewModel *>(), &only);
}

TEST(PlaylistsListModel, oneMoreAfterAnInsertIsOneRowAndAnythingElseResets)
{
    PlaylistViewModel a("a", 1), b("b", 1), c("c", 1);
    PlaylistsListModel list;
    QStringList events;
    QObject::connect(&list, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { events << QStringLiteral("insert %1-%2").arg(first).arg(last); });
    QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { events << "reset"; });

    // The flag says that the new list comes from an insertion. Together with a length of exactly
    // one more it allows a single inserted row, found by comparing old and new: adding c behind b
    // is row 1, adding a in front is row 0. The later calls each miss one of the two conditions
    // and reset.
    list.setPlaylists({&b}, true);
    list.setPlaylists({&b, &c}, true);
    list.setPlaylists({&a, &b, &c}, true);
    list.setPlaylists({&a, &b, &c}, true); // same length
    list.setPlaylists({&a}, true);          // shorter
    list.setPlaylists({&a, &b, &c}, true);  // two more
    list.setPlaylists({&a, &b}, false);
    list.setPlaylists({&a, &b, &c}, false); // one more, but not an insertion
    EXPECT_EQ(events, QStringList({"insert 0-0", "insert 1-1", "insert 0-0", "reset", "reset", "reset", "reset", "reset"}));
}

// OutOfSync is the one state with two requests: the main click removes the playlist, the second
// one refreshes it. AddComplete and Refreshing ask for nothing, yet their clicks are logged all
// the same.
TEST(PlaylistViewModel, aClickSendsTheRequestOfTheTilesState)
{
    const struct
    {
        PlaylistViewModel::State state;
        const char *action;    // null: nothing
        const char *secondary; // null: nothing
    } cases[] = {
        {PlaylistViewModel::OnComputer, "addToWatch", nullptr},
        {PlaylistViewModel::Adding, "cancelAddToWatch", nullptr},
        {PlaylistViewModel::AddComplete, nullptr, nullptr},
        {PlaylistViewModel::OnWatch, "removeFromWatch", nullptr},
        {PlaylistViewModel::Removing, "cancelRemoveFromWatch", nullptr},
        {PlaylistViewModel::OutOfSync, "removeFromWatch", "refreshPlaylist"},
        {PlaylistViewModel::Refreshing, nullptr, nullptr},
    };
    TestSupport::LogCapture log;
    for (const auto &c : cases) {
        const QString stateName = PlaylistViewModel::stateToQString(c.state);
        SCOPED_TRACE(stateName.toStdString());
        PlaylistViewModel tile("Morning Run", 12);
        tile.setState(c.state);
        QStringList requests;
        QObject::connect(&tile, &PlaylistViewModel::addToWatch, [&] { requests << "addToWatch"; });
        QObject::connect(&tile, &PlaylistViewModel::cancelAddToWatch, [&] { requests << "cancelAddToWatch"; });
        QObject::connect(&tile, &PlaylistViewModel::removeFromWatch, [&] { requests << "removeFromWatch"; });
        QObject::connect(&tile, &PlaylistViewModel::cancelRemoveFromWatch, [&] { requests << "cancelRemoveFromWatch"; });
        QObject::connect(&tile, &PlaylistViewModel::refreshPlaylist, [&] { requests << "refreshPlaylist"; });

        log.clear();
        // Called by name, as QML would do it. The result is false when the tile has no invokable
        // method of that name, so renaming one shows up here.
        EXPECT_TRUE(QMetaObject::invokeMethod(&tile, "action"));
        EXPECT_EQ(requests, c.action ? QStringList({c.action}) : QStringList());
        // Cleared so that the second check sees only what secondaryAction sent.
        requests.clear();
        EXPECT_TRUE(QMetaObject::invokeMethod(&tile, "secondaryAction"));
        EXPECT_EQ(requests, c.secondary ? QStringList({c.secondary}) : QStringList());

        const QString line = QStringLiteral("Information|Playlist 'Morning Run', state: %1").arg(stateName);
        EXPECT_EQ(log.linesOf("PlaylistViewModel::action"), QStringList({line}));
        // The same state is logged for both clicks, so the first one only sent its request and
        // left the tile's state alone.
        EXPECT_EQ(log.linesOf("PlaylistViewModel::secondaryAction"), QStringList({line}));
    }
}

TEST(PlaylistViewModel, stateNamesAndNoneOutsideTheEnum)
{
    // Each name stands at the position of its enum value, so a state inserted or moved in the enum
    // shifts the rest and fails. LAST_PLAYLIST_STATE is 7, which makes 8 the first value without a
    // name.
    const QStringList names = {"OnComputer", "Adding", "AddComplete", "OnWatch", "Removing",
                               "OutOfSync", "Refreshing", "LAST_PLAYLIST_STATE"};
    for (int value = 0; value < names.size(); ++value)
        EXPECT_EQ(PlaylistViewModel::stateToQString(PlaylistViewModel::State(value)), names.at(value));
    EXPECT_EQ(PlaylistViewModel::stateToQString(PlaylistViewModel::State(8)), QString());
}

TEST(PlaylistViewModel, settersNotifyOnChangeAndTheHoverLookNeverChanges)
{
    PlaylistViewModel tile("Tempo", 3);
    EXPECT_EQ(tile.name(), "Tempo");
    EXPECT_EQ(tile.trackCount(), 3);
    EXPECT_EQ(tile.state(), PlaylistViewModel::OnComputer);
    EXPECT_EQ(tile.progress(), 0);
    EXPECT_TRUE(tile.enabled());
    QSignalSpy tracks(&tile, &PlaylistViewModel::trackCountChanged);
    QSignalSpy state(&tile, &PlaylistViewModel::stateChanged);
    QSignalSpy progress(&tile, &PlaylistViewModel::progressChanged);
    QSignalSpy enabled(&tile, &PlaylistViewModel::enabledChanged);
    QSignalSpy hover(&tile, &PlaylistViewModel::fakeHoverChanged);
    // The second round repeats the same values, so each setter gets one call that changes
    // something and one that must stay silent.
    for (int i = 0; i < 2; ++i) {
        tile.setTrackCount(4);
        tile.setState(PlaylistViewModel::Adding);
        tile.setProgress(50);
        tile.setEnabled(false);
    }
    EXPECT_EQ(tracks.count(), 1);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(hover.count(), 0);
    EXPECT_FALSE(tile.fakeHover());
}

TEST(PlaylistViewModel, colourComesFromTheNameAlone)
{
    for (const QString &name : {QStringLiteral("Tempo"), QStringLiteral("Long Run"), QStringLiteral("")}) {
        const PlaylistViewModel tile(name, 1);
        // The fixed seed 0 keeps the hash of a name the same from run to run, where Qt's usual
        // seed may differ. The mask keeps the lowest two bits, which gives an index from 0 to 3.
        EXPECT_EQ(tile.colourIndex(), int(qHash(name, 0) & 3)) << name.toStdString();
        // Same name with another track count: the colour must not follow the number of tracks.
        EXPECT_EQ(PlaylistViewModel(name, 9).colourIndex(), tile.colourIndex());
    }
    const PlaylistViewModel unnamed;
    EXPECT_EQ(unnamed.colourIndex(), 0);
    EXPECT_TRUE(unnamed.name().isEmpty());
    EXPECT_EQ(unnamed.trackCount(), 0);
}

} // namespace
