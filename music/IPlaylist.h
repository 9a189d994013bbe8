#pragma once

#include "music_export.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>

class IItemValidator;
class MassStorageInfo;

// One playlist on the computer or on the watch disk, with the state of the copy it is part of.
// Playlists are shared between threads (finders, writers, the main thread): every kind guards
// its own data, and each accessor takes that lock for its own duration only.
class MUSIC_EXPORT IPlaylist : public QObject
{
    Q_OBJECT

public:
    enum State {
        IDLE = 0,
        PENDING_WRITE = 1,
        STARTING_WRITE = 2,
        ENDED_WRITE = 3,
        PENDING_READ = 4,
        STARTING_READ = 5,
        ENDED_READ = 6,
    };
    Q_ENUM(State)

    explicit IPlaylist(QObject *parent = nullptr);

    virtual State getState() const;
    virtual void setName(const QString &name) = 0;
    virtual QString getName() const = 0;
    virtual int getNumItems() const = 0;
    virtual void addItem(const QString &name, int durationSecs, const QString &path) = 0;
    virtual QString getItemName(int index) const = 0;
    virtual int getItemDuration(int index) const = 0;
    virtual QString getItemPath(int index) const = 0;
    virtual QString getItemFileName(int index) const;
    virtual QString getId() const;
    virtual void setId(const QString &id);
    virtual bool matches(const IPlaylist &other) const;
    virtual void validateItems(const IItemValidator *validator) = 0;
    virtual bool remove(const MassStorageInfo &volume) = 0;

    // The key text of the state; empty for a value outside the enum.
    static QString stateToQString(IPlaylist::State state);
    QStringList contents() const;

signals:
    void playlistStateChanged();
    void writePlaylistProgress(int aPercent);

public slots:
    // Emits playlistStateChanged() on every call, also when the state stays the same.
    void onSetState(IPlaylist::State aState);

private:
    std::atomic<int> m_state { IDLE };
    mutable std::mutex m_idLock;
    QString m_id;
};

using IPlaylistPtr = QSharedPointer<IPlaylist>;

Q_DECLARE_METATYPE(IPlaylist::State)
