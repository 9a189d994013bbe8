#pragma once

#include "WatchID.h"
#include "tether_export.h"

#include <cstdint>

// Progress of one file transfer, reported by the connection.
struct FileProgress
{
    WatchID id;
    std::uint64_t fileNumber = 0;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
};

class TETHER_EXPORT IFileProgressCallback
{
public:
    virtual ~IFileProgressCallback();
    virtual void ReadProgress(const FileProgress &progress) = 0;
    virtual void WriteProgress(const FileProgress &progress) = 0;
};
