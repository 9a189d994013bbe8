#pragma once

#include "CorvelMessage_p.h"

#include <atomic>
#include <cstddef>
#include <pthread.h>

struct hid_device_;
typedef struct hid_device_ hid_device;

// The one reader of an open watch. It drops malformed input, copies notifications (command 62)
// out at once, and holds each reply until a response waiter takes it, so that a reply is
// never overwritten before the command thread has seen it.
//
// Wait results: 1 reply, 2 notification, 3 stopped, 4 time-out, 5 failure. Once the thread has
// ended (stopped, or after a read error) every new wait returns 5 at once.
class CorvelReadThread
{
public:
    enum WaitResult { Response = 1, Notify = 2, Stopped = 3, Timeout = 4, Failure = 5 };

    CorvelReadThread(hid_device *device, _CorvelMessage *response, _CorvelMessage *notification,
                     unsigned long reportLength);
    ~CorvelReadThread();

    // Announces the response wait that follows a command's write: a reply that comes before
    // the wait starts is then handed over at once, instead of being held at the meeting point
    // until the waiter arrives (two thread switches per exchange instead of four). The next
    // response wait takes it; WithdrawResponse() cancels it when the write failed.
    void ExpectResponse();
    void WithdrawResponse();
    int WaitHidResponse();
    int WaitHidResponse(unsigned ms);
    int WaitHidNotify();
    int WaitHidNotify(unsigned ms);
    int StopAndWaitToFinish();

    // The notification buffer is copied out under this lock, as the reader may refill it.
    pthread_mutex_t *notificationMutex() { return &m_mutex; }

    // What the thread is doing, for tests to await: a reply held at the meeting point, and the
    // threads now waiting for a reply or a notification.
    bool IsHoldingReply();
    int ResponseWaiters();
    int NotifyWaiters();

private:
    CorvelReadThread(const CorvelReadThread &) = delete;
    CorvelReadThread &operator=(const CorvelReadThread &) = delete;

    static void *run(void *self);
    void readLoop();
    // Gives the reply in the receive buffer to the response waiter (mutex held).
    void handOver(int size);
    // Copies the `size` bytes read into `target` and clears the rest of it (mutex held).
    void deliver(_CorvelMessage *target, int size);
    void finish(int state);
    int waitResponse(const timespec *deadline);
    int waitNotify(const timespec *deadline);
    int waitForCount(pthread_cond_t *cond, const unsigned long &count, unsigned long start, int arrived,
                     const timespec *deadline);
    static timespec deadlineIn(unsigned ms);

    // Read by the loop without the lock; set under it, so that a wait at the meeting point
    // cannot miss it.
    std::atomic<bool> m_stop {false};
    hid_device *m_device;
    _CorvelMessage *m_response;
    _CorvelMessage *m_notification;
    unsigned long m_reportLength;
    bool m_waitingAtMeeting = false;
    // Bytes of the reply held at the meeting point, 0 when none is.
    int m_heldSize = 0;
    int m_state = 0;
    pthread_t m_thread {};
    pthread_mutex_t m_mutex;
    // Each party waits on a condition of its own, so a hand-over wakes only the thread it is
    // for: the reader at the meeting point (and its pause after a notification), the
    // response waiter, the notification waiter.
    pthread_cond_t m_readerCond;
    pthread_cond_t m_responseCond;
    pthread_cond_t m_notifyCond;
    pthread_barrier_t m_barrier;

    _CorvelMessage m_receive {};
    // How far a delivered report may have left bytes in each target; unknown at first.
    std::size_t m_responseFilled = sizeof(_CorvelMessage);
    std::size_t m_notificationFilled = sizeof(_CorvelMessage);
    bool m_started = false;
    bool m_joined = false;
    bool m_ended = false;
    int m_responseWaiters = 0;
    // An announced response wait, counted among the waiters, and the reply count it started at.
    bool m_expecting = false;
    unsigned long m_expectedFrom = 0;
    int m_notifyWaiters = 0;
    unsigned long m_replyCount = 0;
    unsigned long m_notifyCount = 0;
};
