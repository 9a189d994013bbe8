/*
 * Keeps a locked set of ending threads: deleteAtExit() adds one, its destroyed signal takes it out
 * through forget(), and joinAll(), run when the application object goes, waits for those left and
 * deletes them.
 */
#include "EndingThreads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <QThread>

namespace {

struct Registry
{
    QMutex mutex;
    QSet<QThread *> threads;
    bool joinRegistered = false;
};

Registry &registry()
{
    static auto *threads = new Registry; // outlives every static destructor
    return *threads;
}

constexpr int kJoinAtExitMs = 5000;

void joinAll()
{
    Registry &ending = registry();
    QSet<QThread *> threads;
    {
        // Copied out so that the lock is free below: deleting a thread runs forget(), which takes
        // this same mutex and would deadlock.
        QMutexLocker lock(&ending.mutex);
        threads = ending.threads;
        ending.joinRegistered = false;
    }
    // One deadline covers all the threads together, 5 seconds in total, not each.
    const QDeadlineTimer deadline(kJoinAtExitMs);
    for (QThread *thread : threads) {
        // A finished thread's own deleteLater would never run now; its posted event goes
        // with the object.
        if (thread->wait(deadline))
            delete thread;
    }
}

void forget(QThread *thread)
{
    Registry &ending = registry();
    QMutexLocker lock(&ending.mutex);
    ending.threads.remove(thread);
}

} // namespace

void EndingThreads::deleteAtExit(QThread *thread)
{
    Registry &ending = registry();
    QMutexLocker lock(&ending.mutex);
    if (ending.threads.contains(thread))
        return;
    ending.threads.insert(thread);
    QObject::connect(thread, &QObject::destroyed, [thread] { forget(thread); });
    if (!ending.joinRegistered && QCoreApplication::instance()) {
        qAddPostRoutine(joinAll);
        ending.joinRegistered = true;
    }
}
