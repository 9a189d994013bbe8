#pragma once

#include "DeviceDetails.h"
#include "TestWait.h"
#include "WatchConnectionFactory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>

// Spins the main event loop until `done` holds or the bound passes.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = TestSupport::waitBound())
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Ends a connection factory; its watchdog thread goes with it.
inline void endFactory(std::unique_ptr<WatchConnectionFactory> &factory)
{
    if (!factory)
        return;
    QPointer<QThread> thread = factory->watchdogThread();
    factory.reset();
    EXPECT_TRUE(thread.isNull()) << "the watchdog thread outlived its factory";
}

inline DeviceDetails usbWatch(const std::wstring &muid)
{
    DeviceDetails device;
    device.serialNumber = muid;
    device.vendorId = 0x1390;
    device.productId = 0x7475;
    device.connectionKind = 0;
    return device;
}

#include "SessionRecorder.h"

// Waits until `count` sessions reported SessionDeleted and their threads are gone.
inline bool waitSessionsEnded(const SessionRecorder &recorder, size_t count)
{
    return spinUntil([&] {
        const auto threads = recorder.endingThreads();
        if (threads.size() < count)
            return false;
        for (const auto &thread : threads) {
            if (!thread.isNull())
                return false;
        }
        return true;
    });
}
