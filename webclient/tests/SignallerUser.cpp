// A small shared library of its own (hidden symbols) that reaches the error signaller, as
// every library raising web-service failures does. Built twice, as two libraries.
#include "ErrorSignaller.h"

#define USER_EXPORT __attribute__((visibility("default")))
#define USER_FUNCTION_NAME(side, name) signallerUser##side##_##name
#define USER_FUNCTION(side, name) USER_FUNCTION_NAME(side, name)

extern "C" USER_EXPORT ErrorSignaller *USER_FUNCTION(SIGNALLER_SIDE, instance)()
{
    return &ErrorSignaller::instance();
}

extern "C" USER_EXPORT void USER_FUNCTION(SIGNALLER_SIDE, report)(int type)
{
    emit ErrorSignaller::instance().errorReport(QStringLiteral("MUID-1"), type,
        QStringLiteral(SIGNALLER_NAME), RequestFailure::busyUntilTime(type));
}
