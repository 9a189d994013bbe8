#pragma once

#include "IPlaylist.h"
#include "MusicManager.h"
#include "hearth_export.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class MusicViewModel;
class PlaylistViewModel;

// The music page's logic for one music watch: pairs each computer playlist with its copy on
// the watch disk, one row per pair, and turns the page's buttons into requests to the watch's
// music manager. It holds no reference to the manager: both sides talk through signals only,
// and the manager answers inside the emitting call.
class HEARTH_EXPORT MusicController : public QObject
{
    Q_OBJECT

public:
    // One row of the page.
    struct Data
    {
        QSharedPointer<IPlaylist> computerPlaylist;
        QSharedPointer<IPlaylist> watchPlaylist;
        QSharedPointer<PlaylistViewModel> view;
        bool addComplete = false;
        bool refreshing = false;
    };

    // A removal is held back this long so that the user can still cancel it.
    static constexpr int kRemoveGraceMs = 4000;
    // A finished copy shows as complete this long before the row settles.
    static constexpr int kAddCompleteHoldMs = 2000;
    static constexpr int kPendingUIIntervalMs = 10;

    MusicController(const QSharedPointer<MusicViewModel> &model, QObject *parent = nullptr);
    ~MusicController() override;

signals:
    void addPlaylistToWatch(QSharedPointer<IPlaylist> playlist);
    void cancelAddPlaylistToWatch(QSharedPointer<IPlaylist> playlist);
    void removePlaylistFromWatch(QSharedPointer<IPlaylist> playlist);
    void refreshPlaylist(QSharedPointer<IPlaylist> source, QSharedPointer<IPlaylist> replace);
    void scanForPlaylists();
    void ejectStorage();

public slots:
    // From the music manager.
    void onGotWatchStorage();
    void onLostWatchStorage();
    void onITunesLibraryPath(QString aPath);
    void onWatchDiskSpaceChanged(QString aVol, qlonglong aFree, qlonglong aTotal);
    void onAddedComputerPlaylist(QSharedPointer<IPlaylist> playlist);
    void onAddedWatchPlaylist(QSharedPointer<IPlaylist> playlist);
    void onRemovedWatchPlaylist(QSharedPointer<IPlaylist> playlist);
    void onReplacedWatchPlaylist(QSharedPointer<IPlaylist> oldPlaylist, QSharedPointer<IPlaylist> newPlaylist);
    void onClearedComputerPlaylists();
    void onClearedWatchPlaylists();
    void onStartingScanningPlaylists();
    void onFinishedScanningPlaylists();
    void onWriteQueueStarted();
    void onWriteQueueFinished();
    void onMaxWatchPlaylists(bool atMaximum);
    void onSomeTracksMissingError();
    void onAllTracksMissingError();
    void onWritePlaylistError(QString fileName);
    void onWatchFullError();
    // A removal that failed; a playlist it left on the watch keeps its row as it is.
    void onRemovePlaylistError(QString name, MusicManager::RemoveFailure failure);
    // The watch disk could not be unmounted: it stays, and the page says why.
    void onEjectDone(bool aOk);
    void onEjectFailed(int aError);
    // A copy refused before it began; the page says how much room it needs.
    void onPlaylistTooLargeError(QString name, qlonglong neededBytes, qlonglong freeBytes, qlonglong totalBytes);
    // A copy the watch disk refused; the page says it cannot be written to, as a removal does.
    void onDiskNotWritableError(QString name, bool changed);

    // From the rows' views.
    void onAddToWatch();
    void onCancelAddToWatch();
    void onRemoveFromWatch();
    void onCancelRemoveFromWatch();
    void onRefreshPlaylist();

    // From the page.
    void onErrorAction();
    void onCancelAction();
    void onPlaylistFolderSelected(QUrl url);

    // From the playlists.
    void onPlaylistStateChanged();
    void onPlaylistProgress(int aPercent);

    void onProcessPendingUI();

private:
    using Row = QList<Data>::iterator;
    // A time that was never started stands for a removal awaiting the user's confirmation.
    using PendingMap = QMap<QSharedPointer<IPlaylist>, QElapsedTimer>;

    Row findComputerPlaylist(const IPlaylist *playlist);
    Row findWatchPlaylist(const IPlaylist *playlist);
    Row findView(const QObject *view);
    Row matchComputerPlaylist(const IPlaylist &playlist);
    Row matchWatchPlaylist(const IPlaylist &playlist);
    bool haveFoundAnyComputerPlaylists() const;
    Row appendNewData(const QSharedPointer<IPlaylist> &playlist);
    void updatePlaylistView(const Row &row);
    void updatePageView();
    void setAsAddComplete(const Row &row);
    void clearUnused();
    void connectWatchPlaylist(const QSharedPointer<IPlaylist> &playlist);
    static qint64 elapsedMs(const QElapsedTimer &time);

    QSharedPointer<MusicViewModel> mModel;
    QList<Data> mData;
    PendingMap mPendingRemoves;
    PendingMap mPendingAddCompletes;
    QTimer mPendingUITimer;
    bool mWriteQueueActive = false;
    bool mScanning = false;
    bool mAtMaxPlaylists = false;
};
