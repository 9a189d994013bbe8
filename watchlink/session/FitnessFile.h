#pragma once

#include "tether_export.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <deque>

// One entry of a watch's file list, with the reads and writes still pending on it.
class TETHER_EXPORT FitnessFile
{
public:
    FitnessFile();
    FitnessFile(const QString& id, uint64_t size);
    FitnessFile(const FitnessFile& other);
    FitnessFile& operator=(const FitnessFile& other);
    virtual ~FitnessFile();

    QString mId;
    uint64_t mSize;
    int32_t mReadRequests;
    int32_t mWriteRequests;
    uint64_t mReadProgress;
    uint64_t mWriteProgress;
    // Sizes of the second and later pending writes, oldest first.
    std::deque<uint64_t> mQueuedWriteSizes;
};

// Keyed by the entry's file id text.
typedef QMap<QString, FitnessFile> QFitnessFileMap;
