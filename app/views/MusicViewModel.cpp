/*
 * Holds what the music page shows: the playlists that pass the search, the storage figures, and
 * the texts of the error panel and of the empty grid. Playlists arrive through addPlaylist(),
 * which inserts one directly or queues it for a timer, so that a burst appears step by step; each
 * change to the list ends in sortAndFilter(), which rebuilds the list model. The setters store
 * values and emit signals, while the texts are put together anew at each read from the current
 * state and its detail. Details that a text needs must therefore be in place before the error
 * state is set.
 */
#include "MusicViewModel.h"

#include "Logger.h"
#include "PlaylistViewModel.h"
#include "StateHelpers.h"
#include "ViewProperties_p.h"

#include <QDir>
#include <QLocale>
#include <QMap>
#include <cerrno>
#include <algorithm>
#include <utility>

namespace {

// Serves both as the quiet time after which a playlist skips the queue and as the timer's interval
// between queued insertions.
const int insertionGapMs = 100;
// From this many playlists on, the rest of a burst goes in at the next step.
const int pacedPlaylists = 20;
// One step is 100 times 1024 times 1024 bytes; ten steps make 1.0 in the figures from inSteps().
const double bytesPerStep = 104857600.0;

// Translation ids of one music error panel; null is no such text.
struct MusicError
{
    const char *title;
    const char *message;
    const char *button;
    const char *cancel;
};

// A state without an entry here gives empty texts. A null title or message marks one that
// errorTitle() or errorText() picks itself, so those methods must branch on that state before they
// read the table's field.
const QMap<MusicViewModel::ErrorState, MusicError> musicErrors = {
    {MusicViewModel::WatchFull,
     {"ORVANE_MUSIC_WATCHFULL_ERROR_TITLE", "ORVANE_MUSIC_WATCHFULL_ERROR_MESSAGE", "ORVANE_MUSIC_OK_BUTTON", nullptr}},
    {MusicViewModel::WriteError,
     {"ORVANE_MUSIC_WRITE_ERROR_TITLE", "ORVANE_MUSIC_WRITE_ERROR_MESSAGE", "ORVANE_MUSIC_OK_BUTTON", nullptr}},
    // The title and message of this one follow what the removal left: see errorTitle().
    {MusicViewModel::DeleteError, {nullptr, nullptr, "ORVANE_MUSIC_OK_BUTTON", nullptr}},
    {MusicViewModel::LegacyiTunes,
     {"ORVANE_MUSIC_LEGACYITUNES_ERROR_TITLE", "ORVANE_MUSIC_LEGACYITUNES_ERROR_MESSAGE",
      "ORVANE_MUSIC_LAUNCHITUNES_BUTTON", "ORVANE_MUSIC_CANCEL_BUTTON"}},
    {MusicViewModel::NoPlaylists,
     {"ORVANE_MUSIC_NOPLAYLISTS_ERROR_TITLE", "ORVANE_MUSIC_NOPLAYLISTS_ERROR_MESSAGE", "ORVANE_MUSIC_BROWSE_BUTTON",
      "ORVANE_MUSIC_CANCEL_BUTTON"}},
    {MusicViewModel::MaxPlaylists,
     {"ORVANE_MUSIC_MAXPLAYLISTS_ERROR_TITLE", "ORVANE_MUSIC_MAXPLAYLISTS_ERROR_MESSAGE", "ORVANE_MUSIC_OK_BUTTON",
      nullptr}},
    {MusicViewModel::RemoveWatchOnly,
     {"ORVANE_MUSIC_REMOVEPLAYLIST_ERROR_TITLE", "ORVANE_MUSIC_REMOVEPLAYLIST_ERROR_MESSAGE",
      "ORVANE_MUSIC_REMOVE_BUTTON", "ORVANE_MUSIC_CANCEL_BUTTON"}},
    {MusicViewModel::SomeTracksMissing,
     {"ORVANE_MUSIC_SOMETRACKSMISSING_ERROR_TITLE", "ORVANE_MUSIC_SOMETRACKSMISSING_ERROR_MESSAGE",
      "ORVANE_MUSIC_OK_BUTTON", nullptr}},
    {MusicViewModel::AllTracksMissing,
     {"ORVANE_MUSIC_ALLTRACKSMISSING_ERROR_TITLE", "ORVANE_MUSIC_ALLTRACKSMISSING_ERROR_MESSAGE",
      "ORVANE_MUSIC_OK_BUTTON", nullptr}},
    // The message of these two follows the failure: see errorText().
    {MusicViewModel::EjectError, {"ORVANE_MUSIC_EJECT_ERROR_TITLE", nullptr, "ORVANE_MUSIC_OK_BUTTON", nullptr}},
    {MusicViewModel::PlaylistTooLarge,
     {"ORVANE_MUSIC_TOOLARGE_ERROR_TITLE", nullptr, "ORVANE_MUSIC_OK_BUTTON", nullptr}},
    // Its message follows the folder in force: see errorText().
    {MusicViewModel::FolderNotSaved,
     {"ORVANE_MUSIC_FOLDERNOTSAVED_ERROR_TITLE", nullptr, "ORVANE_MUSIC_OK_BUTTON", nullptr}},
    // Its message follows what the copy did before the refusal: see errorText().
    {MusicViewModel::DiskNotWritable, {"ORVANE_MUSIC_WRITE_ERROR_TITLE", nullptr, "ORVANE_MUSIC_OK_BUTTON", nullptr}},
};

// Why an unmount failed, by the kernel's error number; a number without its own sentence says
// the system's own words for it.
QString ejectMessage(const QString &detail)
{
    bool known = false;
    const int error = detail.toInt(&known);
    // A detail that is not a whole number, an empty one included, gets the general sentence.
    if (!known)
        return qtTrId("ORVANE_MUSIC_EJECT_FAILED_ERROR_MESSAGE");
    switch (error) {
    case EBUSY:
        return qtTrId("ORVANE_MUSIC_EJECT_ERROR_MESSAGE");
    case EPERM:
    case EACCES:
        return qtTrId("ORVANE_MUSIC_EJECT_DENIED_ERROR_MESSAGE");
    case EINVAL:
    case ENOENT:
    case ENOTDIR:
        return qtTrId("ORVANE_MUSIC_EJECT_NOTMOUNTED_ERROR_MESSAGE");
    default:
        // The system's words are escaped so that characters such as < in them are not read as
        // markup.
        return qtTrId("ORVANE_MUSIC_EJECT_OTHER_ERROR_MESSAGE").replace(QLatin1String("%1"), qt_error_string(error).toHtmlEscaped());
    }
}

// A removal that failed, by what it left: the playlist still on the watch, or taken off it
// with something left behind.
struct RemoveFailureText
{
    const char *title;
    const char *message;
};

// The switch has no default, and RemovedButListed breaks out to the last return, which also gives
// every path a value.
RemoveFailureText removeFailureText(MusicViewModel::RemoveLeft left)
{
    switch (left) {
    case MusicViewModel::KeptReadOnly:
        return { "ORVANE_MUSIC_DELETE_ERROR_TITLE", "ORVANE_MUSIC_DELETE_READONLY_ERROR_MESSAGE" };
    case MusicViewModel::KeptFilesNotDeleted:
        return { "ORVANE_MUSIC_DELETE_ERROR_TITLE", "ORVANE_MUSIC_DELETE_KEPT_ERROR_MESSAGE" };
    case MusicViewModel::RemovedTracksLeft:
        return { "ORVANE_MUSIC_DELETE_PARTLY_ERROR_TITLE", "ORVANE_MUSIC_DELETE_TRACKSLEFT_ERROR_MESSAGE" };
    case MusicViewModel::RemovedButListed:
        break;
    }
    return { "ORVANE_MUSIC_DELETE_PARTLY_ERROR_TITLE", "ORVANE_MUSIC_DELETE_LISTED_ERROR_MESSAGE" };
}

// The null check turns a missing text into an empty string, so a panel without a cancel button
// gets an empty label.
QString translated(const char *id)
{
    return id ? qtTrId(id) : QString();
}

// Rounds to the nearest step and then divides by ten, which leaves one decimal. For 1073741824
// bytes the quotient is 10.24, adding 0.5 and cutting gives 10, and the result is 1.0.
float inSteps(long long bytes)
{
    return int(double(bytes) / bytesPerStep + 0.5) / 10.0f;
}

const long long kilobyte = 1024;

// How many tenths (`tenths`) or wholes of `unit` the bytes make, rounded as asked; in integers,
// so that a size on a unit's edge is not taken for one just below it.
long long countOf(long long bytes, long long unit, bool tenths, MusicViewModel::Rounding rounding)
{
    // Adding unit - 1 before the division rounds up without floating point: 1025 bytes in units of
    // 1024 give 2 with Up and 1 with Down. This holds for sizes from zero on, which sizeText()
    // ensures by clamping first.
    const long long scaled = bytes * (tenths ? 10 : 1);
    return rounding == MusicViewModel::Up ? (scaled + unit - 1) / unit : scaled / unit;
}

} // namespace

