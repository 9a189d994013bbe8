/*
 * Defines the factory interface's virtual destructor out of line.
 */
#include "IDeviceHandlerFactory.h"

IDeviceHandlerFactory::~IDeviceHandlerFactory() = default;
