#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class IDeviceHandler;

// Makes the handler of one watch.
class HEARTH_EXPORT IDeviceHandlerFactory
{
public:
    virtual ~IDeviceHandlerFactory();

    virtual QSharedPointer<IDeviceHandler> createHandler(const QString &muid) const = 0;
};
