/*
 * Counts sit in a map that starts empty, and a missing key reads as 0.
 */
#include "WatchStatistics.h"

WatchStatistics::WatchStatistics()
{
    reset();
}

int WatchStatistics::get(Type type) const
{
    return m_counts.value(type, 0);
}

void WatchStatistics::increment(Type type, int count)
{
    m_counts[type] += count;
}

void WatchStatistics::reset()
{
    m_counts.clear();
}
