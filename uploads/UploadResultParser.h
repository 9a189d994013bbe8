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
// into the watch's dated export folder (only then the workout leaves the store), downloads the
// file exports beside it, writes each link export as an internet shortcut, optionally opens the
// links and the folder, and reports once whether every export worked. Starts itself from the
// event loop, so the creator connects first.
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

    // "[InternetShortCut]" and "URL=<url>", each ended by a line feed.
    void saveLink(const QString &path, const QString &url) const;

signals:
    void resultParsed(bool aAllWorked);

public slots:
    void begin();
    void onOpenUrls();
    void onDownloadedAndSaved(DownloadAndSaverRequest::Results aResults);

private:
    // Empty when the folder cannot be made or would lie outside the export tree.
    QString exportBaseName(const QString &watchName, bool hasStart, qint64 startMSecs, const QString &type);
    // The export's name beside `base`, with the workout's copy written there when the store
    // holds it; the workout leaves the store once its copy is.
    bool claimStem(const QString &base);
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
    QString iFolder;
    ExportStem iStem;
};
