#pragma once

#include "music_export.h"

#include <QByteArray>
#include <QObject>

// The source of a block copy.
class MUSIC_EXPORT IFileReader : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Fills `data` with up to `maxBytes` bytes and sizes it to what was read; -1 on error.
    virtual qint64 read(QByteArray &data, unsigned long maxBytes) = 0;
    // The whole source's size; -1 when it cannot be read.
    virtual qint64 size() = 0;
};
