#pragma once

#include "hearth_export.h"

#include <QMap>

// A handler's counts of uploaded and failed files per upload kind, added by the upload states
// when they are left and read by the acceptance steps. They accumulate while the handler lives.
class HEARTH_EXPORT WatchStatistics
{
public:
    enum Type {
        StepsUploaded = 0,
        StepsFailed = 1,
        WorkoutsUploaded = 2,
        WorkoutsFailed = 3,
        RequestedUploaded = 4,
        RequestedFailed = 5,
    };

    WatchStatistics();

    // 0 for a type never counted; no entry is made for it.
    int get(Type type) const;
    void increment(Type type, int count);
    void reset();

    // The types counted so far, an increment of 0 included.
    const QMap<Type, int> &counts() const { return m_counts; }

private:
    QMap<Type, int> m_counts;
};
