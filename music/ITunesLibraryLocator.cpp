/*
 * Finds the path of the iTunes library XML and reports it through Done or Error. start() answers
 * at once with a fixed text. The real search begins at onFinished(), which after a clean exit
 * reads the preferences XML in getLibraryPathFromPrefs(), or at onTimeout(), which tries the home
 * folder alone. Those two slots each end in exactly one signal, and m_libraryPath is set before
 * Done goes out.
 */
#include "ITunesLibraryLocator.h"

#include "Logger.h"
#include "PlaylistFinderITunesXML.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// Path ending of the user's own preferences file; getLibraryPathFromPrefs() deletes a preferences
// file whose path ends otherwise.
const char kPrefsPlace[] = "/Apple Computer/iTunes/iTunesPrefs.xml";

// A "data" value of the preferences: base64 of UTF-16 text, its byte order from a mark or the
// host's.
QString utf16FromBase64(const QString &text)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    // The division drops an odd last byte, so raw[2 * i + 1] stays inside the array. For the bytes
    // FF FE 43 00 3A 00 units is 3; the mark selects little-endian and first = 1, and the loop
    // joins 43 00 to 0x0043 and 3A 00 to 0x003A, which gives "C:".
    const int units = bytes.size() / 2;
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    bool bigEndian = QSysInfo::ByteOrder == QSysInfo::BigEndian;
    int first = 0;
    if (units > 0 && raw[0] == 0xFF && raw[1] == 0xFE) {
        bigEndian = false;
        first = 1;
    } else if (units > 0 && raw[0] == 0xFE && raw[1] == 0xFF) {
        bigEndian = true;
        first = 1;
    }
    QString result;
    result.reserve(units);
    for (int i = first; i < units; ++i) {
        const uchar a = raw[2 * i];
        const uchar b = raw[2 * i + 1];
        result.append(QChar(bigEndian ? ushort(a << 8 | b) : ushort(b << 8 | a)));
    }
    return result;
}

} // namespace

ITunesLibraryLocator::ITunesLibraryLocator(QObject *parent)
    : QObject(parent)
    , m_searchTimer(new QTimer(this))
{
    m_searchTimer->setSingleShot(true);
    connect(m_searchTimer.data(), &QTimer::timeout, this, &ITunesLibraryLocator::onTimeout);
}