MusicViewModel::MusicViewModel(QObject *parent)
    : QObject(parent)
    , m_listModel(new PlaylistsListModel)
{
    Logger::LogTrace("MusicViewModel::MusicViewModel", QString());
    m_insertionTimer.setSingleShot(true);
    m_insertionTimer.setInterval(insertionGapMs);
    connect(&m_insertionTimer, &QTimer::timeout, this, &MusicViewModel::timerAddNextPlaylist);
    // The clock must run before the first addPlaylist() reads it. A playlist that comes within the
    // first 100 ms is therefore queued like one in a burst.
    m_sinceLastInsertion.start();
}

MusicViewModel::~MusicViewModel()
{
    Logger::LogTrace("MusicViewModel::~MusicViewModel", QString());
    m_insertionTimer.stop();
    // The list model was created without a parent, so no QObject parent deletes it.
    delete m_listModel;
}

// The answer depends on the queue as well as on the flag, so it can change without a call to the
// setter; timerAddNextPlaylist() announces it when it has emptied the queue.
bool MusicViewModel::scanForPlaylistsEnabled() const
{
    return m_scanAllowed && m_pending.isEmpty();
}

void MusicViewModel::setScanForPlaylistsEnabled(bool enabled)
{
    assignAndNotify(this, m_scanAllowed, enabled, &MusicViewModel::scanForPlaylistsEnabledChanged);
}

