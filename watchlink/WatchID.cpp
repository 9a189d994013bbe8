/*
 * Holds a watch's MUID and compares two identities by it alone.
 */
#include "WatchID.h"

WatchID::WatchID(const std::wstring &muid)
    : mMUID(muid)
{
}

WatchID::~WatchID() = default;

bool WatchID::operator==(const WatchID &other) const { return mMUID == other.mMUID; }
