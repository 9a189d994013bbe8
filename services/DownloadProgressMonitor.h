#pragma once

#include "errands_export.h"

#include "INetworkReply.h"
#include "INetworkRequest.h"
#include "IntProgressMonitor.h"

#include <QPointer>

// Progress of one download, followed through its reply or through its request (which may send
// it more than once), from the byte counts the network pushes; complete only when the download
// ended without error.
class ERRANDS_EXPORT DownloadProgressMonitor : public IntProgressMonitor
{
    Q_OBJECT
public:
    DownloadProgressMonitor(INetworkReply* reply, unsigned int weight, QObject* parent);
    DownloadProgressMonitor(INetworkRequest* request, unsigned int weight, QObject* parent);
    ~DownloadProgressMonitor() override;

public slots:
    void onNetworkProgress(qlonglong curBytes, qlonglong totalBytes);
    void onFinished();

private:
    QPointer<INetworkReply> mReply;
    QPointer<INetworkRequest> mRequest;
};
