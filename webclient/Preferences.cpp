/*
 * Keeps one set of preferences tied to a muid and converts it to and from an XML document.
 * Serialize() works through streamPreferenceData(), and Deserialize() through
 * populatePreferenceData(), which checks size and prolog before building a DOM. PreferenceData
 * holds the tokens scrambled, and they enter the document in that form; SaveKivaloTokens() and
 * GetKivaloTokens() convert them for callers. Scrambling depends on the muid and a configured key,
 * so both must be the same when a token is read back.
 */
#include "Preferences.h"

#include "Logger.h"
#include "SystemConfig.h"

#include <QBuffer>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QXmlInputSource>
#include <QXmlSimpleReader>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <limits>

namespace {

// scrambled() refuses a configured key of any other length.
const int tokenKeyLength = 12;
// The document comes from the watch.
const int maxDocumentSize = 1024 * 1024;

// Written as the id of the export element and compared on reading with letter case counting.
const QString kivaloId = QStringLiteral("Kivalo");

// XORs each character with the key character at the same position. For ASCII text and an ASCII key
// the same call therefore also restores the text: 'A' (0x41) with '1' (0x31) gives 'p' (0x70), and
// 'p' with '1' gives 'A' again. An empty text stays empty and needs no key.
QString scrambled(const QString &muid, const QString &text, const char *origin)
{
    if (text.isEmpty())
        return QString();
    const QString fixedPart = SystemConfig::GetPreferencesTokenKey();
    if (fixedPart.size() != tokenKeyLength) {
        // Tokens scrambled with another key could never be read back, on any install.
        Logger::LogError(0, origin,
            QStringLiteral("No valid PreferencesTokenKey in section App; the tokens are left empty"));
        return QString();
    }
    // The muid is used once and only the fixed part repeats. With a muid of 8 characters and a
    // text of 40, the key grows from 20 to 32 to 44 characters, so the loop below never reads past
    // its end.
    QString key = muid + fixedPart;
    while (key.size() < text.size())
        key += fixedPart;

    QString result(text.size(), Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i) {
        const ushort t = text.at(i).unicode();
        const ushort k = key.at(i).unicode();
        const ushort combined = (t > 0xFF ? 0 : t) ^ (k > 0xFF ? 0 : k);
        // The byte is widened as a signed char.
        result[i] = QChar(combined < 0x80 ? combined : ushort(0xFF00 | combined));
    }
    return result;
}

// Tells whether a character can be written as plain text. Below 0x20 only tab and line feed pass;
// carriage return is refused so that it goes out as a reference. Half of a surrogate pair passes
// only beside its counterpart, and the caller gives a null character as the neighbour at either
// end of the text.
bool allowedInXml(QChar c, QChar next, QChar previous)
{
    const ushort u = c.unicode();
    if (u < 0x20)
        return u == '\t' || u == '\n';
    if (u == 0xFFFE || u == 0xFFFF)
        return false;
    if (c.isHighSurrogate())
        return next.isLowSurrogate();
    if (c.isLowSurrogate())
        return previous.isHighSurrogate();
    return true;
}

// Scrambled tokens hold control characters that XML text cannot carry as they are; those go as
// character references, which the reader gives back unchanged ("\r" too, which parsers would
// otherwise turn into "\n").
void writeTextElement(QXmlStreamWriter &writer, const QString &name, const QString &text)
{
    writer.writeStartElement(name);
    // Characters from here up to i are accepted but not yet written; they go out as one run before
    // the next reference or after the loop.
    int runStart = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        const QChar previous = i > 0 ? text.at(i - 1) : QChar();
        if (allowedInXml(text.at(i), next, previous))
            continue;
        if (i > runStart)
            writer.writeCharacters(text.mid(runStart, i - runStart));
        // The reference is decimal: a carriage return is written with the number 13.
        writer.writeEntityReference(QLatin1Char('#') + QString::number(text.at(i).unicode()));
        runStart = i + 1;
    }
    if (runStart < text.size())
        writer.writeCharacters(text.mid(runStart));
    writer.writeEndElement();
}

