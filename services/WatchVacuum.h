#pragma once

#include "errands_export.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class IFilteredSessionManager;
class QuaZip;
class WatchFilePreserver;

// Copies every file of a connected watch into "WATCH_FILES.zip" for the support upload: one
// "<id>.bin" entry per file read, in id order, then "DIRLIST.txt", a listing of what the
// watch held and what went into the archive. One object serves one run: connect GotFiles,
// call getFiles(), read getFileList() on GotFiles.
class ERRANDS_EXPORT WatchVacuum : public QObject
{
    Q_OBJECT

public:
    WatchVacuum(const QSharedPointer<IFilteredSessionManager> &session, const QString &folder, QObject *parent = nullptr);
    ~WatchVacuum() override;

    void getFiles();
    QList<QString> getFileList() const { return mFileList; }

    // The watch's preferences document as archived: the account token pair emptied. False when
    // it does not parse (it is then left out).
    static bool withoutSecrets(const QByteArray &document, QByteArray &archived);

signals:
    void GotFiles(bool aOk);

public slots:
    void onPreservedFiles();
    void onPreserverError();

private:
    void addFile(QuaZip &zip, const QString &folder, const QString &name, const QByteArray &bytes, QString &listing) const;
    void finish(bool ok);

    QSharedPointer<IFilteredSessionManager> mSession;
    QSharedPointer<WatchFilePreserver> mPreserver;
    QString mFolder;
    QList<QString> mFileList;
    QString mListing;
    bool mRunning = false;
};
