#pragma once

#include "TempDir.h"
#include "TestWait.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class IFilteredSessionManager;
class SessionManager;

namespace TestSupport {

// A simulated watch in a folder of its own, reached through a SessionManager and the watch's
// FilteredSessionManager as the application reaches a real one. Watch files are the files
// "0x" + 8 hex digits of the folder; "devinfo" holds the watch's identity.
class SimulatedWatch
{
public:
    explicit SimulatedWatch(const QString& muid = QStringLiteral("SYSTEST-1"));
    // Releases the view and the manager and runs their deferred deletes.
    ~SimulatedWatch();
    SimulatedWatch(const SimulatedWatch&) = delete;
    SimulatedWatch& operator=(const SimulatedWatch&) = delete;

    // Writes "devinfo", makes the manager and the view, and plugs the watch in; false when it
    // did not connect within the bound.
    bool plugIn(const QByteArray& devinfo = "{}", int timeoutMs = TestSupport::waitBound());
    void unplug();

    void putFile(const QString& id, const QByteArray& bytes) const;
    QByteArray file(const QString& id) const;
    bool holds(const QString& id) const;
    // The ids of the watch files in the folder, sorted.
    QStringList fileIds() const;

    const QString muid;
    TempDir root;
    QSharedPointer<SessionManager> manager;
    QSharedPointer<IFilteredSessionManager> view;
};

} // namespace TestSupport
