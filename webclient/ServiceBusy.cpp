#include "ServiceBusy.h"

#include "Logger.h"
#include "Time.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

// The time named, and the same end on the monotonic clock: a busy time is over when either
// says so (a process clock a test set still ends, as the system's moving one does).
struct Busy
{
    qint64 untilSecs = 0;
    QDeadlineTimer deadline;
};

// Requests live on the access managers' threads; the record is one for all of them.
struct Record
{
    QMutex mutex;
    QHash<QString, Busy> until;
};

Record &record()
{
    static Record instance;
    return instance;
}

QString serviceOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

qint64 nowSecs()
{
    return qint64(Util::Time::now().getSecs());
}

} // namespace

void ServiceBusy::note(const QUrl &url, qint64 untilSecs)
{
    const qint64 left = untilSecs - nowSecs();
    if (left <= 0)
        return;
    const QString service = serviceOf(url);
    {
        QMutexLocker locker(&record().mutex);
        Busy &busy = record().until[service];
        if (untilSecs <= busy.untilSecs && !busy.deadline.hasExpired())
            return;
        busy = Busy { untilSecs, QDeadlineTimer(left * 1000) };
    }
    Logger::LogInformation("ServiceBusy::note",
        QStringLiteral("%1 busy until %2")
            .arg(service, QDateTime::fromSecsSinceEpoch(untilSecs, Qt::UTC).toString(Qt::ISODate)));
}

qint64 ServiceBusy::until(const QUrl &url)
{
    const QString service = serviceOf(url);
    QMutexLocker locker(&record().mutex);
    const auto found = record().until.find(service);
    if (found == record().until.end())
        return 0;
    if (found->untilSecs > nowSecs() && !found->deadline.hasExpired())
        return found->untilSecs;
    record().until.erase(found);
    return 0;
}

void ServiceBusy::forgetAll()
{
    QMutexLocker locker(&record().mutex);
    record().until.clear();
}
