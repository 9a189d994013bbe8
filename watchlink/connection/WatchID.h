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
    // The MUID as the log lines and folder names write it, converted once.
    const std::string &getMUIDText() const { return mText; }

    bool operator==(const WatchID &other) const;

private:
    std::wstring mMUID;
    std::string mText;
};
