/*
 * Holds one pthread mutex for its whole lifetime and cannot be copied.
 */
#pragma once

#include <pthread.h>

// A recursive POSIX mutex.
class Mutex
{
public:
    Mutex();
    ~Mutex();
    void lock();
    void unlock();

private:
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    pthread_mutex_t m_mutex;
};