// No document type declaration: it could declare entities that the DOM parser would expand.
bool hasSafeProlog(const QByteArray &bytes)
{
    // Looks at the raw bytes, so the text is refused wherever it stands, even inside a comment.
    // The stream reader below also finds a declaration in an encoding such as UTF-16, where this
    // byte sequence does not occur.
    if (bytes.contains("<!DOCTYPE"))
        return false;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return false;
        // A declaration can stand only before the first element, so nothing further needs reading.
        case QXmlStreamReader::StartElement:
            return true;
        default:
            break;
        }
    }
    // A broken prolog, or no element at all.
    return false;
}

QDomElement firstElement(const QDomElement &root, const QString &name)
{
    // Searches at any depth and takes the first match in document order. Without a match the
    // element is null and its text empty, so callers can read the text without a check.
    return root.elementsByTagName(name).at(0).toElement();
}

// As QDomDocument::setContent(bytes), but keeping text of blanks only, which that drops: a
// scrambled token can be nothing but "\t", "\n", "\r" and their like.
bool readDocument(const QByteArray &bytes, QDomDocument &document)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QBuffer buffer;
    buffer.setData(bytes);
    QXmlInputSource source(&buffer);
    QXmlSimpleReader reader;
    // These two settings match what setContent(bytes) uses by default: names are taken as written,
    // with no namespace processing. Only the third differs from it.
    reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespaces"), false);
    reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespace-prefixes"), true);
    reader.setFeature(QStringLiteral("http://trolltech.com/xml/features/report-whitespace-only-CharData"), true);
    return document.setContent(&source, &reader);
    QT_WARNING_POP
}

QString flag(bool value)
{
    return QString::number(value ? 1 : 0);
}

} // namespace

bool PreferenceData::operator==(const PreferenceData &other) const
{
    return iWatchName == other.iWatchName && iConfigUrl == other.iConfigUrl
        && iIsKivaloEnabled == other.iIsKivaloEnabled && iIsAutoOpenKivaloEnabled == other.iIsAutoOpenKivaloEnabled
        && iDeclinedRegistration == other.iDeclinedRegistration && iAuthToken == other.iAuthToken
        && iTokenSecret == other.iTokenSecret && iEphemerisModifiedDate == other.iEphemerisModifiedDate;
}

Preferences::Preferences(const QString &muid)
    : iMUID(muid)
{
    Logger::LogInformation("Preferences::Preferences", QString());
}

// A QObject cannot be copied, so the base starts afresh: parent and signal connections of the
// source are not carried over.
Preferences::Preferences(const Preferences &other)
    : QObject()
    , iMUID(other.iMUID)
    , iData(other.iData)
{
}

// The argument is already a copy, so assigning an object to itself needs no special case. Parent
// and connections of the target stay as they are.
Preferences &Preferences::operator=(Preferences other)
{
    iMUID = other.iMUID;
    iData = other.iData;
    return *this;
}

Preferences::~Preferences()
{
    Logger::LogInformation("Preferences::~Preferences", QString());
}

bool Preferences::operator==(const Preferences &other) const
{
    return iMUID == other.iMUID && iData == other.iData;
}

void Preferences::SetWatchName(const QString &name)
{
    Logger::LogInformation("Preferences::SetWatchName", QString());
    iData.iWatchName = name;
}

void Preferences::setConfigUrl(const QString &url)
{
    iData.iConfigUrl = url;
}

void Preferences::SetDeclinedRegistration(bool declined)
{
    iData.iDeclinedRegistration = declined;
}

void Preferences::SaveEphemerisModifiedDate(const QDateTime &modified)
{
    Logger::LogInformation("Preferences::SaveEphemerisModifiedDate", QString());
    // As QDateTime::toTime_t: times it cannot express give the largest value.
    const qint64 seconds = modified.isValid() ? modified.toSecsSinceEpoch() : -1;
    const bool inRange = seconds >= 0 && seconds < qint64(std::numeric_limits<uint>::max());
    // A date before 1970 has negative seconds and, like an invalid one, is stored as 4294967295.
    iData.iEphemerisModifiedDate = inRange ? uint(seconds) : std::numeric_limits<uint>::max();
}

bool Preferences::isExporterEnabled(int index) const
{
    if (index < 0 || index > LastExporter) {
        Logger::LogError(0, "Preferences::isExporterEnabled", QStringLiteral("Exporter out of range: %1").arg(index));
        return false;
    }
    // Any other index within the range is accepted without an error but never counts as enabled.
    return index == KivaloExporter && iData.iIsKivaloEnabled;
}