// The exact bytes are kept beside the rounded figures because usedShare() and freeText() work from
// them.
void MusicViewModel::setStorage(long long freeBytes, long long totalBytes)
{
    m_freeBytes = freeBytes;
    m_totalBytes = totalBytes;
    m_freeStorage = inSteps(freeBytes);
    m_totalStorage = inSteps(totalBytes);
    emit storageChanged();
}

double MusicViewModel::usedShare() const
{
    // An unknown or zero total would otherwise be a division by zero.
    if (m_totalBytes <= 0)
        return 0.0;
    // A negative free size counts as none, giving 1.0, and a free size above the total is clamped
    // to 0.0. With 250 free of 1000 the share is 0.75.
    return qBound(0.0, double(m_totalBytes - qMax(0LL, m_freeBytes)) / double(m_totalBytes), 1.0);
}

QString MusicViewModel::freeText() const
{
    return sizeText(m_freeBytes, Down);
}

// Picks the unit with the same rounding as the number, so the two agree at an edge. 1048575 bytes
// rounded down stay at 1023 of the first unit; rounded up they count as 1024, move to the next
// unit and read 1.0.
QString MusicViewModel::sizeText(long long bytes, Rounding rounding)
{
    static const char *const ids[] = { "ORVANE_MUSIC_SIZE_KB", "ORVANE_MUSIC_SIZE_MB", "ORVANE_MUSIC_SIZE_GB" };
    bytes = qMax(0LL, bytes);
    long long unit = kilobyte;
    int index = 0;
    // The next unit once this one would need four digits.
    while (index < 2 && countOf(bytes, unit, false, rounding) >= 1024) {
        // The change comes at 1024, so counts from 1000 to 1023 stay in the smaller unit.
        unit *= 1024;
        ++index;
    }
    const long long tenths = countOf(bytes, unit, true, rounding);
    // One decimal is shown below ten units, and none in the smallest unit. The test uses the
    // rounded tenths: 9.95 rounded up makes 100 tenths and shows as 10, while rounded down it
    // makes 99 and shows as 9.9.
    const bool decimal = index > 0 && tenths < 100;
    const QString number = decimal ? QLocale().toString(double(tenths) / 10.0, 'f', 1)
                                   : QLocale().toString(countOf(bytes, unit, false, rounding));
    return qtTrId(ids[index]).replace(QLatin1String("%L1"), number);
}

