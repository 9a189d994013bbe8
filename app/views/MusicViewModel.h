#pragma once

#include "PlaylistsListModel.h"
#include "hearth_export.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class PlaylistViewModel;

// The music page's model of one watch: disk space and presence, whether a scan may start,
// the music error on display, and every playlist known for the watch. New playlists reach the
// grid paced, one per 100 ms in a burst, each as its own row insertion.
class HEARTH_EXPORT MusicViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PlaylistsListModel *playlists READ playlists NOTIFY playlistsChanged)
    Q_PROPERTY(float freeStorage READ freeStorage NOTIFY storageChanged)
    Q_PROPERTY(float totalStorage READ totalStorage NOTIFY storageChanged)
    // The share of the disk in use, from 0 to 1, from the bytes themselves: in 100 MiB steps a
    // small disk would draw no ring at all.
    Q_PROPERTY(double usedShare READ usedShare NOTIFY storageChanged)
    // The free space as sizeText() writes it, as a refusal beside the ring writes it too: in
    // whole gigabytes a small disk would read 0.0, as if the watch were full.
    Q_PROPERTY(QString freeText READ freeText NOTIFY storageChanged)
    // The sentence the grid shows while it has no tile: a scan under way, none found, no match.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE onSearchText)
    Q_PROPERTY(bool storageConnected READ storageConnected NOTIFY storageConnectedChanged)
    Q_PROPERTY(bool scanForPlaylistsEnabled READ scanForPlaylistsEnabled NOTIFY scanForPlaylistsEnabledChanged)
    Q_PROPERTY(ErrorState errorState READ errorState NOTIFY errorStateChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY errorStateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorStateChanged)
    Q_PROPERTY(QString errorButton READ errorButton NOTIFY errorStateChanged)
    Q_PROPERTY(QString cancelButton READ cancelButton NOTIFY errorStateChanged)

