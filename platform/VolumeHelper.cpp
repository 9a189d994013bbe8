/*
 * Unmounts a disk with umount and reports through signals. A failure is logged, then announced by
 * ejectFailed and finally by ejectDone(false).
 */
#include "VolumeHelper.h"

#include "Logger.h"

#include <cerrno>
#include <sys/mount.h>

VolumeHelper::VolumeHelper()
    : QObject(nullptr)
{ }

void VolumeHelper::eject(const QString &mountPath)
{
    const bool ok = ::umount(mountPath.toUtf8().constData()) == 0;
    if (!ok) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        Logger::LogError(0, "VolumeHelper::eject",
            QStringLiteral("Umount failed: %1 (errno=%2)").arg(mountPath).arg(error));
        emit ejectFailed(error);
    }
    emit ejectDone(ok);
}

void VolumeHelper::erase(const QString &)
{
    emit eraseDone(false);
}
