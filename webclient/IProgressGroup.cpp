/*
 * Averages the percentages of whatever children() returns at that moment, each counted by its
 * weighting, so a subclass decides only how the children are stored.
 */
#include "IProgressGroup.h"

IProgressGroup::IProgressGroup(unsigned int weighting, QObject *parent)
    : IProgressMonitor(weighting, parent)
{
}

void IProgressGroup::resetLastReadValue()
{
    IProgressMonitor::resetLastReadValue();
    for (const QSharedPointer<IProgressMonitor> &child : children()) {
        if (child)
            child->resetLastReadValue();
    }
}

int IProgressGroup::currentProgressPercent()
{
    quint64 weighted = 0;
    quint64 weights = 0;
    for (const QSharedPointer<IProgressMonitor> &child : children()) {
        if (!child)
            continue;
        // Weightings 1 and 3 at 100 and 20 percent give 160 / 4 = 40.
        weighted += quint64(child->weighting()) * child->progressPercent();
        weights += child->weighting();
    }
    return weights == 0 ? 0 : int(weighted / weights);
}

void IProgressGroup::removeChildren()
{
    doRemoveChildren();
    // Without this the group would go on reporting the peak reached with the old children.
    resetLastReadValue();
}

QSharedPointer<IProgressMonitor> IProgressGroup::adopted(IProgressMonitor *monitor)
{
    if (!monitor)
        return {};
    return QSharedPointer<IProgressMonitor>(monitor, &QObject::deleteLater);
}
