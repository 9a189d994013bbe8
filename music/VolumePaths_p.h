#pragma once

#include <QString>

namespace VolumePaths {

// True when `path` names an entry inside `folder` once "..", "." and folder links are
// resolved: the guard of every deletion and copy that a playlist's lines can steer.
bool liesWithin(const QString &folder, const QString &path);

// A file name a copy may create: not empty, no "/", not "." or "..".
bool isPlainFileName(const QString &name);

} // namespace VolumePaths
