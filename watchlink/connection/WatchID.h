#pragma once

#include "tether_export.h"

#include <string>

// The watch MUID as the key of a session object and its connection.
class TETHER_EXPORT WatchID
{
public:
    WatchID(const std::wstring &muid);
    WatchID(const WatchID &other) = default;
    WatchID &operator=(const WatchID &other) = default;
    ~WatchID();

    const std::wstring &getMUID() const { return mMUID; }
    // The MUID as log lines write it, converted once: printable ASCII as it stands, any
    // other character escaped (see Util::logText); never a file name.
    const std::string &getMUIDText() const { return mText; }

    bool operator==(const WatchID &other) const;

private:
    std::wstring mMUID;
    std::string mText;
};
