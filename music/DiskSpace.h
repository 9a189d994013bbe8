#pragma once

#include "music_export.h"

#include <QString>
#include <functional>

// The room on the file system that holds a path.
namespace DiskSpace {

// Free bytes (what an ordinary user may use) and total bytes; false, outputs untouched, when
// the file system cannot be queried.
MUSIC_EXPORT bool space(const QString &path, qint64 &freeBytes, qint64 &totalBytes);
MUSIC_EXPORT bool available(const QString &path, qint64 &freeBytes);
// The unit in which the file system hands out room (a FAT cluster); 4096 when it cannot be asked.
MUSIC_EXPORT qint64 blockSize(const QString &path);

// Replaces the file-system query (tests); an empty function restores it.
using Source = std::function<bool(const QString &path, qint64 &freeBytes, qint64 &totalBytes)>;
MUSIC_EXPORT void setSource(Source source);

} // namespace DiskSpace