// Rounding the two sizes apart keeps a narrow shortfall visible: 1.04 needed and 1.01 free, in the
// largest unit, read 1.1 and 1.0, where rounding to the nearest would show 1.0 for both.
QPair<QString, QString> MusicViewModel::neededAndFreeText(long long neededBytes, long long freeBytes)
{
    return { sizeText(neededBytes, Up), sizeText(freeBytes, Down) };
}

void MusicViewModel::setScanning(bool scanning, const QString &folder)
{
    m_scanning = scanning;
    // Once a scan has ended this stays true, so emptyText() can tell a page that was never scanned
    // from one where nothing was found.
    m_scanned = m_scanned || !scanning;
    m_scannedFolder = folder;
    emit emptyTextChanged();
}

QString MusicViewModel::emptyText() const
{
    // The panel of none found says it over the grid: the sentence would say it twice.
    if (m_listModel->rowCount() > 0 || m_errorState == NoPlaylists)
        return QString();
    const QString folder = StateHelpers::markedPath(QDir::cleanPath(m_scannedFolder));
    const auto withFolder = [&](const char *id) { return qtTrId(id).replace(QLatin1String("%1"), folder); };
    // Before the first scan has ended the page already speaks of scanning, so it does not claim
    // that nothing was found.
    if (m_scanning || !m_scanned)
        return m_scannedFolder.isEmpty() ? qtTrId("ORVANE_MUSIC_PAGE_SCANNING") : withFolder("ORVANE_MUSIC_PAGE_SCANNING_FOLDER");
    // Playlists exist but no row shows. With a search text that means no match; without one they
    // are still waiting in the queue, and the page stays silent until they appear.
    if (!m_playlists.isEmpty() || !m_pending.isEmpty())
        return m_searchText.isEmpty() ? QString() : qtTrId("ORVANE_MUSIC_PAGE_NO_MATCH").replace(QLatin1String("%1"), m_searchText);
    return m_scannedFolder.isEmpty() ? qtTrId("ORVANE_MUSIC_PAGE_NO_FOLDER") : withFolder("ORVANE_MUSIC_PAGE_NONE_FOUND");
}

// Emits nothing itself. Call it before setErrorState(PlaylistTooLarge), whose signal makes readers
// fetch errorText() with these values.
void MusicViewModel::setMissingRoom(long long neededBytes, long long freeBytes, RoomLeft room)
{
    m_neededBytes = neededBytes;
    m_roomFreeBytes = freeBytes;
    m_roomLeft = room;
}

void MusicViewModel::setStorageConnected(bool connected)
{
    assignAndNotify(this, m_storageConnected, connected, &MusicViewModel::storageConnectedChanged);
}

void MusicViewModel::setErrorState(ErrorState state, const QString &detail)
{
    // A repeat of the state in force is ignored together with its detail, and no signal goes out.
    if (state == m_errorState)
        return;
    m_errorState = state;
    m_errorDetail = detail;
    emit errorStateChanged();
    // emptyText() also depends on the error state, as it is silent under the NoPlaylists panel.
    emit emptyTextChanged();
    // The rows are disabled while a panel is up and enabled again on the return to NoError.
    for (const QSharedPointer<PlaylistViewModel> &playlist : qAsConst(m_playlists))
        playlist->setEnabled(state == NoError);
}

