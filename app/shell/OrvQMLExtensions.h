#pragma once

#include "OrvQMLExtensionsAttachedType.h"
#include "hearth_export.h"

#include <QObject>
#include <QtQml>

// "OrvExtensions" in QML: a type used only through its attached object.
class HEARTH_EXPORT OrvQMLExtensions : public QObject
{
    Q_OBJECT

public:
    static OrvQMLExtensionsAttachedType *qmlAttachedProperties(QObject *object);
};

QML_DECLARE_TYPEINFO(OrvQMLExtensions, QML_HAS_ATTACHED_PROPERTIES)
