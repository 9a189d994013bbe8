/*
 * Builds golf course file values and registers their list type with Qt's meta-type system.
 */
#include "GolfMapFile.h"

#include <utility>

GolfMapFile::GolfMapFile(QString fileId, QByteArray bytes)
    : fileId(std::move(fileId))
    , bytes(std::move(bytes))
{
}

void GolfMapFile::registerMetaType()
{
    static const int registered = qRegisterMetaType<GolfMapFiles>("GolfMapFiles");
    Q_UNUSED(registered)
}
