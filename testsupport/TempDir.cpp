/*
 * Resolves names against a temporary folder and moves whole files in and out of it, making parent
 * folders on the way.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestSupport {

TempDir::TempDir() = default;

QString TempDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString full = filePath(name);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("TempDir: cannot write %s", qPrintable(full));
    return full;
}

QByteArray TempDir::read(const QString &name) const
{
    QFile file(filePath(name));
    // A file that cannot be opened reads as empty, just as an empty one does; `exists()` tells a
    // missing file apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TempDir::exists(const QString &name) const
{
    return QFileInfo::exists(filePath(name));
}

} // namespace TestSupport
