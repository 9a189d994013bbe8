#pragma once

#include "IPlaylist.h"

#include <QStringList>

// A folder of audio files on the watch disk that has no playlist file.
class MUSIC_EXPORT WatchAutoPlaylist : public IPlaylist
{
    Q_OBJECT

public:
    // `folder` is relative to the volume root, without a trailing "/"; empty for the root.
    explicit WatchAutoPlaylist(const QString &folder, QObject *parent = nullptr);

    void setName(const QString &name) override;
    // The folder's last component; empty for the root.
    QString getName() const override;
    int getNumItems() const override;
    // Keeps the absolute path only.
    void addItem(const QString &name, int durationSecs, const QString &path) override;
    // The file name up to its first ".".
    QString getItemName(int index) const override;
    int getItemDuration(int index) const override;
    QString getItemPath(int index) const override;
    void validateItems(const IItemValidator *validator) override;
    bool remove(const MassStorageInfo &volume) override;
    // The folder followed by "/".
    virtual QString getPlaylistDir() const;

private:
    const QString m_folder;
    mutable std::mutex m_lock;
    QStringList m_paths;
};
