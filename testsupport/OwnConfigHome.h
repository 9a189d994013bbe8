#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdlib>

namespace TestSupport {

// A configuration folder of the test program's own ($XDG_CONFIG_HOME), made fresh under the
// temporary folder and removed at the end: what the code under test keeps there (its entry
// that starts the program at log-in among it) never reaches the user's own folder. Made first
// in main, before any thread reads the environment.
class OwnConfigHome
{
public:
    OwnConfigHome()
    {
        // A test program that another runs as its child (and may kill) shares its parent's
        // folder, which the parent removes: a folder of its own would outlive a child killed.
        const QByteArray inherited = qgetenv(kMarker);
        if (!inherited.isEmpty() && inherited == qgetenv("XDG_CONFIG_HOME"))
            return;
        QByteArray pattern = qgetenv("TMPDIR");
        if (pattern.isEmpty())
            pattern = "/tmp";
        pattern += "/test-config-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            m_path = QString::fromLocal8Bit(pattern);
            ::setenv("XDG_CONFIG_HOME", pattern.constData(), 1);
            ::setenv(kMarker, pattern.constData(), 1);
        } else {
            // Nowhere of its own: nowhere at all rather than the user's folder.
            ::setenv("XDG_CONFIG_HOME", "/nonexistent/test-config", 1);
        }
    }
    ~OwnConfigHome()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    OwnConfigHome(const OwnConfigHome &) = delete;
    OwnConfigHome &operator=(const OwnConfigHome &) = delete;

private:
    static constexpr const char *kMarker = "ORVANE_TEST_CONFIG_HOME";
    QString m_path;
};

} // namespace TestSupport
