#pragma once

#include <QList>
#include <QString>

namespace PendingFileIds {

// The entry that a watch's confirmation or error names: the first that contains its file id,
// in any letter case; -1 for none. An empty id names no file.
inline int indexOf(const QList<QString>& entries, const QString& fileId)
{
    if (fileId.isEmpty())
        return -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).contains(fileId, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

} // namespace PendingFileIds
