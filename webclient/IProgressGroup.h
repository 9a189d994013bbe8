#pragma once

#include "IProgressMonitor.h"

#include <QList>
#include <QSharedPointer>

// The weighted mean of its children's percentages. Empty entries count for nothing.
class WHARF_EXPORT IProgressGroup : public IProgressMonitor
{
    Q_OBJECT

public:
    explicit IProgressGroup(unsigned int weighting, QObject *parent = nullptr);

    // Resets the children too.
    void resetLastReadValue() override;
    int currentProgressPercent() override;

    void removeChildren();
    virtual QList<QSharedPointer<IProgressMonitor>> children() const = 0;

protected:
    virtual void doRemoveChildren() = 0;

    // A monitor handed over by plain pointer: the group's own, deleted later once released.
    static QSharedPointer<IProgressMonitor> adopted(IProgressMonitor *monitor);
};
