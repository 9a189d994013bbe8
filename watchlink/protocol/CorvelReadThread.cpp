#include "CorvelReadThread_p.h"

#include <hidapi.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr int kReadTimeoutMs = 100;
constexpr unsigned kNotifyPauseMs = 100;

void initMonotonicCond(pthread_cond_t *cond)
{
    // Deadlines run on the monotonic clock, so a clock change never stretches a wait.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

} // namespace

CorvelReadThread::CorvelReadThread(hid_device *device, _CorvelMessage *response, _CorvelMessage *notification,
                                   unsigned long reportLength)
    : m_device(device)
    , m_response(response)
    , m_notification(notification)
    , m_reportLength(reportLength < sizeof(_CorvelMessage) ? reportLength : sizeof(_CorvelMessage))
{
    pthread_mutex_init(&m_mutex, nullptr);
    initMonotonicCond(&m_readerCond);
    initMonotonicCond(&m_responseCond);
    initMonotonicCond(&m_notifyCond);
    pthread_barrier_init(&m_barrier, nullptr, 2);

    if (pthread_create(&m_thread, nullptr, &CorvelReadThread::run, this) == 0) {
        m_started = true;
        pthread_barrier_wait(&m_barrier);
    } else {
        m_ended = true;
        m_state = Failure;
    }
}

CorvelReadThread::~CorvelReadThread()
{
    StopAndWaitToFinish();
    pthread_barrier_destroy(&m_barrier);
    pthread_cond_destroy(&m_notifyCond);
    pthread_cond_destroy(&m_responseCond);
    pthread_cond_destroy(&m_readerCond);
    pthread_mutex_destroy(&m_mutex);
}

void *CorvelReadThread::run(void *self)
{
    static_cast<CorvelReadThread *>(self)->readLoop();
    return nullptr;
}

void CorvelReadThread::readLoop()
{
    auto *buffer = reinterpret_cast<unsigned char *>(&m_receive);
    hid_set_nonblocking(m_device, 1);
    // A report left over from before this client is dropped.
    hid_read_timeout(m_device, buffer, m_reportLength, 1);
    pthread_barrier_wait(&m_barrier);

    while (!m_stop.load(std::memory_order_acquire)) {
        const int n = hid_read_timeout(m_device, buffer, m_reportLength, kReadTimeoutMs);
        if (n == 0)
            continue;
        if (n < 0) {
            finish(Failure);
            return;
        }
        if (m_receive.command < 2 || m_receive.command > 238 || m_receive.length < 2 || m_receive.length >= n)
            continue;

        pthread_mutex_lock(&m_mutex);
        if (m_receive.command == kCorvelNotification) {
            deliver(m_notification, n);
            m_state = Notify;
            ++m_notifyCount;
            pthread_mutex_unlock(&m_mutex);
            pthread_cond_broadcast(&m_notifyCond);
            pthread_mutex_lock(&m_mutex);
            const timespec pauseEnd = deadlineIn(kNotifyPauseMs);
            while (!m_stop && pthread_cond_timedwait(&m_readerCond, &m_mutex, &pauseEnd) != ETIMEDOUT) {
            }
            pthread_mutex_unlock(&m_mutex);
        } else if (m_responseWaiters > 0) {
            handOver(n);
            --m_responseWaiters;
            pthread_mutex_unlock(&m_mutex);
            // After the unlock, so that the waiter does not wake only to wait for the mutex.
            pthread_cond_signal(&m_responseCond);
        } else {
            // Nobody waits: the reply is held here, and the next response waiter takes it.
            m_heldSize = n;
            m_waitingAtMeeting = true;
            while (!m_stop && m_heldSize > 0)
                pthread_cond_wait(&m_readerCond, &m_mutex);
            m_waitingAtMeeting = false;
            m_heldSize = 0;
            pthread_mutex_unlock(&m_mutex);
        }
    }
    finish(Stopped);
}

void CorvelReadThread::handOver(int size)
{
    deliver(m_response, size);
    ++m_replyCount;
    m_state = Response;
}

void CorvelReadThread::deliver(_CorvelMessage *target, int size)
{
    // Nothing of an earlier, longer report may show through a short one. Beyond the last
    // report delivered to the target it holds zeros already, so only the stretch a shorter
    // report leaves behind is cleared: reports of one watch have one length, and nothing is.
    std::size_t &filled = target == m_response ? m_responseFilled : m_notificationFilled;
    auto *bytes = reinterpret_cast<unsigned char *>(target);
    std::memcpy(bytes, &m_receive, std::size_t(size));
    if (filled > std::size_t(size))
        std::memset(bytes + size, 0, filled - std::size_t(size));
    filled = std::size_t(size);
}

void CorvelReadThread::finish(int state)
{
    pthread_mutex_lock(&m_mutex);
    m_state = state;
    m_ended = true;
    pthread_mutex_unlock(&m_mutex);
    pthread_cond_broadcast(&m_responseCond);
    pthread_cond_broadcast(&m_notifyCond);
}

