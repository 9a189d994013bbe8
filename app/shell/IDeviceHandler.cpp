/*
 * Supplies the handler interface's constructor and its destructor, defined out of line.
 */
#include "IDeviceHandler.h"

IDeviceHandler::IDeviceHandler(QObject *parent)
    : QObject(parent)
{ }

IDeviceHandler::~IDeviceHandler() = default;
