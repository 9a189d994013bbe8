#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// The middle sample (the upper one of an even count); 0 without samples.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// "  <what> ratio R (goal <= G) met" (or "MISSED") on stdout, the line left open; true when met.
// A ratio of two times or sizes is above 0: any other ("REFUSED") says a figure was not measured.
inline bool printRatio(const char *what, double ratio, double goal)
{
    const bool possible = std::isfinite(ratio) && ratio > 0;
    const bool met = possible && ratio <= goal;
    std::printf("  %s ratio %.2f (goal <= %.1f) %s", what, ratio, goal, !possible ? "REFUSED, not a measured ratio" : met ? "met" : "MISSED");
    return met;
}
