#pragma once

#include "tether_export.h"

#include <QString>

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
    // The MUID as log lines and error texts write it, converted once.
    const QString &text() const { return mText; }

    bool operator==(const SessionID &other) const;
    bool operator!=(const SessionID &other) const;
    // Character values compared one by one; a proper prefix is smaller.
    bool operator<(const SessionID &other) const;

private:
    std::wstring mMUID;
    QString mText;
};
