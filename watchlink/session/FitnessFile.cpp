/*
 * Builds file entries whose request counts and progress start at zero; the default constructor
 * delegates with an empty id and size 0.
 */
#include "FitnessFile.h"

FitnessFile::FitnessFile()
    : FitnessFile(QString(), 0)
{
}

FitnessFile::FitnessFile(const QString& id, uint64_t size)
    : mId(id)
    , mSize(size)
    , mReadRequests(0)
    , mWriteRequests(0)
    , mReadProgress(0)
    , mWriteProgress(0)
{
}

FitnessFile::FitnessFile(const FitnessFile& other) = default;

FitnessFile& FitnessFile::operator=(const FitnessFile& other) = default;

FitnessFile::~FitnessFile() = default;
