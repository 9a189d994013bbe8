/*
 * Owns the watch handlers in a map keyed by MUID; lookups hand them out weakly, so the map's
 * reference is what keeps them alive between calls.
 */
#include "DeviceHandlers.h"

#include "IDeviceHandler.h"
#include "IDeviceHandlerFactory.h"
#include "Logger.h"

DeviceHandlers::DeviceHandlers(QSharedPointer<IDeviceHandlerFactory> factory)
    : m_factory(std::move(factory))
{
}

DeviceHandlers::~DeviceHandlers()
{
    m_handlers.clear();
    m_factory.reset();
}

QWeakPointer<IDeviceHandler> DeviceHandlers::getHandlerForId(const QString &muid) const
{
    // An unknown MUID gives a null pointer and adds no entry.
    return m_handlers.value(muid);
}

QList<QString> DeviceHandlers::listHandlerIds() const
{
    return m_handlers.keys();
}

QWeakPointer<IDeviceHandler> DeviceHandlers::getOrCreateHandler(const QString &muid)
{
    const auto found = m_handlers.constFind(muid);
    // An entry can hold null when there was no factory or it returned nothing; such a MUID is
    // tried again.
    if (found != m_handlers.constEnd() && found.value())
        return found.value();
    Logger::LogInformation("DeviceHandlers::getOrCreateHandler", QStringLiteral("%1: Create new handler").arg(muid));
    return createHandler(muid);
}

// Overwrites an existing entry, so calling this for a known MUID drops the table's reference to
// the old handler.
QSharedPointer<IDeviceHandler> DeviceHandlers::createHandler(const QString &muid)
{
    Logger::LogInformation("DeviceHandlers::createHandler", muid);
    QSharedPointer<IDeviceHandler> handler = m_factory ? m_factory->createHandler(muid) : nullptr;
    m_handlers.insert(muid, handler);
    return handler;
}
