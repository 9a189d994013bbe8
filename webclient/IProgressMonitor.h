#pragma once

#include "wharf_export.h"

#include <QObject>

// A weighted percentage for the watch window that never goes down until it is reset, so a
// display fed from it never steps back when a source restarts or estimates badly.
class WHARF_EXPORT IProgressMonitor : public QObject
{
    Q_OBJECT

public:
    // A weighting of 0 counts as 1.
    explicit IProgressMonitor(unsigned int weighting, QObject *parent = nullptr);
    ~IProgressMonitor() override;

    unsigned int weighting() const { return mWeighting; }

    // The highest percentage read since the last reset, 0..100.
    virtual unsigned int progressPercent();
    virtual void resetLastReadValue();
    virtual int currentProgressPercent() = 0;

    // Reports 100 until the next reset.
    void ensureComplete();

private:
    unsigned int mWeighting;
    unsigned int mLastReadValue = 0;
};
