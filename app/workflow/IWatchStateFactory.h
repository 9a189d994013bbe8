#pragma once

#include "WatchStateTable.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

class FirmwareUpdateInfo;
class IFilteredSessionManager;
class MusicManager;
class OrvaneUpdateManager;
class PendingUploadsStore;
class QAbstractState;
class QueuedUploader;
class RetryUploader;
class WatchData;
class WatchStatistics;

// What a watch handler shares with its states.
struct WatchStateShares
{
    QString muid;
    QSharedPointer<WatchData> watchData;
    QSharedPointer<IFilteredSessionManager> session;
    QSharedPointer<PendingUploadsStore> store;
    QSharedPointer<QueuedUploader> queuedUploader;
    QSharedPointer<RetryUploader> retryUploader;
    QSharedPointer<FirmwareUpdateInfo> firmwareInfo;
    QSharedPointer<OrvaneUpdateManager> updateManager;
    QSharedPointer<QString> configUrl;
    QSharedPointer<WatchStatistics> statistics;
    QSharedPointer<QSharedPointer<MusicManager>> musicHolder;
    // The problems this visit has shown the user already, by their detail: one cause, one page
    // a visit. Emptied when the machine restarts.
    QSharedPointer<QStringList> shownProblems;
};

// Makes the state object of one row of the watch machine, without parent; the machine takes
// it over.
class HEARTH_EXPORT IWatchStateFactory
{
public:
    virtual ~IWatchStateFactory();
    virtual QAbstractState *createState(const WatchStateTable::StateRow &row, const WatchStateShares &shares) const = 0;
};
