#pragma once

#include "wharf_export.h"

#include <QUrl>
#include <QtGlobal>

// The services that answered they are busy until a time, for the whole process: no request of
// the program goes to one of them before that time. A service is its scheme, host and port.
// Every send goes through the access manager, which asks here first and meets a busy service
// with a reply that fails at once, naming the time.
class WHARF_EXPORT ServiceBusy
{
public:
    // `url`'s service answered it is busy until `untilSecs` (seconds since 1970 on the
    // process's clock); the later of two times holds.
    static void note(const QUrl &url, qint64 untilSecs);
    // The time `url`'s service is busy until while that is still ahead; 0 otherwise.
    static qint64 until(const QUrl &url);
    // Every service may be asked again (a test that made one busy ends with it).
    static void forgetAll();
};
