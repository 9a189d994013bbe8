#pragma once

#include "mountaid_export.h"

#include <QObject>

// Ejects a watch's disk; each request reports through its signal before returning.
class MOUNTAID_EXPORT VolumeHelper : public QObject
{
    Q_OBJECT

public:
    VolumeHelper();

    void eject(const QString &mountPath);
    // Erasing a volume is not supported here: always reports failure.
    void erase(const QString &mountPath);

signals:
    void ejectDone(bool aOk);
    // Just before ejectDone(false): the kernel's error number, which says why (EBUSY: in use,
    // EPERM: not allowed, EINVAL: not mounted there).
    void ejectFailed(int aError);
    void eraseDone(bool aOk);
};
