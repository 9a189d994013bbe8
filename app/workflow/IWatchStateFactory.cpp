/*
 * Gives the factory interface's virtual destructor its one out-of-line definition.
 */
#include "IWatchStateFactory.h"

IWatchStateFactory::~IWatchStateFactory() = default;
