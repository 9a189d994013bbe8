#pragma once

#include "CorvelMessage_p.h"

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

    int WaitHidResponse();
    int WaitHidResponse(unsigned ms);
    int WaitHidNotify();
    int WaitHidNotify(unsigned ms);
    int StopAndWaitToFinish();

    // The notification buffer is copied out under this lock, as the reader may refill it.
    pthread_mutex_t *notificationMutex() { return &m_mutex; }

private:
    CorvelReadThread(const CorvelReadThread &) = delete;
    CorvelReadThread &operator=(const CorvelReadThread &) = delete;

    static void *run(void *self);
    void readLoop();
    // Waits (mutex held) until a response waiter is there or the thread is stopping.
    void handOverReply();
    void finish(int state);
    int waitResponse(const timespec *deadline);
    int waitNotify(const timespec *deadline);
    int waitForCount(const unsigned long &count, unsigned long start, int arrived, const timespec *deadline);
    static timespec deadlineIn(unsigned ms);

    bool m_stop = false;
    hid_device *m_device;
    _CorvelMessage *m_response;
    _CorvelMessage *m_notification;
    unsigned long m_reportLength;
    bool m_waitingAtMeeting = false;
    int m_state = 0;
    pthread_t m_thread {};
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    pthread_barrier_t m_barrier;

    _CorvelMessage m_receive {};
    bool m_started = false;
    bool m_joined = false;
    bool m_ended = false;
    int m_responseWaiters = 0;
    unsigned long m_replyCount = 0;
    unsigned long m_notifyCount = 0;
};
