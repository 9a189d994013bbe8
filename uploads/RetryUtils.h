#pragma once

#include "PendingUploadsStore.h"
#include "courier_export.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

class FitnessDeviceInfo;
class Preferences;

// Helpers around the pending-uploads store: the two description files of each watch folder,
// by which a watch's stored files are retried without the watch, and the conversion of
// ".mkbin" activity files into stored workouts under retry names.
class COURIER_EXPORT RetryUtils
{
public:
    RetryUtils() = delete;

    static QString devInfoFilename();
    static QString prefsDataFilename();

    // Files over 1 MiB count as unreadable.
    static bool loadFitnessDeviceInfo(const QString &path, FitnessDeviceInfo &info);
    // Makes the file's folder first. Both saves replace the file as a whole or not at all.
    static bool saveFitnessDeviceInfo(const QString &path, const FitnessDeviceInfo &info);
    static bool loadPreferences(const QString &path, Preferences &preferences);
    static bool savePreferences(const QString &path, const Preferences &preferences);

    // Every accepted ".mkbin" file of the watch's store folder becomes a stored file under
    // the next free retry name; the .mkbin goes only once the stored copy is on disk.
    static void makeMKBinRetries(QSharedPointer<PendingUploadsStore> &store, const QString &muid);
    // Stores a copy of every accepted file of the list; the files themselves stay.
    static void addMKBinsForRetry(
        const QList<QString> &paths, const QSharedPointer<PendingUploadsStore> &store, const QString &muid);

private:
    struct RetryName
    {
        QString path;
        QString fileId;
    };

    // A name ending in ".mkbin" and a first byte 0x20.
    static bool isMKBinFile(const QString &path);
    // Tries the next 100 ids of the countdown; false when all are taken.
    static bool findFreeRetryName(const QString &folder, long timeSecs, quint32 &countdown, RetryName &name);
    static void storeRetries(
        const QList<QString> &paths, PendingUploadsStore &store, const QString &muid, bool moveIntoStore);
};