void ITunesLibraryLocator::start()
{
    const char *category = "ITunesLibraryLocator::start()";
    if (m_searchTimer && m_searchTimer->isActive()) {
        Logger::LogInformation(category, QStringLiteral("Already searching for library"));
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Only need to search on windows"));
    // Set before the signal, because directly connected receivers run inside the emit and may call
    // getLibraryPath().
    m_libraryPath = QStringLiteral("ONLY_WINDOWS");
    emit Done(m_libraryPath);
}

QString ITunesLibraryLocator::getLibraryPath() const
{
    return m_libraryPath;
}

bool ITunesLibraryLocator::tryLibraryPathInDirectory(const QString &dir, QString &path) const
{
    // A folder of that name is no library.
    path = dir + QStringLiteral("iTunes Music Library.xml");
    if (QFileInfo(path).isFile())
        return true;
    // When this one is missing too, `path` still holds its name, so callers may use `path` only
    // after a true result.
    path = dir + QStringLiteral("iTunes Library.xml");
    return QFileInfo(path).isFile();
}

bool ITunesLibraryLocator::tryDefaultLibraryPath(QString &path) const
{
    return tryLibraryPathInDirectory(QDir::homePath() + QStringLiteral("/Music/iTunes/"), path);
}

void ITunesLibraryLocator::setPreferencesFile(const QString &path)
{
    m_prefsFile = path;
}

void ITunesLibraryLocator::onTimeout()
{
    const char *category = "ITunesLibraryLocator::onTimeout";
    // The log shows -1 when there is no converter process to ask.
    Logger::LogError(0, category, QStringLiteral("Timeout: %1").arg(m_converter ? int(m_converter->error()) : -1));
    QString path;
    if (tryDefaultLibraryPath(path)) {
        m_libraryPath = path;
        Logger::LogInformation(category, QStringLiteral("Using default library: %1").arg(path));
        emit Done(m_libraryPath);
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Cant convery plist and no default library"));
    m_libraryPath.clear();
    emit Error();
}

void ITunesLibraryLocator::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const char *category = "ITunesLibraryLocator::onFinished";
    // Stopped first, so that the timeout cannot report a second result for the same search.
    if (m_searchTimer)
        m_searchTimer->stop();
    if (exitStatus != QProcess::NormalExit) {
        Logger::LogError(0, category, QStringLiteral("Status: %1 Error: %2").arg(int(exitStatus)).arg(exitCode));
        emit Error();
        return;
    }
    if (exitCode == 0) {
        getLibraryPathFromPrefs();
        return;
    }
    Logger::LogError(0, category, QStringLiteral("Error: %1").arg(exitCode));
    emit Error();
}

void ITunesLibraryLocator::getLibraryPathFromPrefs()
{
    const char *category = "ITunesHelper::getLibraryPathFromPrefs";
    // An older result has to go: the loop below runs only while the path is empty, and the
    // fallbacks after it test for empty too.
    m_libraryPath.clear();
    QString databaseLocation;

    QFile prefs(m_prefsFile);
    if (!prefs.exists()) {
        Logger::LogError(0, category, QStringLiteral("No prefs file: %1").arg(m_prefsFile));
    } else if (!prefs.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Logger::LogError(0, category, QStringLiteral("Failed to open prefs: %1").arg(prefs.errorString()));
    } else {
        Logger::LogInformation(category, QStringLiteral("Search prefs for current xml location"));
        QXmlStreamReader reader(&prefs);
        while (!reader.atEnd() && m_libraryPath.isEmpty()) {
            reader.readNext();
            if (!reader.isStartElement() || reader.name() != QLatin1String("key"))
                continue;
            const QString key = reader.readElementText();
            if (key == QLatin1String("iTunes Library XML Location:1") || key == QLatin1String("LXML:1:iTunes Library XML Location")) {
                // The reader stands on the end tag of the key. The first readNext() takes the
                // white space after it and the second reaches the start tag of the value, so this
                // counts on exactly one text node between the two elements.
                reader.readNext();
                if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("data")) {
                    const QString location = utf16FromBase64(reader.readElementText().trimmed());
                    m_libraryPath = location;
                    if (QFileInfo(location).isFile()) {
                        Logger::LogInformation(category, QStringLiteral("Found library from prefs location"));
                    } else {
                        Logger::LogInformation(category, QStringLiteral("Prefs loc invalid: %1").arg(location));
                        // Emptied again so that the loop goes on: the other key, or one of the
                        // fallbacks, can still supply a path.
                        m_libraryPath.clear();
                    }
                }
            } else if (key == QLatin1String("Database Location")) {
                // This value is only remembered. m_libraryPath stays empty, so a valid XML
                // location found later in the file still wins over it.
                reader.readNext();
                if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("string"))
                    databaseLocation = reader.readElementText();
            }
        }
    }
    prefs.close();
    if (!m_prefsFile.isEmpty() && !m_prefsFile.endsWith(QLatin1String(kPrefsPlace))) {
        // Anywhere else it is a converted copy made for this search.
        QFile::remove(m_prefsFile);
        m_prefsFile.clear();
    }

    QString path;
    if (m_libraryPath.isEmpty() && !databaseLocation.isEmpty()) {
        const QUrl url = QUrl::fromEncoded(databaseLocation.toUtf8(), QUrl::TolerantMode);
        // The slash is needed because tryLibraryPathInDirectory() appends the file name directly.
        // A database at "/m/iTunes/iTunes Library.itl" gives the folder "/m/iTunes/" and first
        // tries "/m/iTunes/iTunes Music Library.xml".
        const QString folder = QFileInfo(PlaylistFinderITunesXML::getLocalPath(url)).absolutePath() + QLatin1Char('/');
        if (tryLibraryPathInDirectory(folder, path)) {
            m_libraryPath = path;
            Logger::LogInformation(category, QStringLiteral("Found library XML relative to .itl file %1").arg(databaseLocation));
        }
    }
    // Last choice, after the location in the preferences and the database's folder; only when this
    // fails as well does the search end in Error.
    if (m_libraryPath.isEmpty()) {
        if (tryDefaultLibraryPath(path)) {
            m_libraryPath = path;
            Logger::LogInformation(category, QStringLiteral("Using default path %1").arg(path));
        } else {
            Logger::LogError(0, category, QStringLiteral("Default library not present: %1").arg(m_libraryPath));
            emit Error();
            return;
        }
    }
    Logger::LogInformation(category, QStringLiteral("Library XML Path: %1").arg(m_libraryPath));
    emit Done(m_libraryPath);
}