public:
    enum ErrorState : int {
        NoError = 0,
        WatchFull = 1,
        WriteError = 2,
        DeleteError = 3,
        LegacyiTunes = 4,
        NoPlaylists = 5,
        MaxPlaylists = 6,
        RemoveWatchOnly = 7,
        SomeTracksMissing = 8,
        AllTracksMissing = 9,
        EjectError = 10,
        PlaylistTooLarge = 11,
        // A folder chosen on the page that prefs.ini could not take; the detail says why.
        FolderNotSaved = 12,
        // A copy the watch disk refused (read-only); the detail is the playlist's name.
        DiskNotWritable = 13,
    };
    Q_ENUM(ErrorState)

    explicit MusicViewModel(QObject *parent = nullptr);
    ~MusicViewModel() override;

    PlaylistsListModel *playlists() const { return m_listModel; }

    // The scan may start when allowed and no playlist is waiting for insertion.
    bool scanForPlaylistsEnabled() const;
    void setScanForPlaylistsEnabled(bool enabled);

    // Byte counts shown in steps of 100 MiB, as tenths of a gigabyte of 1000 MiB.
    void setStorage(long long freeBytes, long long totalBytes);
    float freeStorage() const { return m_freeStorage; }
    float totalStorage() const { return m_totalStorage; }
    long long freeBytes() const { return m_freeBytes; }
    double usedShare() const;
    QString freeText() const;

    // Room left is written rounded down and room needed rounded up: then a free size never
    // reads as more room than the disk has, and a refusal's needed size always reads as more
    // than its free one, at any precision.
    enum Rounding { Down, Up };
    // Every size the music pages write, in binary units (a KB is 1024 bytes, an MB 1024 KB, a
    // GB 1024 MB): whole KB below 1024 KB, then MB and then GB, each with one decimal below
    // ten of it ("96 KB", "2.6 MB", "820 MB", "3.2 GB").
    static QString sizeText(long long bytes, Rounding rounding);
    // A refusal's needed and free sizes.
    static QPair<QString, QString> neededAndFreeText(long long neededBytes, long long freeBytes);

    // The watch disk went because the user ejected it (not unplugged); cleared when it comes back.
    bool storageEjected() const { return m_storageEjected; }
    void setStorageEjected(bool ejected) { m_storageEjected = ejected; }

    // A scan of `folder` (the computer's playlists folder) starts or ends.
    void setScanning(bool scanning, const QString &folder);
    QString emptyText() const;

    // What the PlaylistTooLarge panel tells, given before that state is set.
    enum RoomLeft { RoomByRemoving, NothingToRemove, LargerThanDisk };
    void setMissingRoom(long long neededBytes, long long freeBytes, RoomLeft room);

    // What a removal that failed left on the watch, which the DeleteError panel tells; given
    // before that state is set, with the playlist's name as its detail.
    enum RemoveLeft { KeptReadOnly, KeptFilesNotDeleted, RemovedTracksLeft, RemovedButListed };
    void setRemoveLeft(RemoveLeft left) { m_removeLeft = left; }

    // Whether the refused copy had changed the disk before, which the DiskNotWritable panel
    // tells; given before that state is set.
    void setCopyChangedDisk(bool changed) { m_copyChangedDisk = changed; }

    // The folder still in force, which the FolderNotSaved panel names; given before that state
    // is set.
    void setFolderInForce(const QString &folder) { m_folderInForce = folder; }

    bool storageConnected() const { return m_storageConnected; }
    void setStorageConnected(bool connected);

    ErrorState errorState() const { return m_errorState; }
    // An unchanged state is ignored, detail included.
    void setErrorState(ErrorState state, const QString &detail);
    QString errorTitle() const;
    // For WriteError the file name goes in HTML-escaped: the page renders the text as rich text.
    // For EjectError the detail is the kernel's error number, told in words; for DeleteError
    // it is the playlist's name.
    QString errorText() const;
    QString errorButton() const;
    QString cancelButton() const;
    static QString errorToQString(ErrorState state);

    int maximumPlaylists() const { return m_maximumPlaylists; }
    void setMaximumPlaylists(int maximum) { m_maximumPlaylists = maximum; }

    QString searchText() const { return m_searchText; }

    void addPlaylist(const QSharedPointer<PlaylistViewModel> &playlist);
    void removePlaylists(const QList<QSharedPointer<PlaylistViewModel>> &playlists);

public slots:
    void onSearchText(const QString &text);

signals:
    void scanForPlaylists();
    void scanForPlaylistsEnabledChanged();
    void ejectStorage();
    void errorAction();
    void cancelAction();
    void playlistsChanged();
    void storageChanged();
    void storageConnectedChanged();
    void errorStateChanged();
    void emptyTextChanged();
    void browseForPlaylistFolder(QUrl currentFolder);
    void setPlaylistFolder(QUrl selectedFolder);

private:
    void addThePlaylist(const QSharedPointer<PlaylistViewModel> &playlist);
    void addAllPendingPlaylists();
    void timerAddNextPlaylist();
    void sortAndFilter(bool insert);

    bool m_scanAllowed = true;
    float m_freeStorage = 1.0f;
    float m_totalStorage = 3.0f;
    long long m_freeBytes = 1073741824LL;
    long long m_totalBytes = 3221225472LL;
    bool m_storageConnected = true;
    bool m_storageEjected = false;
    bool m_scanning = false;
    bool m_scanned = false;
    QString m_scannedFolder;
    long long m_neededBytes = 0;
    long long m_roomFreeBytes = 0;
    RoomLeft m_roomLeft = NothingToRemove;
    RemoveLeft m_removeLeft = KeptFilesNotDeleted;
    bool m_copyChangedDisk = false;
    QString m_folderInForce;
    QString m_searchText;
    ErrorState m_errorState = NoError;
    QString m_errorDetail;
    int m_maximumPlaylists = 10;
    PlaylistsListModel *m_listModel;
    QList<QSharedPointer<PlaylistViewModel>> m_pending;
    QList<QSharedPointer<PlaylistViewModel>> m_playlists;
    QTimer m_insertionTimer;
    QElapsedTimer m_sinceLastInsertion;
};
