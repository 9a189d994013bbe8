#pragma once

#include "DownloadAndSaverRequest.h"
#include "ExportStem.h"
#include "PendingUploadsStore.h"
#include "courier_export.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class WatchData;

// Finishes one uploaded workout from the service's final reply: writes the workout's own copy
// into the watch's dated export folder, downloads the file exports beside it, writes each link
// export as an internet shortcut, optionally opens the links and the folder, and reports once
// whether every export worked. Every file is written whole or not at all; the workout leaves the
// store only once all of them are, and where its copy cannot be written nothing else is, so a
// later try finds the name as it was. A file whose name is longer than its folder's disk allows
// no try can write: the workout, which the service holds, leaves the store then too, so that
// nothing tries it for ever. Starts itself from the event loop, so the creator connects first.
class COURIER_EXPORT UploadResultParser : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        bool autoOpenExportUrls = false;
        bool autoOpenFileExportFolder = false;
    };

    UploadResultParser(const unsigned long &key, const QSharedPointer<PendingUploadsStore> &store,
        const QString &resultText, const UploadResultParser::Options &options, const QSharedPointer<WatchData> &watchData);
    ~UploadResultParser() override;

    // A file of the activity that could not be written on this computer.
    struct NotKept
    {
        // The activity's own copy, a link to it, or an export downloaded beside it.
        enum class Part { Copy, Link, Export };

        // The file, its folder included; empty while every file was written.
        QString path;
        qint64 bytes = 0;
        // Every numbered name of the activity's base name belongs to other files.
        bool namesTaken = false;
        // Its name is longer than the disk of its folder allows (a folder still to be made
        // lying on the disk of the nearest one there): no try can write it, so the workout,
        // which the service holds, leaves the store.
        bool nameTooLong = false;
        Part part = Part::Copy;
        // The activity's own copy was written before this file failed.
        bool copyKept = false;
    };

    // "[InternetShortCut]" and "URL=<url>", each ended by a line feed; false when not written.
    bool saveLink(const QString &path, const QString &url) const;

    // The first file that could not be written, once reported.
    const NotKept &notKept() const { return iNotKept; }

signals:
    void resultParsed(bool aAllWorked);

public slots:
    void begin();
    void onOpenUrls();
    void onDownloadedAndSaved(DownloadAndSaverRequest::Results aResults);

private:
    // Where the export would lie, its folder made when it can be; empty when the folder would
    // lie outside the export tree.
    QString exportBaseName(const QString &watchName, bool hasStart, qint64 startMSecs, const QString &type);
    // The export's name beside `base`, with the workout's copy written there when the store
    // holds it.
    bool claimStem(const QString &base);
    void noteNotKept(const QString &path, qint64 bytes, NotKept::Part part, bool namesTaken = false);
    void finish();
    void report();
    // Inside the base name's own folder, as one file name.
    bool isBeside(const QString &path) const;

    unsigned long iKey;
    QSharedPointer<PendingUploadsStore> iStore;
    QString iResultText;
    Options iOptions;
    QSharedPointer<WatchData> iWatchData;
    QSharedPointer<DownloadAndSaverRequest> iDownload;
    QList<QString> iUrlsToOpen;
    bool iWaiting = false;
    bool iAllWorked = true;
    bool iBegun = false;
    bool iReported = false;
    // The store's workout, whose copy was written; it leaves the store once all files are.
    bool iCopied = false;
    NotKept iNotKept;
    QString iFolder;
    ExportStem iStem;
};

Q_DECLARE_METATYPE(UploadResultParser::NotKept)
