#include "HandlerErrors.h"

#include <QMetaEnum>

QString HandlerErrors::toString(Type type)
{
    return QString::fromLatin1(QMetaEnum::fromType<Type>().valueToKey(type));
}
