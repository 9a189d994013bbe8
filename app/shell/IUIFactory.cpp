/*
 * Passes the parent to QObject and defines the destructor.
 */
#include "IUIFactory.h"

IUIFactory::IUIFactory(QObject *parent)
    : QObject(parent)
{ }

IUIFactory::~IUIFactory() = default;
