/*
 * Keeps the MUID beside its log text; equality looks at the MUID alone.
 */
#include "WatchID.h"

#include "StringUtils.h"

WatchID::WatchID(const std::wstring &muid)
    : mMUID(muid)
    , mText(Util::logText(muid))
{
}

WatchID::~WatchID() = default;

bool WatchID::operator==(const WatchID &other) const { return mMUID == other.mMUID; }
