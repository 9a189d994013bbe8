#pragma once

#include "tether_export.h"

#include <QByteArray>

#include <cstdint>

// One file of a watch as the connection moves it: id, size, the watch's entry word (not
// interpreted) and, for reads and writes, its bytes.
class TETHER_EXPORT WatchFile
{
public:
    std::uint32_t mNumber = 0;
    std::uint32_t mSize = 0;
    std::uint64_t mEntry = 0;
    QByteArray mData;
};