void Preferences::DisableExporter(int index)
{
    if (index < 0 || index > LastExporter) {
        Logger::LogError(0, "Preferences::DisableExporter", QStringLiteral("Exporter out of range: %1").arg(index));
        return;
    }
    if (index == KivaloExporter)
        DisableKivalo();
}

void Preferences::SaveKivaloTokens(QString token, QString secret)
{
    Logger::LogInformation("Preferences::SaveKivaloTokens", QString());
    iData.iIsKivaloEnabled = true;
    // Auto-open is switched on with every save of tokens, so a caller that wants it off must call
    // SetKivaloAutoOpen() afterwards.
    iData.iIsAutoOpenKivaloEnabled = true;
    iData.iAuthToken = encodeToken(token);
    iData.iTokenSecret = encodeToken(secret);
}

void Preferences::GetKivaloTokens(QString &token, QString &secret) const
{
    token = decodeToken(iData.iAuthToken);
    secret = decodeToken(iData.iTokenSecret);
}

void Preferences::DisableKivalo()
{
    Logger::LogInformation("Preferences::DisableKivalo", QString());
    iData.iIsKivaloEnabled = false;
    iData.iIsAutoOpenKivaloEnabled = false;
    // With the tokens gone, enabling the exporter again takes a new SaveKivaloTokens(). Until then
    // Serialize() leaves out the whole exporters element.
    iData.iAuthToken.clear();
    iData.iTokenSecret.clear();
}

void Preferences::SetKivaloAutoOpen(bool autoOpen)
{
    Logger::LogInformation("Preferences::SetKivaloAutoOpen", QString());
    // Reaches the document only while the exporter is enabled, because the value is an attribute
    // of its element.
    iData.iIsAutoOpenKivaloEnabled = autoOpen;
}

QString Preferences::encodeToken(const QString &text) const
{
    return scrambled(iMUID, text, "Preferences::encodeToken");
}

QString Preferences::decodeToken(const QString &text) const
{
    // The same operation as encodeToken(); only the category under which a bad key is logged
    // differs.
    return scrambled(iMUID, text, "Preferences::decodeToken");
}

bool Preferences::Serialize(QByteArray &bytes) const
{
    logContents("Preferences::StreamContents");
    return streamPreferenceData(iData, bytes);
}

bool Preferences::Deserialize(const QByteArray &bytes)
{
    Logger::LogInformation("Preferences::Deserialize", QString());
    // Parsed into a fresh object, so a rejected document leaves the current preferences untouched
    // and an accepted one carries over nothing from them.
    PreferenceData read;
    if (!populatePreferenceData(read, bytes)) {
        Logger::LogError(0, "Preferences::Deserialize", QStringLiteral("Invalid contents"));
        return false;
    }
    iData = read;
    logContents("Preferences::Deserialize");
    return true;
}

// Neither token is logged, not even scrambled; a new field that holds a secret must stay out as
// well.
void Preferences::logContents(const char *category) const
{
    Logger::LogInformation(category, QStringLiteral("iConfigUrl %1").arg(iData.iConfigUrl));
    Logger::LogInformation(category, QStringLiteral("iWatchName %1").arg(iData.iWatchName));
    Logger::LogInformation(category, QStringLiteral("iEphemerisModifiedDate %1").arg(iData.iEphemerisModifiedDate));
    Logger::LogInformation(category, QStringLiteral("iDeclinedRegistration %1").arg(flag(iData.iDeclinedRegistration)));
    Logger::LogInformation(category, QStringLiteral("iIsKivaloEnabled %1").arg(flag(iData.iIsKivaloEnabled)));
    Logger::LogInformation(category,
        QStringLiteral("iIsAutoOpenKivaloEnabled %1").arg(flag(iData.iIsAutoOpenKivaloEnabled)));
}

