#include "AutoStart.h"

#include "DesktopEntry.h"
#include "LogCapture.h"
#include "ReadOnlyFolder.h"
#include "StateHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The entry in the configuration folder of this test program's own, none at the start or end.
class AutoStartTest : public ::testing::Test
{
protected:
    AutoStartTest() { QFile::remove(entry); }
    ~AutoStartTest() override { QFile::remove(entry); }

    static QStringList startedBy(const QString &path)
    {
        return DesktopEntry::argumentsOf(DesktopEntry::mainGroup(bytesOf(path)).value("Exec")).value_or(QStringList());
    }

    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString entry = AutoStart::entryPath();
    const QString program = QCoreApplication::applicationFilePath();
    TestSupport::LogCapture log;
};

} // namespace

// The test program runs with a configuration folder of its own: nothing here reaches the user's.
TEST_F(AutoStartTest, theEntryLiesInTheConfigurationFolderOfTheProgramsOwn)
{
    ASSERT_FALSE(config.isEmpty());
    EXPECT_NE(QDir(config).canonicalPath(), QDir(QDir::homePath() + "/.config").canonicalPath());
    EXPECT_EQ(entry, config + "/autostart/com.marlek.KivaloConnect.desktop");
}

// Turned on, the entry is written whole and starts the program that runs with no window; read
// back as a desktop reads it: hidden or turned off by the desktop it is not in force. Turned
// off, it goes; off again, nothing happens.
TEST_F(AutoStartTest, theEntryStartsTheProgramThatRunsAndGoesWhenTurnedOff)
{
    EXPECT_FALSE(AutoStart::isLaunchAtStartup());
    ASSERT_TRUE(AutoStart::setLaunchAtStartup(true));
    EXPECT_TRUE(AutoStart::isLaunchAtStartup());
    EXPECT_EQ(bytesOf(entry), AutoStart::entryFor(program));
    EXPECT_EQ(startedBy(entry), QStringList({ program, "--hideSplashScreen" }));
    const QMap<QString, QString> keys = DesktopEntry::mainGroup(bytesOf(entry));
    EXPECT_EQ(keys.value("Type"), "Application");
    EXPECT_EQ(keys.value("Name"), "Marlek Strandel");
    EXPECT_EQ(QDir(QFileInfo(entry).path()).entryList(QDir::Files | QDir::Hidden), QStringList({ QFileInfo(entry).fileName() }))
        << "a temporary left beside it";
    EXPECT_EQ(log.linesOf("AutoStart::setLaunchAtStartup"), QStringList({ "Information|Launch at startup: on (" + entry + ")" }));

    for (const char *hidden : { "Hidden=true", "X-GNOME-Autostart-enabled=false" }) {
        SCOPED_TRACE(hidden);
        ASSERT_TRUE(write(entry, AutoStart::entryFor(program) + hidden + "\n"));
        EXPECT_FALSE(AutoStart::isLaunchAtStartup());
        // Turned on again: the entry is ours whole.
        ASSERT_TRUE(AutoStart::setLaunchAtStartup(true));
        EXPECT_TRUE(AutoStart::isLaunchAtStartup());
    }
    ASSERT_TRUE(write(entry, "no entry at all\n"));
    EXPECT_FALSE(AutoStart::isLaunchAtStartup());

    ASSERT_TRUE(AutoStart::setLaunchAtStartup(false));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(AutoStart::isLaunchAtStartup());
    EXPECT_TRUE(AutoStart::setLaunchAtStartup(false));
}

// At a start, an entry in force that starts another program (this one moved, or another
// version) is pointed at the program that runs; one that starts this program, with arguments
// of the user's, and one the desktop hides are left as they are.
TEST_F(AutoStartTest, aStartPointsAnEntryInForceAtTheProgramThatRuns)
{
    const QByteArray other = "[Desktop Entry]\nType=Application\nName=Marlek Strandel\n"
                             "Exec=\"/opt/Old Place/acceptor\" --hideSplashScreen\n";
    ASSERT_TRUE(write(entry, other));
    AutoStart::updateAutoStartup();
    EXPECT_EQ(startedBy(entry), QStringList({ program, "--hideSplashScreen" }));
    EXPECT_EQ(log.linesOf("AutoStart::updateAutoStartup"),
        QStringList({ "Information|The entry started /opt/Old Place/acceptor; now " + program }));

    const QList<QByteArray> leftAlone = {
        "[Desktop Entry]\nType=Application\nExec=" + DesktopEntry::escaped(DesktopEntry::execOf({ program, "--mine" })).toUtf8()
            + "\n",
        other + "Hidden=true\n",
    };
    for (const QByteArray &text : leftAlone) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(write(entry, text));
        AutoStart::updateAutoStartup();
        EXPECT_EQ(bytesOf(entry), text);
    }
    QFile::remove(entry);
    AutoStart::updateAutoStartup();
    EXPECT_FALSE(QFileInfo::exists(entry));
}

// A folder that refuses the change: it is not in force, and why is told as the settings page
// tells a change not saved, the log naming the file and the cause.
TEST_F(AutoStartTest, aChangeTheFolderRefusesIsNotInForceAndSaysWhy)
{
    const QString folder = QFileInfo(entry).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        TestSupport::ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.holds());
        StateHelpers::NotWritten why;
        EXPECT_FALSE(AutoStart::setLaunchAtStartup(true, &why));
        EXPECT_EQ(why.cause, StateHelpers::NotWritten::Refused);
        EXPECT_EQ(why.place, folder);
        EXPECT_FALSE(AutoStart::isLaunchAtStartup());
        EXPECT_EQ(log.linesOf("AutoStart::setLaunchAtStartup"),
            QStringList({ "Error|Not stored: launch at startup on (" + entry + " could not be written: Permission denied)" }));
    }
    ASSERT_TRUE(AutoStart::setLaunchAtStartup(true));
    {
        TestSupport::ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.holds());
        StateHelpers::NotWritten why;
        EXPECT_FALSE(AutoStart::setLaunchAtStartup(false, &why));
        EXPECT_EQ(why.cause, StateHelpers::NotWritten::Refused);
        EXPECT_TRUE(AutoStart::isLaunchAtStartup());
    }
}
