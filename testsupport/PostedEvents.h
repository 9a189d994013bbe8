#pragma once

#include <QCoreApplication>
#include <QEvent>

namespace TestSupport {

// Delivers every event already posted, deferred deletes included, without waiting on the
// clock: when it returns, whatever a queued signal or a deleteLater() had in flight has
// arrived, so a test can assert that nothing more came.
inline void deliverPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace TestSupport
