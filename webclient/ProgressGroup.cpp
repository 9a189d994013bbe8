/*
 * Keeps a progress group's children in one list of shared pointers: a raw monitor goes through
 * adopted() first, a shared one is appended as it is.
 */
#include "ProgressGroup.h"

ProgressGroup::ProgressGroup(unsigned int weighting, QObject *parent)
    : IProgressGroup(weighting, parent)
{
}

void ProgressGroup::addMonitor(IProgressMonitor *monitor)
{
    mChildren.append(adopted(monitor));
}

void ProgressGroup::addMonitor(const QSharedPointer<IProgressMonitor> &monitor)
{
    mChildren.append(monitor);
}

QList<QSharedPointer<IProgressMonitor>> ProgressGroup::children() const
{
    return mChildren;
}

void ProgressGroup::doRemoveChildren()
{
    mChildren.clear();
}
