#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class ConfigService;
class CrashReportUploader;

// Sends the gathered crash files, then deletes them whatever the upload's outcome.
class HEARTH_EXPORT CrashReporterUploadState : public HandlerState
{
    Q_OBJECT

public:
    CrashReporterUploadState(const QSharedPointer<CrashReportUploader> &uploader,
        const QSharedPointer<ConfigService> &service, QState *parent = nullptr);
    ~CrashReporterUploadState() override;

public slots:
    void onFinishedUpload();

signals:
    void Done();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<CrashReportUploader> m_uploader;
    QSharedPointer<ConfigService> m_service;
};
