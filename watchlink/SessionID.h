#pragma once

#include "tether_export.h"

#include <string>

// The key of a watch session: the watch's MUID.
class TETHER_EXPORT SessionID
{
public:
    SessionID() = default;
    SessionID(const std::wstring &muid);
    SessionID(const SessionID &other) = default;
    SessionID &operator=(const SessionID &other) = default;
    ~SessionID();

    const std::wstring &getUniqueWString() const { return mMUID; }

    bool operator==(const SessionID &other) const;
    bool operator!=(const SessionID &other) const;
    // Character values compared one by one; a proper prefix is smaller.
    bool operator<(const SessionID &other) const;

private:
    std::wstring mMUID;
};
