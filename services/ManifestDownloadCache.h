#pragma once

#include "errands_export.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

// Files fetched during manifest exchanges, kept on disk by their download URL while the cache
// lives, so a file named again is read back instead of fetched again. The index is in memory
// only; the files stay on disk after the cache is gone. Every operation holds the one lock for
// its whole run, file access included.
class ERRANDS_EXPORT ManifestDownloadCache : public QObject
{
    Q_OBJECT
public:
    // The folder is neither created nor scanned.
    explicit ManifestDownloadCache(const QString& folder);
    ~ManifestDownloadCache() override;

    bool contains(const QString& key) const;
    // Replaces `data` with the key's file; true when `data` is not empty afterwards.
    bool get(const QString& key, QByteArray& data) const;
    // True when the key's file now holds exactly `data`.
    bool put(const QString& key, const QByteArray& data);
    // Deletes every ".cache" file of the folder, earlier caches' too, and empties the index.
    void clear();

private:
    // A name of this cache's own that no file holds yet, created empty; the counter moves
    // past every name taken, by another cache of the same second among them.
    QString claimNewName(QString& error);

    QString iFolder;
    QString iFilePrefix;
    int iFileCounter = 0;
    mutable QMutex iMutex;
    QMap<QString, QString> iFiles;
};
