#pragma once

#include "wharf_export.h"

#include <QNetworkProxy>
#include <QString>

// The user's proxy settings and their storage in section Proxy of prefs.ini. The password is
// kept in the desktop's secret store (ProxySecretStore), never in prefs.ini.
class WHARF_EXPORT OrvaneProxy
{
public:
    enum kProxyMethod { Direct = 0, AutoDetect = 1, Manual = 2, Automatic = 3 };

    OrvaneProxy() = default;
    OrvaneProxy(const OrvaneProxy &) = default;
    OrvaneProxy &operator=(const OrvaneProxy &other);
    bool operator==(const OrvaneProxy &other) const;
    bool operator!=(const OrvaneProxy &other) const;

    // The host connected to: "localhost" in any case becomes 127.0.0.1.
    QString Hostname() const { return m_hostname; }
    // The host as the user typed it.
    QString Hostdisplayname() const { return m_displayHostname; }
    int Port() const { return m_port; }
    QString Username() const { return m_username; }
    QString Password() const { return m_password; }
    kProxyMethod Method() const { return m_method; }
    QString MethodName() const;
    QString PAC() const { return m_pac; }

    void SetHostname(const QString &entry);
    void SetPort(int port) { m_port = port; }
    void SetUsername(const QString &username) { m_username = username; }
    void SetPassword(const QString &password) { m_password = password; }
    void SetMethod(kProxyMethod method) { m_method = method; }
    // Case-insensitive; an unknown name leaves the method unchanged.
    void SetMethodByName(const QString &name);
    void SetPAC(const QString &pac) { m_pac = pac; }

    void ReadSettings();
    // Every key is written; false when one of them could not be stored.
    bool StoreSettings() const;
    // Whether prefs.ini still holds a password in the clear (an older version's), which the
    // next StoreSettings moves to the secret store.
    static bool HoldsClearPassword();

    // An HTTP proxy for Manual with a host; otherwise the application-wide default.
    QNetworkProxy getNetworkProxy() const;
    // The same, logged under the caller's category.
    QNetworkProxy networkProxy(const char *category) const;

private:
    QString m_hostname;
    int m_port = 0;
    QString m_username;
    QString m_password;
    kProxyMethod m_method = Direct;
    QString m_pac;
    QString m_displayHostname;
};
