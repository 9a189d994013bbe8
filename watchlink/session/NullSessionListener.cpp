/*
 * Hands out one shared listener, a function-local static built once.
 */
#include "NullSessionListener.h"

NullSessionListener *NullSessionListener::instance()
{
    static NullSessionListener listener;
    return &listener;
}
