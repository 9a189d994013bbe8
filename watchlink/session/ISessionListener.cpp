/*
 * Defines the listener interface's virtual destructor out of line.
 */
#include "ISessionListener.h"

ISessionListener::~ISessionListener() = default;
