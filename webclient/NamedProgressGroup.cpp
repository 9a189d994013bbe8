/*
 * Keeps the children in a map and hands them as a list to the base class, which does the averaging
 * and the resets.
 */
#include "NamedProgressGroup.h"

NamedProgressGroup::NamedProgressGroup(unsigned int weighting, QObject *parent)
    : IProgressGroup(weighting, parent)
{
}

void NamedProgressGroup::addMonitor(const QString &name, IProgressMonitor *monitor)
{
    // A null monitor becomes an empty entry, which still displaces a child of that name.
    mChildren.insert(name, adopted(monitor));
}

void NamedProgressGroup::addMonitor(const QString &name, const QSharedPointer<IProgressMonitor> &monitor)
{
    mChildren.insert(name, monitor);
}

QList<QSharedPointer<IProgressMonitor>> NamedProgressGroup::children() const
{
    return mChildren.values();
}

void NamedProgressGroup::doRemoveChildren()
{
    mChildren.clear();
}
