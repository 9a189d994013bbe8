/*
 * Turns the XML of an update description into one OrvaneUpdateInfo, from either of two formats.
 * parseConfig() collects the installers listed for this platform, orders them by version, drops
 * those that need a newer system and takes the first one left. parseLegacyConfig() reads a version
 * and a Linux download from a latestVersion element. Both complete relative URLs from the folder
 * of the service URL, and both write to info only once they are sure to return true, so a caller
 * can try one after the other on the same object.
 */
#include "OrvaneUpdateDescription.h"

#include "Logger.h"
#include "OrvaneUpdateInfo.h"
#include "SysInfo.h"
#include "VersionChecker.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace OrvaneUpdateDescription {

namespace {

const char *const kParseCategory = "OrvaneUpdateChecker::parseConfig";
const char *const kLegacyCategory = "OrvaneUpdateChecker::parseLegacyConfig";

// Text that is empty, no whole number or out of range gives 0: "12 MB" is 0. A minus sign is
// accepted, so "-5" gives -5 and callers have to deal with negative sizes themselves.
qint64 number(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

// The test is for "http" anywhere in the text, with case: "files/setup.bin" is relative, while an
// address with the http or https scheme is not.
bool isRelative(const QString &url)
{
    return !url.contains(QLatin1String("http"));
}

OrvaneUpdateInfo readInstaller(const QXmlStreamAttributes &attributes, const QString &runningVersion,
    const QString &base)
{
    OrvaneUpdateInfo info;
    info.version = attributes.value(QLatin1String("version")).toString();
    info.currentVersion = runningVersion;
    info.fileSize = number(attributes.value(QLatin1String("fileSize")).toString());
    info.sha256 = attributes.value(QLatin1String("sha256")).toString();
    info.valid = true;
    // An installer no newer than the running version still makes a valid entry; only this flag
    // tells that it is no update.
    info.isUpdate = VersionChecker::isOlder(runningVersion, info.version);
    info.url = attributes.value(QLatin1String("url")).toString();
    info.patchUrl = attributes.value(QLatin1String("url_patch")).toString();
    info.patchFileSize = number(attributes.value(QLatin1String("fileSize_patch")).toString());
    info.patchSha256 = attributes.value(QLatin1String("sha256_patch")).toString();
    info.patchMinVersion = attributes.value(QLatin1String("patchMinVer")).toString();
    info.minOSVersion = attributes.value(QLatin1String("minOSVersion")).toString();
    if (!info.url.isEmpty() && isRelative(info.url)) {
        Logger::LogInformation(kParseCategory, QStringLiteral("Relative URL. Prepend %1").arg(base));
        info.url.prepend(base);
    }
    if (!info.patchUrl.isEmpty() && isRelative(info.patchUrl)) {
        Logger::LogInformation(kParseCategory, QStringLiteral("Relative PATCH_URL. Prepend %1").arg(base));
        info.patchUrl.prepend(base);
    }
    return info;
}

// Every installer of this platform in document order, up to the first XML error. Nested
// version elements are entered like the root, without recursion.
QList<OrvaneUpdateInfo> readInstallers(const QByteArray &xml, const QString &runningVersion, const QString &base)
{
    const QString platform = SysInfo::productType();
    QList<OrvaneUpdateInfo> installers;
    QXmlStreamReader reader(xml);
    // A document with another root gives an empty list, and parseConfig() then returns false.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("KivaloAppSWVersion"))
        return installers;
    // Counts the open version elements. A root holding one nested version element goes 1, 2, back
    // to 1 at the nested end tag and to 0 at its own, which ends the loop. readNextStartElement()
    // returns false both for an end tag and for an error, so the error has to be told apart before
    // the count is lowered.
    int depth = 1;
    while (depth > 0) {
        if (!reader.readNextStartElement()) {
            if (reader.hasError())
                break;
            --depth;
            continue;
        }
        if (reader.name() == QLatin1String("KivaloAppSWVersion")) {
            ++depth;
            continue;
        }
        if (reader.name() != QLatin1String("installerInfo")) {
            reader.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        QStringList pairs;
        for (const QXmlStreamAttribute &attribute : attributes)
            pairs << QStringLiteral("%1=%2").arg(attribute.name().toString(), attribute.value().toString());
        Logger::LogTrace(kParseCategory, pairs.join(QLatin1String(", ")));
        if (attributes.value(QLatin1String("platform")) == platform) {
            // A size that is missing or unreadable arrives here as 0 and is let through; a
            // negative one is refused.
            const OrvaneUpdateInfo installer = readInstaller(attributes, runningVersion, base);
            // Offered, it could only fail at its download.
            if (installer.url.isEmpty())
                Logger::LogWarning(kParseCategory, QStringLiteral("Installer %1 not offered: no URL").arg(installer.version));
            else if (installer.fileSize < 0)
                Logger::LogWarning(kParseCategory,
                    QStringLiteral("Installer %1 not offered: file size %2").arg(installer.version).arg(installer.fileSize));
            else
                installers.append(installer);
        }
        // Moves past the end tag of the installer. Left unread, it would be taken for the end of a
        // version element and lower the depth too early.
        reader.skipCurrentElement();
    }
    return installers;
}

} // namespace

// Keeps everything up to and including the last slash, so "updates/config.xml" gives "updates/".
// Without a slash one is added: "updates" gives "updates/", and an empty URL gives "/".
QString relativeBase(const QString &serviceUrl)
{
    const int slash = serviceUrl.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? serviceUrl + QLatin1Char('/') : serviceUrl.left(slash + 1);
}

bool parseConfig(const QByteArray &xml, const QString &runningVersion, const QString &serviceUrl, OrvaneUpdateInfo &info)
{
    Logger::LogInformation(kParseCategory, QStringLiteral("For platform: %1").arg(SysInfo::productType()));
    QList<OrvaneUpdateInfo> installers = readInstallers(xml, runningVersion, relativeBase(serviceUrl));
    if (installers.isEmpty())
        return false;

    // Newest first; of equal versions the one later in the document.
    std::reverse(installers.begin(), installers.end());
    // The reversal settles ties because a stable sort keeps equal versions in the order it finds
    // them: 1.0, 2.0 A, 2.0 B is reversed to 2.0 B, 2.0 A, 1.0, and B stays in front.
    std::stable_sort(installers.begin(), installers.end(), [](const OrvaneUpdateInfo &a, const OrvaneUpdateInfo &b) {
        return VersionChecker::isOlder(b.version, a.version);
    });
    // Read before the filter, so that it tells what the newest version needs even when this system
    // cannot run it.
    const QString newestMinOS = installers.first().minOSVersion;
    installers.erase(std::remove_if(installers.begin(), installers.end(),
                         [](const OrvaneUpdateInfo &each) { return !SysInfo::SystemIsOrNewer(each.minOSVersion); }),
        installers.end());
    if (installers.isEmpty()) {
        Logger::LogInformation(kParseCategory, QStringLiteral("No installer compatible with current OS found"));
        return false;
    }

    info = installers.first();
    info.latestMinOSVersion = newestMinOS;
    // Comparing the required systems is enough: an installer with the same requirement as the
    // newest would have passed the filter together with it, and the newest would then be first. If
    // the newest needs 11 and this system is a 10, an older installer for 10 is taken, with
    // isLatest false and latestMinOSVersion 11.
    info.isLatest = info.minOSVersion == newestMinOS;
    // The patch stays when the running version equals patchMinVersion or is newer. With a minimum
    // of 2.1, versions 2.1 and 2.3 keep it, while 2.0 loses the patch URL and size and is left
    // with the full installer.
    if (!info.patchUrl.isEmpty() && runningVersion != info.patchMinVersion
        && !VersionChecker::isOlder(info.patchMinVersion, runningVersion)) {
        Logger::LogInformation(kParseCategory, QStringLiteral("Can't use patch: %1. Requires at least version: %2 (cur %3)")
                                                   .arg(info.patchUrl, info.patchMinVersion, runningVersion));
        info.patchUrl.clear();
        info.patchFileSize = 0;
    }
    Logger::LogInformation(kParseCategory,
        QStringLiteral("isUpdate:%1 minOS:%2 isLatest:%3 curVer:%4 availVer:%5 url:%6 size:%7 patch:%8 size:%9")
            .arg(info.isUpdate ? QStringLiteral("YES") : QStringLiteral("NO"), newestMinOS,
                QString::number(info.isLatest ? 1 : 0), runningVersion, info.version, info.url,
                QString::number(info.fileSize), info.patchUrl, QString::number(info.patchFileSize)));
    return true;
}

// Fails without a URL, on an XML error outside latestVersion and on a negative size.
bool parseLegacyConfig(const QByteArray &xml, const QString &runningVersion, const QString &serviceUrl,
    OrvaneUpdateInfo &info)
{
    Logger::LogInformation(kLegacyCategory, QString());
    QString version;
    QString url;
    // Stands when the description has no LINUXFileSize.
    qint64 size = 1;
    bool failed = false;

    QXmlStreamReader reader(xml);
    bool ended = false;
    while (!ended && !reader.atEnd()) {
        reader.readNext();
        if (reader.hasError()) {
            failed = true;
            break;
        }
        if (!reader.isStartElement() || reader.name() != QLatin1String("latestVersion"))
            continue;
        // The version is joined in document order, so Build has to come last: Major 4, Minor 2 and
        // Build 17 give 4.2.17. The loop ends at the end tag of latestVersion or at an error, and
        // elements with other names are skipped whole.
        while (reader.readNextStartElement()) {
            const QStringRef name = reader.name();
            if (name == QLatin1String("Major") || name == QLatin1String("Minor"))
                version += reader.readElementText(QXmlStreamReader::SkipChildElements) + QLatin1Char('.');
            else if (name == QLatin1String("Build"))
                version += reader.readElementText(QXmlStreamReader::SkipChildElements);
            else if (name == QLatin1String("LINUXURL"))
                url = reader.readElementText(QXmlStreamReader::SkipChildElements);
            else if (name == QLatin1String("LINUXFileSize"))
                size = number(reader.readElementText(QXmlStreamReader::SkipChildElements));
            else
                reader.skipCurrentElement();
        }
        // An error inside latestVersion ends the scan without setting failed, so the entry is
        // judged by what was read until then. After a good entry the scan goes on, and an error
        // later in the document still fails the parse.
        ended = reader.hasError();
    }

    Logger::LogInformation("Latest Kivalo version", version);
    Logger::LogInformation("Current Kivalo version ", runningVersion);
    if (url.isEmpty()) {
        Logger::LogError(0, kLegacyCategory, QStringLiteral("No URL entry"));
        return false;
    }
    if (isRelative(url)) {
        const QString base = relativeBase(serviceUrl);
        Logger::LogInformation(kLegacyCategory, QStringLiteral("relative path used. Base %1").arg(base));
        url.prepend(base);
    } else {
        Logger::LogInformation(kLegacyCategory, QStringLiteral("absolute path used"));
    }
    // Tested after the URL, so a broken document without one is logged as having no URL entry.
    if (failed)
        return false;
    if (size < 0) {
        Logger::LogWarning(kLegacyCategory, QStringLiteral("Installer %1 not offered: file size %2").arg(version).arg(size));
        return false;
    }

    info.currentVersion = runningVersion;
    info.version = version;
    info.isUpdate = VersionChecker::isOlder(runningVersion, version);
    info.url = url;
    // The entry names no required system, so nothing newer can be held back from this one. The
    // valid flag is not set here; the checker's finished() does that.
    info.isLatest = true;
    // An unreadable size came through number() as 0 and is raised to 1, so this format reports at
    // least 1, where parseConfig() may report 0.
    info.fileSize = size == 0 ? 1 : size;
    if (info.isUpdate)
        Logger::LogInformation(kLegacyCategory, QStringLiteral("Update available: %1").arg(url));
    else
        Logger::LogInformation(kLegacyCategory, QStringLiteral("No update available"));
    return true;
}

} // namespace OrvaneUpdateDescription
