#pragma once

#include "hearth_export.h"

#include <QMap>
#include <QSharedPointer>
#include <QStringList>
#include <QWeakPointer>

class IDeviceHandler;
class IDeviceHandlerFactory;

// One handler per watch MUID. Entries are never removed: a watch plugged again gets its old
// handler back, and a handler lives as long as the table.
class HEARTH_EXPORT DeviceHandlers
{
public:
    explicit DeviceHandlers(QSharedPointer<IDeviceHandlerFactory> factory);
    virtual ~DeviceHandlers();

    QWeakPointer<IDeviceHandler> getHandlerForId(const QString &muid) const;
    QList<QString> listHandlerIds() const;
    QWeakPointer<IDeviceHandler> getOrCreateHandler(const QString &muid);
    QSharedPointer<IDeviceHandler> createHandler(const QString &muid);

private:
    QSharedPointer<IDeviceHandlerFactory> m_factory;
    QMap<QString, QSharedPointer<IDeviceHandler>> m_handlers;
};
