#pragma once

#include <QMetaEnum>
#include <QString>

// The view models' setter rule: store and notify only when the value differs.
template <typename Object, typename T>
void assignAndNotify(Object *object, T &member, const T &value, void (Object::*notify)())
{
    if (member == value)
        return;
    member = value;
    emit(object->*notify)();
}

// The key name of a published enum value; empty for a value without one.
template <typename Enum>
QString enumKeyName(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(value));
}
