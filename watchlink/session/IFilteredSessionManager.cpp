/*
 * Defines the interface's constructor, which passes the parent to QObject, and destructor.
 */
#include "IFilteredSessionManager.h"

IFilteredSessionManager::IFilteredSessionManager(QObject* parent)
    : QObject(parent)
{
}

IFilteredSessionManager::~IFilteredSessionManager() = default;
