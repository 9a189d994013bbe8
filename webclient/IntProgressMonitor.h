#pragma once

#include "IProgressMonitor.h"

// Progress as an amount done of a target amount; either is -1 until set.
class WHARF_EXPORT IntProgressMonitor : public IProgressMonitor
{
    Q_OBJECT

public:
    explicit IntProgressMonitor(unsigned int weighting, QObject *parent = nullptr);

    void setProgress(qint64 progress);
    void setProgressTarget(qint64 target, qint64 progress);

    int currentProgressPercent() override;
    // Called before every read, for sources that compute their amounts.
    virtual void updateProgress();

protected:
    qint64 mTargetProgress = -1;
    qint64 mProgress = -1;
};