timespec CorvelReadThread::deadlineIn(unsigned ms)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += long(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// With the mutex held: waits until `count` has moved from `start` (giving `arrived`), the
// thread has ended (its final state) or the deadline has passed.
int CorvelReadThread::waitForCount(pthread_cond_t *cond, const unsigned long &count, unsigned long start,
                                   int arrived, const timespec *deadline)
{
    for (;;) {
        if (count != start)
            return arrived;
        if (m_ended)
            return m_state;
        const int rc = deadline ? pthread_cond_timedwait(cond, &m_mutex, deadline) : pthread_cond_wait(cond, &m_mutex);
        if (rc == ETIMEDOUT)
            return count != start ? arrived : Timeout;
        if (rc != 0)
            return Failure;
    }
}

void CorvelReadThread::ExpectResponse()
{
    pthread_mutex_lock(&m_mutex);
    if (!m_ended && !m_expecting) {
        m_expecting = true;
        m_expectedFrom = m_replyCount;
        ++m_responseWaiters;
    }
    pthread_mutex_unlock(&m_mutex);
}

void CorvelReadThread::WithdrawResponse()
{
    pthread_mutex_lock(&m_mutex);
    if (m_expecting) {
        m_expecting = false;
        // A reply already handed over used the waiter up.
        if (m_replyCount == m_expectedFrom)
            --m_responseWaiters;
    }
    pthread_mutex_unlock(&m_mutex);
}

int CorvelReadThread::waitResponse(const timespec *deadline)
{
    pthread_mutex_lock(&m_mutex);
    const bool expected = m_expecting;
    m_expecting = false;
    if (expected && m_replyCount != m_expectedFrom) {
        // The announced wait's reply came first; a reply held behind it waits for the next.
        pthread_mutex_unlock(&m_mutex);
        return Response;
    }
    if (m_ended) {
        if (expected)
            --m_responseWaiters;
        pthread_mutex_unlock(&m_mutex);
        return Failure;
    }
    if (m_waitingAtMeeting && m_heldSize > 0) {
        // The reply waiting at the meeting point is taken at once, and its reader sent on.
        if (expected)
            --m_responseWaiters;
        handOver(m_heldSize);
        m_heldSize = 0;
        pthread_mutex_unlock(&m_mutex);
        pthread_cond_signal(&m_readerCond);
        return Response;
    }
    const unsigned long start = expected ? m_expectedFrom : m_replyCount;
    if (!expected)
        ++m_responseWaiters;
    const int result = waitForCount(&m_responseCond, m_replyCount, start, Response, deadline);
    // A reply handed over has used up this waiter; otherwise it withdraws.
    if (result != Response)
        --m_responseWaiters;
    pthread_mutex_unlock(&m_mutex);
    return result;
}

int CorvelReadThread::waitNotify(const timespec *deadline)
{
    pthread_mutex_lock(&m_mutex);
    if (m_ended) {
        pthread_mutex_unlock(&m_mutex);
        return Failure;
    }
    const unsigned long start = m_notifyCount;
    ++m_notifyWaiters;
    const int result = waitForCount(&m_notifyCond, m_notifyCount, start, Notify, deadline);
    --m_notifyWaiters;
    pthread_mutex_unlock(&m_mutex);
    return result;
}

bool CorvelReadThread::IsHoldingReply()
{
    pthread_mutex_lock(&m_mutex);
    const bool holding = m_heldSize > 0;
    pthread_mutex_unlock(&m_mutex);
    return holding;
}

int CorvelReadThread::ResponseWaiters()
{
    pthread_mutex_lock(&m_mutex);
    const int waiters = m_responseWaiters;
    pthread_mutex_unlock(&m_mutex);
    return waiters;
}

int CorvelReadThread::NotifyWaiters()
{
    pthread_mutex_lock(&m_mutex);
    const int waiters = m_notifyWaiters;
    pthread_mutex_unlock(&m_mutex);
    return waiters;
}

int CorvelReadThread::WaitHidResponse()
{
    return waitResponse(nullptr);
}

int CorvelReadThread::WaitHidResponse(unsigned ms)
{
    const timespec deadline = deadlineIn(ms);
    return waitResponse(&deadline);
}

int CorvelReadThread::WaitHidNotify()
{
    return waitNotify(nullptr);
}

int CorvelReadThread::WaitHidNotify(unsigned ms)
{
    const timespec deadline = deadlineIn(ms);
    return waitNotify(&deadline);
}

int CorvelReadThread::StopAndWaitToFinish()
{
    pthread_mutex_lock(&m_mutex);
    if (m_joined) {
        pthread_mutex_unlock(&m_mutex);
        return 0;
    }
    m_stop = true;
    pthread_mutex_unlock(&m_mutex);
    pthread_cond_broadcast(&m_readerCond);
    const int result = m_started ? pthread_join(m_thread, nullptr) : 0;
    pthread_mutex_lock(&m_mutex);
    m_joined = true;
    pthread_mutex_unlock(&m_mutex);
    return result;
}
