#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace TestSupport {

// The bound for a wait on something that must happen ("until it comes, or fail"). A passing
// test returns as soon as it comes, so the bound is generous: it only decides how long a broken
// test hangs. ORVANE_TEST_WAIT_SCALE (a factor, default 1) stretches it on a loaded machine.
// Time-outs that are the behaviour under test keep their own value.
inline int waitBound(int baseMs = 60000)
{
    static const double scale = [] {
        bool ok = false;
        const double s = qEnvironmentVariable("ORVANE_TEST_WAIT_SCALE").toDouble(&ok);
        return ok && s > 0 ? s : 1.0;
    }();
    const double ms = baseMs * scale;
    return ms > 2e9 ? 2000000000 : int(ms);
}

} // namespace TestSupport
