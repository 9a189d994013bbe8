/*
 * Searches a recorded request's headers in list order, ignoring letter case, and measures the time
 * between two arrivals.
 */
#include "RecordedRequest.h"

namespace TestSupport {

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

qint64 RecordedRequest::msecsSince(const RecordedRequest &earlier) const
{
    // Drops fractions: 1.9 ms gives 1. The result is negative when `earlier` in fact arrived
    // later.
    return std::chrono::duration_cast<std::chrono::milliseconds>(received - earlier.received).count();
}

} // namespace TestSupport
