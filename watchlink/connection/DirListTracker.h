#pragma once

#include "tether_export.h"

#include <QByteArray>

#include <string>

// For each watch, the MD5 digests of the file contents already seen, so that an activity is
// recognised again whatever file id the watch gives it. In memory, process-wide, thread-safe.
class TETHER_EXPORT DirListTracker
{
public:
    DirListTracker() = delete;

    static void store(const std::wstring &muid, const QByteArray &contents);
    static bool seenFileContents(const std::wstring &muid, const QByteArray &contents);
    static void remove(const std::wstring &muid);
};
