#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class CrashReportUploader;

// Offers to send the dumps of earlier crashes; without any it moves on at once.
class HEARTH_EXPORT CrashReporterState : public HandlerState
{
    Q_OBJECT

public:
    explicit CrashReporterState(const QSharedPointer<CrashReportUploader> &uploader, QState *parent = nullptr);
    ~CrashReporterState() override;

public slots:
    // The user declined: the gathered crash files are deleted.
    void onDontSend();

signals:
    void Continue();
    void Waiting();
    void DontSend();

protected:
    void onEntry(QEvent *event) override;

private:
    QSharedPointer<CrashReportUploader> m_uploader;
};
