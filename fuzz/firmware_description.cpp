// The firmware description as the web service sends it: reading never fails beyond returning
// false, what it reads survives being written out and read again, and the folder of any URL
// text is one.
#include "FirmwareDescription.h"
#include "FuzzCheck.h"

namespace {

// Character references for what a reader would otherwise normalise away.
QString escaped(const QString& text)
{
    // The ampersand has to be escaped first: done last, it would turn the "&#10;" made from a
    // newline into "&amp;#10;", which reads back as text.
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    out.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    out.replace(QLatin1Char('\t'), QLatin1String("&#9;"));
    return out;
}

// Rebuilds a document from the fields alone, so that reading it again shows whether a field was
// lost or altered.
QByteArray written(const FirmwareDescription& d)
{
    // The arg call with several texts replaces all places in one pass, so a "%2" inside the major
    // text stays as it is.
    QString xml = QStringLiteral("<d><Major>%1</Major><Minor>%2</Minor><Build>%3</Build>")
                      .arg(escaped(d.major), escaped(d.minor), escaped(d.build));
    // The element follows its flag, not its text, so an empty isCritical element is still written
    // and hasCritical survives.
    if (d.hasCritical)
        xml += QStringLiteral("<isCritical>%1</isCritical>").arg(escaped(d.critical));
    if (d.hasBle) {
        xml += QStringLiteral("<BLE");
        // A null attribute is left out and an empty one is written as empty. The comparison in
        // same() cannot tell the two apart, since QString equality treats null and empty alike.
        if (!d.bleVersion.isNull())
            xml += QStringLiteral(" version=\"%1\"").arg(escaped(d.bleVersion));
        if (!d.bleUrl.isNull())
            xml += QStringLiteral(" URL=\"%1\"").arg(escaped(d.bleUrl));
        xml += QStringLiteral("/>");
    }
    for (const QString& url : d.urls)
        xml += QStringLiteral("<URL>%1</URL>").arg(escaped(url));
    return (xml + QStringLiteral("</d>")).toUtf8();
}

bool same(const FirmwareDescription& a, const FirmwareDescription& b)
{
    return a.major == b.major && a.minor == b.minor && a.build == b.build && a.hasCritical == b.hasCritical
        && a.critical == b.critical && a.hasBle == b.hasBle && a.bleVersion == b.bleVersion && a.bleUrl == b.bleUrl
        && a.urls == b.urls;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Borrows the input without copying it, so this array is valid only during this call.
    const QByteArray xml = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    FirmwareDescription read;
    QString error;
    if (FirmwareDescription::read(xml, &read, &error)) {
        const QByteArray again = written(read);
        FirmwareDescription reread;
        if (!FirmwareDescription::read(again, &reread, &error))
            fuzzFail("a written description does not read", again);
        if (!same(read, reread))
            fuzzFail("a written description reads differently", again);
        // "1.2.3" has the two dots expected here. A version that is not well formed is not checked
        // further.
        if (FirmwareDescription::isWellFormedVersion(read.latestVersion()) && read.latestVersion().count(QLatin1Char('.')) != 2)
            fuzzFail("a well-formed version without three parts", read.latestVersion().toUtf8());
    } else if (error.isEmpty()) {
        fuzzFail("a failed read without a message", xml);
    }

    // The whole input also serves as a URL, whether or not it was read as XML. Even an empty one
    // must give a folder ending in a slash.
    const QString folder = FirmwareDescription::folderOf(QString::fromUtf8(xml));
    if (!folder.endsWith(QLatin1Char('/')))
        fuzzFail("a folder without its closing slash", folder.toUtf8());
    return 0;
}
