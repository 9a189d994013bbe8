#pragma once

#include "music_export.h"

#include <QObject>
#include <QString>

// A check of one playlist item; the playlist kinds accept one but decide by themselves.
class MUSIC_EXPORT IItemValidator : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isValidItem(const QString &path) const = 0;
};
