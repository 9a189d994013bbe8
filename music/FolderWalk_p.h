#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace FolderWalk {

// Visits every regular file below `root` at any depth whose name matches one of the patterns
// (regardless of case; all files when there are none), in the order the file system lists
// them. Hidden entries are skipped and folder links are not entered, so a link loop ends.
// `abort` is read before every entry, files and folders alike. False when the walk was aborted.
bool files(const QString &root, const QStringList &patterns, const std::atomic<bool> *abort,
    const std::function<void(const QFileInfo &)> &visit);

} // namespace FolderWalk