QString MusicViewModel::errorTitle() const
{
    const auto it = musicErrors.constFind(m_errorState);
    // Handled before the table, whose title for this state is null. An empty detail means the
    // playlist's name is not known, and then the general title is used.
    if (m_errorState == DeleteError)
        return qtTrId(m_errorDetail.isEmpty() ? "ORVANE_MUSIC_DELETE_ERROR_TITLE" : removeFailureText(m_removeLeft).title);
    return it == musicErrors.constEnd() ? QString() : translated(it->title);
}

// States whose message varies return early with their own text; the others fall through to the
// table's message. Names and other details are escaped before they are put into the translated
// text.
QString MusicViewModel::errorText() const
{
    const auto it = musicErrors.constFind(m_errorState);
    if (it == musicErrors.constEnd())
        return QString();
    if (m_errorState == EjectError)
        return ejectMessage(m_errorDetail);
    // Without the playlist's name, only that one was not removed.
    if (m_errorState == DeleteError && m_errorDetail.isEmpty())
        return qtTrId("ORVANE_MUSIC_DELETE_ERROR_MESSAGE");
    if (m_errorState == DeleteError)
        return qtTrId(removeFailureText(m_removeLeft).message).replace(QLatin1String("%1"), m_errorDetail.toHtmlEscaped());
    if (m_errorState == DiskNotWritable)
        return qtTrId(m_copyChangedDisk ? "ORVANE_MUSIC_COPY_STOPPED_READONLY_ERROR_MESSAGE" : "ORVANE_MUSIC_COPY_READONLY_ERROR_MESSAGE")
            .replace(QLatin1String("%1"), m_errorDetail.toHtmlEscaped());
    if (m_errorState == PlaylistTooLarge) {
        // The sentence follows what would help: removing playlists, nothing because the copy
        // exceeds the whole disk, or the general case for any other value.
        const char *id = m_roomLeft == RoomByRemoving ? "ORVANE_MUSIC_NOROOM_ERROR_MESSAGE"
            : m_roomLeft == LargerThanDisk             ? "ORVANE_MUSIC_LARGERTHANWATCH_ERROR_MESSAGE"
                                                        : "ORVANE_MUSIC_TOOLARGE_ERROR_MESSAGE";
        const QPair<QString, QString> sizes = neededAndFreeText(m_neededBytes, m_roomFreeBytes);
        return qtTrId(id)
            .replace(QLatin1String("%1"), m_errorDetail.toHtmlEscaped())
            .replace(QLatin1String("%2"), sizes.first)
            .replace(QLatin1String("%3"), sizes.second);
    }
    if (m_errorState == FolderNotSaved) {
        const QString folder = StateHelpers::markedPath(QDir::cleanPath(m_folderInForce));
        // The title says it was not saved; the message begins with why.
        QString why = m_errorDetail;
        // The first character may be touched only if there is one, hence the check for an empty
        // reason.
        if (!why.isEmpty())
            why[0] = why.at(0).toUpper();
        return qtTrId(m_folderInForce.isEmpty() ? "ORVANE_MUSIC_FOLDERNOTSAVED_NOFOLDER_ERROR_MESSAGE"
                                                : "ORVANE_MUSIC_FOLDERNOTSAVED_ERROR_MESSAGE")
            .replace(QLatin1String("%1"), why.toHtmlEscaped())
            .replace(QLatin1String("%2"), folder.toHtmlEscaped());
    }
    QString text = translated(it->message);
    if (m_errorState == MaxPlaylists)
        text.replace(QLatin1String("%1"), QString::number(m_maximumPlaylists));
    else if (m_errorState == WriteError)
        text.replace(QLatin1String("%1"), m_errorDetail.toHtmlEscaped());
    return text;
}

QString MusicViewModel::errorButton() const
{
    const auto it = musicErrors.constFind(m_errorState);
    return it == musicErrors.constEnd() ? QString() : translated(it->button);
}

QString MusicViewModel::cancelButton() const
{
    const auto it = musicErrors.constFind(m_errorState);
    // Empty both for a state without an entry, and for a panel whose cancel text is null.
    return it == musicErrors.constEnd() ? QString() : translated(it->cancel);
}

QString MusicViewModel::errorToQString(ErrorState state)
{
    return enumKeyName(state);
}

