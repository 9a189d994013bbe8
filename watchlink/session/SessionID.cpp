/*
 * Wraps the MUID as an ordered key that can index a std::map. Equality and order look only at the
 * wide string; the QString is a converted copy of it.
 */
#include "SessionID.h"

SessionID::SessionID(const std::wstring &muid)
    : mMUID(muid)
    , mText(QString::fromStdWString(muid))
{
}

SessionID::~SessionID() = default;

bool SessionID::operator==(const SessionID &other) const { return mMUID == other.mMUID; }

bool SessionID::operator!=(const SessionID &other) const { return !(*this == other); }

bool SessionID::operator<(const SessionID &other) const
{
    const std::wstring &a = mMUID;
    const std::wstring &b = other.mMUID;
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // By numeric value, whatever the signedness of wchar_t.
        const auto ca = static_cast<unsigned long>(a[i]);
        const auto cb = static_cast<unsigned long>(b[i]);
        if (ca != cb)
            return ca < cb;
    }
    // All common characters match here: "12" sorts before "123", and equal texts give false both
    // ways.
    return a.size() < b.size();
}
