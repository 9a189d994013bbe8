#pragma once

#include "IProgressGroup.h"

// Children in the order added.
class WHARF_EXPORT ProgressGroup : public IProgressGroup
{
    Q_OBJECT

public:
    explicit ProgressGroup(unsigned int weighting, QObject *parent = nullptr);

    // The group takes the monitor over.
    void addMonitor(IProgressMonitor *monitor);
    void addMonitor(const QSharedPointer<IProgressMonitor> &monitor);

    QList<QSharedPointer<IProgressMonitor>> children() const override;

protected:
    void doRemoveChildren() override;

private:
    QList<QSharedPointer<IProgressMonitor>> mChildren;
};
