#pragma once

#include "IProgressGroup.h"

#include <QMap>
#include <QString>

// Children by name; adding under a taken name replaces (and releases) the one stored there.
class WHARF_EXPORT NamedProgressGroup : public IProgressGroup
{
    Q_OBJECT

public:
    explicit NamedProgressGroup(unsigned int weighting, QObject *parent = nullptr);

    // The group takes the monitor over.
    void addMonitor(const QString &name, IProgressMonitor *monitor);
    void addMonitor(const QString &name, const QSharedPointer<IProgressMonitor> &monitor);

    // In ascending order of name.
    QList<QSharedPointer<IProgressMonitor>> children() const override;

protected:
    void doRemoveChildren() override;

private:
    QMap<QString, QSharedPointer<IProgressMonitor>> mChildren;
};