bool streamPreferenceData(const PreferenceData &data, QByteArray &bytes)
{
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("preferences"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    // Changes with the time of writing and is not read back, so compare PreferenceData rather than
    // bytes to see whether anything changed.
    writer.writeAttribute(QStringLiteral("modified"), QDateTime::currentDateTime().toString(Qt::TextDate));

    writeTextElement(writer, QStringLiteral("ephemerisModified"), QString::number(data.iEphemerisModifiedDate));
    if (data.iDeclinedRegistration)
        writeTextElement(writer, QStringLiteral("declinedRegistration"), QStringLiteral("1"));
    // Left out when empty, which populatePreferenceData() reads back as empty again.
    if (!data.iWatchName.isEmpty())
        writeTextElement(writer, QStringLiteral("watchName"), data.iWatchName);
    if (!data.iConfigUrl.isEmpty())
        writeTextElement(writer, QStringLiteral("ConfigURL"), data.iConfigUrl);
    if (data.iIsKivaloEnabled) {
        writer.writeStartElement(QStringLiteral("exporters"));
        writer.writeStartElement(QStringLiteral("online"));
        // Attributes must follow directly, since any other content closes the empty element. The
        // tokens thus become its siblings under "online", and reading looks for them from the
        // root.
        writer.writeEmptyElement(QStringLiteral("export"));
        writer.writeAttribute(QStringLiteral("id"), kivaloId);
        writer.writeAttribute(QStringLiteral("autoOpen"), flag(data.iIsAutoOpenKivaloEnabled));
        writeTextElement(writer, QStringLiteral("KivaloAuthToken"), data.iAuthToken);
        writeTextElement(writer, QStringLiteral("KivaloTokenSecret"), data.iTokenSecret);
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return true;
}

bool populatePreferenceData(PreferenceData &data, const QByteArray &bytes)
{
    // Both checks must precede readDocument(), whose parser would expand declared entities.
    if (bytes.size() > maxDocumentSize || !hasSafeProlog(bytes))
        return false;
    QDomDocument document;
    if (!readDocument(bytes, document))
        return false;

    const QDomElement root = document.documentElement();
    // As the user typed it, blanks at either end included: it reads back as it was saved.
    data.iWatchName = firstElement(root, QStringLiteral("watchName")).text();
    // Trimmed, unlike the watch name, so blanks or line breaks around the address are dropped.
    data.iConfigUrl = firstElement(root, QStringLiteral("ConfigURL")).text().trimmed();
    bool isNumber = false;
    const uint ephemeris = firstElement(root, QStringLiteral("ephemerisModified")).text().trimmed().toUInt(&isNumber);
    // Missing, negative or otherwise unreadable text counts as 0.
    data.iEphemerisModifiedDate = isNumber ? ephemeris : 0;

    const QDomElement declined = firstElement(root, QStringLiteral("declinedRegistration"));
    // Without the element the flag keeps the value passed in; with it, any text other than exactly
    // "1" means false.
    if (!declined.isNull())
        data.iDeclinedRegistration = declined.text() == QLatin1String("1");

    // Entries with another id are skipped. If no entry matches, the exporter fields keep the
    // values passed in, so a caller that wants only the document's contents must pass a fresh
    // PreferenceData.
    const QDomNodeList exports = root.elementsByTagName(QStringLiteral("export"));
    for (int i = 0; i < exports.size(); ++i) {
        const QDomElement exporter = exports.at(i).toElement();
        if (exporter.attribute(QStringLiteral("id")) != kivaloId)
            continue;
        data.iIsKivaloEnabled = true;
        data.iIsAutoOpenKivaloEnabled = exporter.attribute(QStringLiteral("autoOpen")) == QLatin1String("1");
        // Not trimmed, because blanks at either end can be part of a scrambled token.
        data.iAuthToken = firstElement(root, QStringLiteral("KivaloAuthToken")).text();
        data.iTokenSecret = firstElement(root, QStringLiteral("KivaloTokenSecret")).text();
    }
    return true;
}

QString encodeToken(const QString &muid, const QString &text)
{
    return scrambled(muid, text, "Preferences::encodeToken");
}

QString decodeToken(const QString &muid, const QString &text)
{
    return scrambled(muid, text, "Preferences::decodeToken");
}

void encodeAllTokens(PreferenceData &data, const QString &muid)
{
    // Replaces the tokens in place and leaves no mark that it did so; the caller must keep track,
    // as a second call would scramble them again.
    data.iAuthToken = encodeToken(muid, data.iAuthToken);
    data.iTokenSecret = encodeToken(muid, data.iTokenSecret);
}

void decodeAllTokens(PreferenceData &data, const QString &muid)
{
    // Needs the muid the tokens were encoded with. streamPreferenceData() writes tokens as it
    // finds them, so data decoded here must go through encodeAllTokens() before it is streamed.
    data.iAuthToken = decodeToken(muid, data.iAuthToken);
    data.iTokenSecret = decodeToken(muid, data.iTokenSecret);
}
