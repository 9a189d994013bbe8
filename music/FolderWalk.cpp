#include "FolderWalk_p.h"

#include <QDir>
#include <QDirIterator>

namespace FolderWalk {

bool files(const QString &root, const QStringList &patterns, const std::atomic<bool> *abort,
    const std::function<void(const QFileInfo &)> &visit)
{
    // Folders are listed too, so that the abort flag is read between them as well.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    for (;;) {
        if (abort && abort->load(std::memory_order_relaxed))
            return false;
        if (!it.hasNext())
            return true;
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile())
            continue;
        if (patterns.isEmpty() || QDir::match(patterns, info.fileName()))
            visit(info);
    }
}

} // namespace FolderWalk
