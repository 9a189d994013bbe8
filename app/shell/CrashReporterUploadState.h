#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class ConfigService;
class CrashReportUploader;

// Sends the gathered crash files, showing that it works meanwhile; a sent report is deleted,
// one that did not go is kept for the next start and said so.
class HEARTH_EXPORT CrashReporterUploadState : public HandlerState
{
    Q_OBJECT

public:
    CrashReporterUploadState(const QSharedPointer<CrashReportUploader> &uploader,
        const QSharedPointer<ConfigService> &service, QState *parent = nullptr);
    ~CrashReporterUploadState() override;

public slots:
    void onFinishedUpload(bool sent);

signals:
    void Done();
    // Why, as a person reads it (empty when nothing says).
    void NotSent(QString failure);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<CrashReportUploader> m_uploader;
    QSharedPointer<ConfigService> m_service;
};
