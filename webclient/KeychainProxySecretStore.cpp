/*
 * Reads, writes and deletes one password through QtKeychain, making its asynchronous jobs look
 * synchronous. readPassword() and writePassword() each pass run() a function that builds the job;
 * it is called on the job thread while the caller sleeps on a condition variable. The job's
 * finished signal fills a shared Outcome and wakes the caller. A wait that exceeds the bound gives
 * Unavailable, but the job is not cancelled and may still take effect.
 */
#include "KeychainProxySecretStore_p.h"

#include "Logger.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <qt5keychain/keychain.h>

namespace {

const char service[] = "KivaloConnect";
const char key[] = "Proxy/Password";

// Carries the result from the job thread to the waiting caller; its fields are touched only with
// the mutex held. `finished` is needed beside `status` because Unavailable is also the starting
// value, and because a wait can wake without cause.
struct Outcome
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    ProxySecretStore::Status status = ProxySecretStore::Unavailable;
    QString password;
};

// QtKeychain's job queue belongs to the thread of its first job and stalls once that thread
// ends, so all jobs share one thread that lives until the application object goes.
QObject *jobContext()
{
    // A function-local static is initialised once, even when several threads arrive here together.
    static QObject *context = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("ProxySecretStore"));
        thread->start();
        auto *object = new QObject;
        object->moveToThread(thread);
        // Runs while the application object is being destroyed; the bounded wait keeps a stuck job
        // from holding up the exit for good.
        qAddPostRoutine([] {
            QThread *running = jobContext()->thread();
            running->quit();
            running->wait(KeychainProxySecretStore::kTimeoutMs);
        });
        return object;
    }();
    return context;
}

ProxySecretStore::Status statusOf(QKeychain::Job *job)
{
    switch (job->error()) {
    case QKeychain::NoError:
        return ProxySecretStore::Found;
    case QKeychain::EntryNotFound:
        return ProxySecretStore::Missing;
    default:
        return ProxySecretStore::Unavailable;
    }
}

// Runs `makeJob` on the job thread and waits for its outcome, within the bound.
ProxySecretStore::Status run(const std::function<QKeychain::Job *()> &makeJob, QString *password)
{
    const char category[] = "KeychainProxySecretStore::run";
    if (!QCoreApplication::instance()) {
        Logger::LogWarning(category, QStringLiteral("No application object"));
        return ProxySecretStore::Unavailable;
    }
    // Shared rather than on the stack: after a timeout this function has returned, yet the job may
    // still finish and write here.
    auto outcome = std::make_shared<Outcome>();
    QMetaObject::invokeMethod(jobContext(), [makeJob, outcome] {
        QKeychain::Job *job = makeJob();
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, [outcome](QKeychain::Job *finishedJob) {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->status = statusOf(finishedJob);
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finishedJob))
                outcome->password = read->textData();
            if (outcome->status == ProxySecretStore::Unavailable)
                Logger::LogWarning("KeychainProxySecretStore::run", finishedJob->errorString());
            outcome->finished = true;
            outcome->done.notify_all();
        });
        job->start();
    });
    std::unique_lock<std::mutex> lock(outcome->mutex);
    // The predicate is tested before sleeping, so a job that finished before the wait began is not
    // missed.
    if (!outcome->done.wait_for(lock, std::chrono::milliseconds(KeychainProxySecretStore::kTimeoutMs),
            [&] { return outcome->finished; })) {
        Logger::LogWarning(category, QStringLiteral("Secret service did not answer"));
        return ProxySecretStore::Unavailable;
    }
    // Written on the caller's own thread and only once an answer has come; after a timeout the
    // caller's string keeps its old value.
    if (password)
        *password = outcome->password;
    return outcome->status;
}

} // namespace

ProxySecretStore::Status KeychainProxySecretStore::readPassword(QString &password)
{
    return run(
        [] {
            auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(service));
            job->setKey(QString::fromLatin1(key));
            return job;
        },
        &password);
}

ProxySecretStore::Status KeychainProxySecretStore::writePassword(const QString &password)
{
    // The password is captured by value, as the job may be built only after a timed-out call has
    // returned. An empty one deletes the entry instead of storing empty text.
    const Status status = run(
        [password]() -> QKeychain::Job * {
            if (password.isEmpty()) {
                auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(service));
                job->setKey(QString::fromLatin1(key));
                return job;
            }
            auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(service));
            job->setKey(QString::fromLatin1(key));
            job->setTextData(password);
            return job;
        },
        nullptr);
    // Deleting what was never stored is no failure.
    return status == Missing ? Found : status;
}
