/*
 * Moves the proxy settings between memory, prefs.ini and the secret store, and turns them into a
 * QNetworkProxy. ReadSettings() loads them and StoreSettings() writes them back, handing the
 * password to ProxySecretStore and leaving its key in the file blank. networkProxy() names a proxy
 * of its own only for Manual with a host; AutoDetect, Automatic and the PAC text are stored but
 * lead to the default proxy.
 */
#include "OrvaneProxy.h"

#include "Logger.h"
#include "ProxySecretStore.h"
#include "SystemConfig.h"

#include <QPair>

namespace {

const QString section = QStringLiteral("Proxy");

struct MethodName
{
    OrvaneProxy::kProxyMethod method;
    const char *name;
};

// Used for writing and for reading, so a renamed entry would make stored settings fall back to
// Direct. A method without an entry would be stored as empty text.
const MethodName methodNames[] = {
    { OrvaneProxy::Direct, "Direct" },
    { OrvaneProxy::AutoDetect, "AutoDetect" },
    { OrvaneProxy::Manual, "Manual" },
    { OrvaneProxy::Automatic, "Automatic" },
};

QString read(const char *key)
{
    QString value;
    SystemConfig::getKeyValue(section, QString::fromLatin1(key), value);
    return value;
}

} // namespace

OrvaneProxy &OrvaneProxy::operator=(const OrvaneProxy &other) = default;

bool OrvaneProxy::operator==(const OrvaneProxy &other) const
{
    return m_method == other.m_method && m_hostname == other.m_hostname && m_port == other.m_port
        && m_username == other.m_username && m_password == other.m_password
        && m_displayHostname == other.m_displayHostname && m_pac == other.m_pac;
}

bool OrvaneProxy::operator!=(const OrvaneProxy &other) const
{
    return !(*this == other);
}

QString OrvaneProxy::MethodName() const
{
    for (const auto &entry : methodNames) {
        if (entry.method == m_method)
            return QString::fromLatin1(entry.name);
    }
    return QString();
}

void OrvaneProxy::SetHostname(const QString &entry)
{
    // StoreSettings() saves this form, so the user's own spelling survives a round trip.
    m_displayHostname = entry;
    m_hostname = entry.toLower() == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : entry;
}

void OrvaneProxy::SetMethodByName(const QString &name)
{
    for (const auto &entry : methodNames) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            m_method = entry.method;
            return;
        }
    }
}

void OrvaneProxy::ReadSettings()
{
    SetHostname(read("Hostname"));

    bool isNumber = false;
    const int port = read("Port").toInt(&isNumber, 10);
    // Empty or non-numeric text gives port 0.
    m_port = isNumber ? port : 0;

    m_username = read("Username");

    // prefs.ini keeps "Password" empty; a value there is a clear one from an older version,
    // used until the next StoreSettings moves it to the secret store. Without a user there is
    // no password to ask the desktop for.
    m_password = read("Password");
    if (m_password.isEmpty() && !m_username.isEmpty())
        m_password = ProxySecretStore::cachedPassword();

    // SetMethodByName() leaves the method alone on an unknown name, so without this a second read
    // on the same object could keep the earlier method.
    m_method = Direct;
    SetMethodByName(read("Method"));

    QString pac;
    // Unlike the other fields, this one keeps its previous value when getKeyValue() returns false.
    if (SystemConfig::getKeyValue(section, QStringLiteral("PAC"), pac))
        m_pac = pac;
}

bool OrvaneProxy::StoreSettings() const
{
    // Comes before the loop that blanks "Password" in the file, so a password is handed over
    // before its old entry is cleared.
    ProxySecretStore::storePassword(m_password);
    const QPair<const char *, QString> entries[] = {
        { "Hostname", m_displayHostname },
        { "Port", QString::number(m_port) },
        { "Username", m_username },
        { "Password", QString() },
        { "Method", MethodName() },
        { "PAC", m_pac },
    };
    bool stored = true;
    // setKeyValue() stands to the left of &&, so one failure does not stop the remaining keys from
    // being written.
    for (const auto &entry : entries)
        stored = SystemConfig::setKeyValue(section, QLatin1String(entry.first), entry.second) && stored;
    return stored;
}

bool OrvaneProxy::HoldsClearPassword()
{
    return !read("Password").isEmpty();
}

QNetworkProxy OrvaneProxy::getNetworkProxy() const
{
    return networkProxy("OrvaneProxy::getNetworkProxy");
}

QNetworkProxy OrvaneProxy::networkProxy(const char *category) const
{
    if (m_method == Manual && !m_hostname.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("Use proxy %1:%2").arg(m_hostname).arg(m_port));
        return QNetworkProxy(QNetworkProxy::HttpProxy, m_hostname, quint16(m_port), m_username, m_password);
    }
    // Leaves the choice to the application-wide proxy setting.
    Logger::LogInformation(category, QStringLiteral("Default proxy"));
    return QNetworkProxy(QNetworkProxy::DefaultProxy);
}
