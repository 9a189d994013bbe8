#pragma once

#include "TaggedStateMachineBase.h"

#include <QMetaType>
#include <type_traits>

// A tagged machine for one handler's StateTag enumeration T (a Q_ENUM, so its meta type is
// named after its class, "WatchHandler::StateTag"; value 0 is INITIAL).
template <typename T>
class TaggedStateMachine : public TaggedStateMachineBase
{
    static_assert(std::is_enum<T>::value && sizeof(T) == 4, "a tag is a 4-byte enumeration");

public:
    void addTaggedState(QAbstractState *state, const T &tag) { doAddState(state, QVariant(tagType(), &tag)); }

    // The tag of the current state, converted when it is stored as another type; else 0.
    T currentStateTag() const
    {
        QVariant tag = stateTag();
        if (tag.userType() != tagType() && !tag.convert(tagType()))
            return T(0);
        return *static_cast<const T *>(tag.constData());
    }

private:
    static int tagType() { return qMetaTypeId<T>(); }
};
