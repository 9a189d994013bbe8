/*
 * Creates the attached object for a QML object, which becomes its parent.
 */
#include "OrvQMLExtensions.h"

OrvQMLExtensionsAttachedType *OrvQMLExtensions::qmlAttachedProperties(QObject *object)
{
    return new OrvQMLExtensionsAttachedType(object);
}
