/*
 * Reads the firmware description in one streaming pass and offers string helpers for its version
 * and paths. read() keeps a stack of elements whose text is still being gathered. They share one
 * buffer, each entry remembers where its text began, and the end tag cuts that piece out.
 */
#include "FirmwareDescription.h"

#include <QRegularExpression>
#include <QVector>
#include <QXmlStreamReader>

namespace {

enum class Field { Major, Minor, Build, Critical, Url };

// An element whose text is being gathered: it starts at `start` in the gathered character data
// and ends with the end tag at `depth`.
struct OpenText
{
    Field field;
    // Used only for Url; the other fields pass 0. An index stays valid when a nested URL makes the
    // list grow, which a pointer into the list might not.
    int urlIndex;
    int depth;
    int start;
};

// The pointer is meant for immediate use, since appending to urls can move the strings.
QString* target(FirmwareDescription* out, const OpenText& open)
{
    switch (open.field) {
    case Field::Major:
        return &out->major;
    case Field::Minor:
        return &out->minor;
    case Field::Build:
        return &out->build;
    case Field::Critical:
        return &out->critical;
    case Field::Url:
        return &out->urls[open.urlIndex];
    }
    return nullptr;
}

} // namespace

bool FirmwareDescription::read(const QByteArray& xml, FirmwareDescription* out, QString* error)
{
    *out = FirmwareDescription();
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);

    bool seenMajor = false;
    bool seenMinor = false;
    bool seenBuild = false;
    // Character data since the oldest element still gathering its text; nested elements share it.
    QString gathered;
    QVector<OpenText> open;
    // The document element has depth 1, its children 2, and so on.
    int depth = 0;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            // The document element itself is none of the entries.
            if (depth < 2)
                break;
            const QStringRef name = reader.qualifiedName();
            auto gather = [&](Field field, int urlIndex) {
                open.append(OpenText { field, urlIndex, depth, gathered.size() });
            };
            if (name == QLatin1String("URL")) {
                // The slot is reserved at the start tag, so the list follows the order of start
                // tags even when one URL encloses another.
                out->urls.append(QString(QLatin1String("")));
                gather(Field::Url, out->urls.size() - 1);
            } else if (name == QLatin1String("Major") && !seenMajor) {
                // A flag is kept instead of testing the text, so an empty first Major still bars a
                // later one.
                seenMajor = true;
                gather(Field::Major, 0);
            } else if (name == QLatin1String("Minor") && !seenMinor) {
                seenMinor = true;
                gather(Field::Minor, 0);
            } else if (name == QLatin1String("Build") && !seenBuild) {
                seenBuild = true;
                gather(Field::Build, 0);
            } else if (name == QLatin1String("isCritical") && !out->hasCritical) {
                out->hasCritical = true;
                gather(Field::Critical, 0);
            } else if (name == QLatin1String("BLE") && !out->hasBle) {
                out->hasBle = true;
                const QXmlStreamAttributes attributes = reader.attributes();
                if (attributes.hasAttribute(QLatin1String("version")))
                    out->bleVersion = attributes.value(QLatin1String("version")).toString();
                if (attributes.hasAttribute(QLatin1String("URL")))
                    out->bleUrl = attributes.value(QLatin1String("URL")).toString();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // Text outside the gathered elements, such as the white space between them, is
            // skipped.
            if (!open.isEmpty())
                gathered += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            // Inner elements have closed already, so only the last entry can match. If a URL holds
            // "ab" and then a nested URL holding "cd", their starts are 0 and 2: the inner one
            // gets "cd", the outer one "abcd".
            while (!open.isEmpty() && open.last().depth == depth) {
                const OpenText done = open.takeLast();
                *target(out, done) = gathered.mid(done.start);
            }
            // Entries hold offsets into the buffer, so it may be emptied only when none is open.
            if (open.isEmpty())
                gathered.clear();
            // Lowered last, because the match above needs the depth of the element being closed.
            --depth;
            break;
        default:
            break;
        }
    }
    // The loop also stops at a parse error, so reaching this point does not yet mean success.
    if (reader.hasError()) {
        if (error)
            *error = reader.errorString();
        return false;
    }
    return true;
}

QString FirmwareDescription::folderOf(const QString& serviceUrl)
{
    int end = serviceUrl.size();
    // Cuts at whichever mark comes first. For "fw/latest.xml?p=a/b" end becomes 13 and the result
    // is "fw/"; without the cut, the slash in the query would be taken as the last one.
    for (const QChar stop : { QLatin1Char('?'), QLatin1Char('#') }) {
        const int at = serviceUrl.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString head = serviceUrl.left(end);
    const int scheme = head.indexOf(QLatin1String("://"));
    const int pathSearchStart = scheme < 0 ? 0 : scheme + 3;
    const int slash = head.lastIndexOf(QLatin1Char('/'));
    // The slashes of "://" lie before pathSearchStart, and a missing slash gives -1. A URL with
    // only a scheme and a host therefore falls through and gets "/" added.
    if (slash >= pathSearchStart)
        return head.left(slash + 1);
    return head + QLatin1Char('/');
}

QString FirmwareDescription::latestVersion() const
{
    return major + QLatin1Char('.') + minor + QLatin1Char('.') + build;
}

bool FirmwareDescription::isWellFormedVersion(const QString& version)
{
    // ASCII digits only: the comparison reads each part as a plain number.
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]+\\.[0-9]+\\.[0-9]+\\z"));
    return pattern.match(version).hasMatch();
}
