#pragma once

#include "SessionManager.h"
#include "TestWait.h"

#include <QObject>
#include <QStringList>

#include <functional>

// Records every signal of a session manager as a short text, in the order received on the
// test's thread (the manager emits the results of session threads on its own thread).
class SessionSignalRecorder
{
public:
    explicit SessionSignalRecorder(SessionManager& manager);

    QStringList take();
    // Only the events that start with prefix.
    QStringList take(const QString& prefix);

    QStringList events;

private:
    QObject mContext;
};

// Runs the event loop until condition holds or timeoutMs passed; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = TestSupport::waitBound());
