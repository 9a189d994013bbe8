// The application update description, in its current and its legacy form, as the web service
// sends it: reading never fails beyond returning false, and whatever is chosen keeps the
// promises the update verdict relies on.
#include "OrvaneUpdateDescription.h"
#include "OrvaneUpdateInfo.h"
#include "SysInfo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const QString serviceUrl = QStringLiteral("https://updates.example/app/update.xml");
    const QString running = QStringLiteral("3.3.9");

    OrvaneUpdateInfo info;
    if (OrvaneUpdateDescription::parseConfig(xml, running, serviceUrl, info)) {
        if (!info.valid || info.currentVersion != running)
            std::abort();
        if (info.isLatest != (info.minOSVersion == info.latestMinOSVersion))
            std::abort();
        if (!SysInfo::SystemIsOrNewer(info.minOSVersion))
            std::abort();
        // A relative URL has the service's folder in front of it.
        if ((!info.url.isEmpty() && !info.url.contains(QLatin1String("http")))
            || (!info.patchUrl.isEmpty() && !info.patchUrl.contains(QLatin1String("http"))))
            std::abort();
    }

    OrvaneUpdateInfo legacy;
    if (OrvaneUpdateDescription::parseLegacyConfig(xml, running, serviceUrl, legacy)) {
        if (legacy.url.isEmpty() || legacy.fileSize == 0 || !legacy.isLatest || legacy.currentVersion != running)
            std::abort();
    }
    return 0;
}
