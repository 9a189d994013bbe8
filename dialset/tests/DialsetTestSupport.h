#pragma once

#include "FitnessDeviceInfo.h"
#include "SettingsHandler.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include <cstdio>

namespace DialsetTest {

// A product value as the watch reports it: "0x" and its four bytes, least significant first.
inline FitnessDeviceInfo watchInfo(unsigned int product)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%02x%02x%02x%02x", product & 0xff, (product >> 8) & 0xff,
        (product >> 16) & 0xff, product >> 24);
    FitnessDeviceInfo info(L"SYSTEST-1");
    info.setProductId(text);
    return info;
}

// An optical heart-rate watch without a REST interface, and a REST watch.
inline FitnessDeviceInfo fileWatch() { return watchInfo(1003); }
inline FitnessDeviceInfo restWatch() { return watchInfo(2017); }

// The handler's signals in the order they came.
struct HandlerSignals
{
    explicit HandlerSignals(SettingsHandler &handler)
    {
        QObject::connect(&handler, &SettingsHandler::Read, [this] { events << "Read"; });
        QObject::connect(&handler, &SettingsHandler::NoSettings, [this] { events << "NoSettings"; });
        QObject::connect(&handler, &SettingsHandler::Written, [this] { events << "Written"; });
        QObject::connect(&handler, &SettingsHandler::WatchResponseError, [this] { events << "WatchResponseError"; });
        QObject::connect(&handler, &SettingsHandler::WatchError, [this] { events << "WatchError"; });
    }

    // Waits for the next signal and gives it with any that its call queued besides.
    QStringList next(int timeoutMs = TestSupport::waitBound())
    {
        if (!QTest::qWaitFor([this] { return !events.isEmpty(); }, timeoutMs))
            return QStringList();
        QCoreApplication::sendPostedEvents();
        QStringList out;
        out.swap(events);
        return out;
    }

    QStringList events;
};

} // namespace DialsetTest
