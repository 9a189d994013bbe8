/*
 * Defines the session interface's virtual destructor out of line.
 */
#include "ISession.h"

ISession::~ISession() = default;
