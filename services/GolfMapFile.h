#pragma once

#include "errands_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

// One golf course file the service returned: the watch file it is written to, as the service
// named it, and its contents.
class ERRANDS_EXPORT GolfMapFile
{
public:
    GolfMapFile() = default;
    GolfMapFile(QString fileId, QByteArray bytes);

    // Registers "GolfMapFiles" once per process, so the list can cross queued connections.
    static void registerMetaType();

    QString fileId;
    QByteArray bytes;
};

using GolfMapFiles = QVector<GolfMapFile>;

Q_DECLARE_METATYPE(GolfMapFile)
Q_DECLARE_METATYPE(GolfMapFiles)
