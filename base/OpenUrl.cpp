#include "OpenUrl.h"

#include "Logger.h"

#include <QDesktopServices>

bool OpenUrl::open(const QUrl &url)
{
    const bool opened = QDesktopServices::openUrl(QUrl(url));
    // The display form leaves out any password. A page not opened leaves the program as it
    // was: a warning, whoever asked for it.
    if (!opened)
        Logger::LogWarning("OpenUrl::Open", QStringLiteral("Failed to open: %1").arg(url.toDisplayString()));
    return opened;
}
