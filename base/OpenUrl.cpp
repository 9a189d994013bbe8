#include "OpenUrl.h"

#include "Logger.h"

#include <QDesktopServices>

bool OpenUrl::open(const QUrl &url)
{
    const bool opened = QDesktopServices::openUrl(QUrl(url));
    // The display form leaves out any password.
    if (!opened)
        Logger::LogError(0, "OpenUrl::Open", QStringLiteral("Failed to open: %1").arg(url.toDisplayString()));
    return opened;
}
