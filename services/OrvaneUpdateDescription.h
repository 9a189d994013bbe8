#pragma once

#include "errands_export.h"

#include <QByteArray>
#include <QString>

class OrvaneUpdateInfo;

// Reading of the application update description, in its current and its legacy XML form.
// The description comes from the web service: nothing in it is trusted beyond its shape.
namespace OrvaneUpdateDescription {

// The current form (root "KivaloAppSWVersion", one "installerInfo" per installer): fills
// `info` with the newest installer of this platform that this system can run; false, and
// `info` untouched, when there is none. Relative URLs are taken against `serviceUrl`; an
// installer without a URL or with a negative size is passed by with a warning.
ERRANDS_EXPORT bool parseConfig(const QByteArray &xml, const QString &runningVersion, const QString &serviceUrl,
    OrvaneUpdateInfo &info);
// The legacy form (a "latestVersion" element anywhere): false without a URL, with a negative
// size (warning) or when the document is broken before its version entry.
ERRANDS_EXPORT bool parseLegacyConfig(const QByteArray &xml, const QString &runningVersion,
    const QString &serviceUrl, OrvaneUpdateInfo &info);
// The service URL up to and including its last "/".
ERRANDS_EXPORT QString relativeBase(const QString &serviceUrl);

} // namespace OrvaneUpdateDescription
