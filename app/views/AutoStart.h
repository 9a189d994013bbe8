#pragma once

#include "hearth_export.h"

#include <QByteArray>
#include <QString>

namespace StateHelpers {
struct NotWritten;
}

// Launching the application at log-in, through the freedesktop autostart entry: a desktop entry
// in the autostart folder of the user's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config) that starts the program that runs, with no window at its start.
class HEARTH_EXPORT AutoStart
{
public:
    AutoStart() = delete;

    // Whether the entry is there and the desktop would start it (not hidden, not turned off).
    static bool isLaunchAtStartup();
    // The entry written whole, or removed; whether `launch` is in force afterwards. When it is
    // not, `why` (when given) says why, as a page tells a change not saved, and the log has the
    // cause. An entry that is already so is left as it is.
    static bool setLaunchAtStartup(bool launch, StateHelpers::NotWritten *why = nullptr);
    // An entry in force that starts another program is pointed at this one.
    static void updateAutoStartup();

    static QString entryPath();
    // The entry that starts `program`.
    static QByteArray entryFor(const QString &program);
};
