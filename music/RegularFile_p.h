#pragma once

#include <QFile>
#include <QString>

namespace RegularFile {

// Opens `path` read-only when it names a regular file (after links). A FIFO or a device is
// refused without blocking: outside files must never stall a discovery or writer thread.
// On failure `errorCode` holds the QFileDevice error and `errorText` says why.
bool openForReading(QFile &file, const QString &path, int &errorCode, QString &errorText);

} // namespace RegularFile
