#pragma once

#include "IElapsedClock.h"
#include "IntProgressMonitor.h"

#include <QSharedPointer>

// Progress of a wait of known length: 100 × (2x − x²) with x the elapsed share of the
// duration, fast at first and levelling off at 100 % when the duration is up. The owner calls
// ensureComplete() when the operation really ends.
class WHARF_EXPORT TimedProgressMonitor : public IntProgressMonitor
{
    Q_OBJECT

public:
    explicit TimedProgressMonitor(int durationSecs, QObject *parent = nullptr);
    // With a clock of the caller's instead of the monotonic one.
    TimedProgressMonitor(int durationSecs, QSharedPointer<IElapsedClock> clock, QObject *parent = nullptr);

    void Start();

    void updateProgress() override;

private:
    qint64 mDuration;
    QSharedPointer<IElapsedClock> mClock;
};
