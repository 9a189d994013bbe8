/*
 * Reads the preferences file from the watch into WatchData and writes it back, reporting the
 * outcome through signals. ReadFromWatch and WriteToWatch only start a transfer through the shared
 * session; the answers come back through the session's signals, which the slots narrow down to the
 * preferences file by its id. A file that arrives is parsed and seeded into WatchData, and a write
 * sends what WatchData holds at that moment, so changes must be made there before WriteToWatch is
 * called.
 */
#include "PreferencesHandler.h"

#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "Preferences.h"
#include "WatchData.h"

namespace {

bool isPreferencesFile(const QString &fileId)
{
    return fileId == FitnessFileInfo::getPreferencesName();
}

} // namespace

// With a null session nothing is connected; ReadFromWatch and WriteToWatch then answer with Error.
PreferencesHandler::PreferencesHandler(
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData)
    : QObject(nullptr)
    , m_session(session)
    , m_watchData(watchData)
{
    IFilteredSessionManager *view = m_session.data();
    if (!view)
        return;
    connect(view, &IFilteredSessionManager::sessionFileReady, this, &PreferencesHandler::onSessionFileReady);
    connect(view, &IFilteredSessionManager::sessionError, this, &PreferencesHandler::onSessionError);
    connect(view, &IFilteredSessionManager::sessionWroteFile, this, &PreferencesHandler::onSessionWroteFile);
    // Relayed signal to signal with no file filter, so a lost session is reported even when no
    // preferences transfer is running.
    connect(view, &IFilteredSessionManager::sessionDisconnected, this, &PreferencesHandler::SessionDisconnected);
}

PreferencesHandler::~PreferencesHandler()
{
    if (m_session)
        m_session->disconnect(this);
}

void PreferencesHandler::ReadFromWatch()
{
    const char category[] = "PreferencesHandler::ReadFromWatch";
    if (!m_session) {
        Logger::LogError(0, category, QStringLiteral("Shared pointer is NULL."));
        emit Error();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Reading preferences"));
    m_session->onReadFile(FitnessFileInfo::getPreferencesName());
}

void PreferencesHandler::WriteToWatch()
{
    const char category[] = "PreferencesHandler::WriteToWatch";
    // Held for the call: the session may answer inside the write and a reader reseed.
    const QSharedPointer<Preferences> preferences
        = m_watchData ? m_watchData->getPreferences().toStrongRef() : QSharedPointer<Preferences>();
    // Checked before the session, so a handler lacking both logs the missing preferences and emits
    // Error once.
    if (!preferences) {
        Logger::LogInformation(category, QStringLiteral("No preferences"));
        emit Error();
        return;
    }
    if (!m_session) {
        Logger::LogError(0, category, QStringLiteral("Shared pointer is NULL."));
        emit Error();
        return;
    }
    QByteArray bytes;
    // An empty file would leave the watch without a name, configuration URL or account.
    if (!serialise(*preferences, bytes) || bytes.isEmpty()) {
        Logger::LogError(0, category, QStringLiteral("Failed to serialise preferences"));
        emit Error();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Writing new preferences (%1 bytes)").arg(bytes.size()));
    m_session->onWriteFile(FitnessFileInfo::getPreferencesName(), bytes);
}

QString PreferencesHandler::GetDefaultDeviceName(bool band)
{
    return band ? QStringLiteral("Fitness Tracker") : QStringLiteral("Marlek GPS Watch");
}

// A bare prefix counts too: "BLO-MUZY-DUFE" and "BLO-MUZY-DUFE3" both give true, while
// "BLOVANTE-MUZY3" gives false because that name must match whole. An empty name matches nothing.
bool PreferencesHandler::IsSpecialWatchName(const QString &name)
{
    static const char *const wholeNames[] = { kSPECIAL_DEREGISTER, kSPECIAL_CUSTOM_CONFIG, kSPECIAL_ENV_TEST,
        kSPECIAL_ENV_PREPROD, kSPECIAL_ENV_PROD, kSPECIAL_ENV_EVAL };
    static const char *const prefixes[]
        = { kSPECIAL_ENV_TEST_BETA, kSPECIAL_ENV_PREPROD_BETA, kSPECIAL_ENV_PROD_BETA, kSPECIAL_ENV_BETA };
    for (const char *whole : wholeNames) {
        if (name == QLatin1String(whole))
            return true;
    }
    for (const char *prefix : prefixes) {
        if (name.startsWith(QLatin1String(prefix), Qt::CaseSensitive))
            return true;
    }
    return false;
}

void PreferencesHandler::onSessionFileReady(QString aFileID, QByteArray aBytes)
{
    const char category[] = "PreferencesHandler::onSessionFileReady";
    if (!isPreferencesFile(aFileID) || !m_watchData)
        return;
    // Parsed into a local object first, so bytes that fail to parse leave the preferences in
    // WatchData untouched and only raise InvalidPrefs.
    Preferences preferences(m_watchData->getMUID());
    if (!preferences.Deserialize(aBytes)) {
        Logger::LogInformation(category, QStringLiteral("Failed to deserialize preferences (%1 bytes)").arg(aBytes.size()));
        emit InvalidPrefs();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Update preferences (%1 bytes)").arg(aBytes.size()));
    // Seeded before Read() goes out, so a listener finds the new values in WatchData.
    m_watchData->seedPreferences(preferences);
    emit Read();
}

void PreferencesHandler::onSessionWroteFile(QString aFileID)
{
    if (!isPreferencesFile(aFileID))
        return;
    Logger::LogInformation("PreferencesHandler::onSessionWroteFile", QStringLiteral("Updated Preferences => done"));
    emit Written();
}

void PreferencesHandler::onSessionError(SessionError aError)
{
    const char category[] = "PreferencesHandler::onSessionError";
    if (!isPreferencesFile(aError.mFile))
        return;
    const QString text = aError.toString();
    // Reached only for errors that name the preferences file. Types 4 and 5 both end in Error()
    // and differ only in the log; type 3 shares SessionDisconnected() with the session's own
    // signal; other types are logged and raise nothing.
    switch (aError.mType) {
    case 4:
        Logger::LogError(0, category, QStringLiteral("Error reading Preferences: %1").arg(text));
        emit Error();
        break;
    case 5:
        Logger::LogError(0, category, QStringLiteral("Error writing Preferences: %1").arg(text));
        emit Error();
        break;
    case 3:
        Logger::LogError(0, category, QStringLiteral("Session disconnected: %1").arg(text));
        emit SessionDisconnected();
        break;
    default:
        Logger::LogInformation(category, QStringLiteral("Ignore error: %1").arg(text));
        break;
    }
}

// Virtual, so a subclass can supply other bytes; WriteToWatch rejects both a false result and an
// empty array.
bool PreferencesHandler::serialise(const Preferences &preferences, QByteArray &bytes) const
{
    return preferences.Serialize(bytes);
}
