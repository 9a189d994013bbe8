#pragma once

#include "courier_export.h"

#include <QByteArray>
#include <QString>

// A watch file's own bytes kept in the export folder, the user's copy once the watch's or the
// store's goes: written whole under a hidden name, synced, moved into place, and its folder
// synced with every level above it up to the home folder, so that a crash right after it
// counts as written cannot take it back.
class COURIER_EXPORT RawCopy
{
public:
    RawCopy() = delete;

    // The copy at `path`. With `replace` a file of that name is replaced whole; without, a
    // taken name fails (`taken` set) and leaves the file there alone.
    static bool write(const QString &path, const QByteArray &bytes, bool replace, int *error = nullptr,
        bool *taken = nullptr);

    // A file kept instead of being uploaded, named as an upload's copy with the file id for
    // the activity type: <base>/<watch name>/<local date>/<fileId>_<local time>.mkbin at
    // `utcSecs`, or the next name of that time that is free (ExportStem); one holding these
    // bytes already is the copy. The path, or empty when nothing was written.
    static QString keep(const QString &watchName, const QString &fileId, const QByteArray &bytes, long utcSecs);

    // Removes what writes cut short by a kill left in the dated folders below `baseDir`: only
    // files of the exact hidden names the writes stage under, made for the owner alone, never
    // through a link. Before any export of the run begins. The number removed.
    static int sweepUnfinished(const QString &baseDir);
};