void MusicViewModel::onSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // No playlist is added by a search, so the model is told that this is not an insertion.
    sortAndFilter(false);
}

// After a quiet spell the playlist goes in at once; within the gap it joins the queue. If three
// arrive together, the first shows directly, the second about 100 ms later and the third about 100
// ms after that. Arrival order need not be kept, since the list is sorted at each insertion.
void MusicViewModel::addPlaylist(const QSharedPointer<PlaylistViewModel> &playlist)
{
    Logger::LogTrace("MusicViewModel::addPlaylist", QString::number(m_pending.size()));
    if (m_sinceLastInsertion.elapsed() > insertionGapMs) {
        addThePlaylist(playlist);
        return;
    }
    m_pending.append(playlist);
    // A running timer is left alone; restarting it for each arrival would put off the next
    // insertion for as long as playlists kept coming.
    if (!m_insertionTimer.isActive())
        m_insertionTimer.start();
}

void MusicViewModel::removePlaylists(const QList<QSharedPointer<PlaylistViewModel>> &playlists)
{
    // The queue is emptied into the list first, so that a playlist still waiting is removed too
    // and does not turn up later from the timer.
    addAllPendingPlaylists();
    for (const QSharedPointer<PlaylistViewModel> &playlist : playlists)
        m_playlists.removeAll(playlist);
    sortAndFilter(false);
}

void MusicViewModel::addThePlaylist(const QSharedPointer<PlaylistViewModel> &playlist)
{
    m_playlists.append(playlist);
    // Restarted at each insertion, queued or direct, so that the gap is measured from the latest
    // one.
    m_sinceLastInsertion.restart();
    sortAndFilter(true);
}

void MusicViewModel::addAllPendingPlaylists()
{
    Logger::LogTrace("MusicViewModel::addAllPendingPlaylists", QString());
    // Taken first: each insertion must see the queue as it will be once it is done.
    const QList<QSharedPointer<PlaylistViewModel>> pending = std::exchange(m_pending, {});
    for (const QSharedPointer<PlaylistViewModel> &playlist : pending)
        addThePlaylist(playlist);
}

void MusicViewModel::timerAddNextPlaylist()
{
    Logger::LogTrace("MusicViewModel::timerAddNextPlaylist", QString::number(m_pending.size()));
    // The queue may have been emptied by removePlaylists() while the timer was running.
    if (m_pending.isEmpty())
        return;
    // With 20 playlists in the list the next one still goes in alone; with 21 the whole queue
    // follows in one step, so a long list does not take 100 ms for each playlist.
    if (m_playlists.size() > pacedPlaylists)
        addAllPendingPlaylists();
    else
        addThePlaylist(m_pending.takeFirst());
    if (m_pending.isEmpty())
        emit scanForPlaylistsEnabledChanged();
    else
        m_insertionTimer.start();
}

// Sorts the full list in place and hands the matching part to the model. The insert flag is passed
// on unchanged and plays no part in the sorting or the search.
void MusicViewModel::sortAndFilter(bool insert)
{
    std::sort(m_playlists.begin(), m_playlists.end(),
              [](const QSharedPointer<PlaylistViewModel> &a, const QSharedPointer<PlaylistViewModel> &b) {
                  // Case is ignored, so names that differ just in case count as equal, and
                  // std::sort promises no fixed order between them.
                  return QString::compare(a->name(), b->name(), Qt::CaseInsensitive) < 0;
              });
    // These are plain pointers; the shared pointers in m_playlists keep the views alive. During a
    // removal the caller's list still holds the removed ones until the model has its new rows.
    QList<PlaylistViewModel *> shown;
    for (const QSharedPointer<PlaylistViewModel> &playlist : qAsConst(m_playlists)) {
        // An empty search text is found at position 0 of any name, so it lets every playlist
        // through.
        if (playlist->name().indexOf(m_searchText, 0, Qt::CaseInsensitive) != -1)
            shown.append(playlist.data());
    }
    emit playlistsChanged();
    m_listModel->setPlaylists(shown, insert);
    // Must follow setPlaylists(), because emptyText() asks the model for its row count.
    emit emptyTextChanged();
}
