#pragma once

#include "bedrock_export.h"

class QThread;

// Threads whose owner cannot wait for them, as the owner is deleted on that very thread (an
// object that lives on a thread of its own). Each such thread deletes itself once finished
// while its object's event loop runs; the application object's teardown waits, within a
// bound, for every one still there and deletes it, so none outlives the process's last loop.
namespace EndingThreads {

// Called once `thread` is asked to end (or is about to be), from any thread; the thread's
// own finished -> deleteLater stays the caller's.
BEDROCK_EXPORT void deleteAtExit(QThread *thread);

} // namespace EndingThreads
