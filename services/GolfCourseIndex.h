#pragma once

#include "errands_export.h"

#include <QByteArray>
#include <QSharedPointer>

class WatchData;

// The default course index for a golf watch without a course summary file: a 100-byte
// little-endian record and its CRC-32, low byte first; always 104 bytes. Without device
// information the record names product 0 in the newest course format.
ERRANDS_EXPORT QByteArray GenerateCourseIndex(QSharedPointer<WatchData>& watchData);
