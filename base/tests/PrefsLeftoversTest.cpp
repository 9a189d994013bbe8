/*
 * Checks what becomes of the temporary files that a killed writer of prefs.ini leaves in its
 * folder. The test process writes through SystemConfig in the fixture's own folder, and a child
 * process started in one of its modes plays the other writer. The words the child prints keep the
 * two in step, so a kill or a check comes after the child has reached a known point. The outcome
 * is read from the folder listing and the stored values.
 */
#include "BuildPaths.h"
#include "PrefsFixture.h"
#include "ProgramReport.h"
#include "SystemConfig.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// A writer of prefs.ini in a child process, killed by the test.
class PrefsWriter
{
public:
    PrefsWriter(const QString &folder, const char *mode)
    {
        m_report.start(m_process, QStringLiteral(TEST_BIN_DIR "/BedrockPrefsWriter"), { folder, QString::fromLatin1(mode) });
    }
    // Three of the child's modes never end by themselves, so a test that returns early on a failed
    // assertion relies on this to end its child.
    ~PrefsWriter() { kill(); }

    // Waits, bounded, for the child to say `word`; else says where it stood.
    ::testing::AssertionResult said(const char *word)
    {
        // Output may arrive in pieces, so it is gathered and searched as a whole. Nothing is taken
        // out again: on a looping child, "wrote" means at least one write so far. The bound holds
        // for each wait, not for the sum of them.
        while (!m_output.contains(word)) {
            if (!m_process.waitForReadyRead(TestSupport::waitBound()))
                return ::testing::AssertionFailure()
                    << m_report.unmet(QStringLiteral("\"%1\" (it said \"%2\")").arg(QLatin1String(word), QString::fromUtf8(m_output)))
                           .toStdString();
            m_output += m_process.readAllStandardOutput();
        }
        return ::testing::AssertionSuccess();
    }

    // Waits, bounded, for a child that ends by itself.
    ::testing::AssertionResult finish()
    {
        if (m_report.waitForEnd(TestSupport::waitBound()))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << m_report.unmet(QStringLiteral("its end")).toStdString();
    }

    // Waits for the end after the signal, so that the child no longer changes the folder when the
    // caller lists it.
    void kill()
    {
        if (m_report.signal(SIGKILL))
            m_report.waitForEnd(TestSupport::waitBound());
    }

private:
    QProcess m_process;
    TestSupport::ProgramReport m_report;
    QByteArray m_output;
};

class PrefsLeftovers : public PrefsFixture
{
protected:
    // The pattern asks for a dot after prefs.ini, so prefs.ini itself is not counted.
    QStringList temporaries() const
    {
        return QDir(dir.path()).entryList({ QStringLiteral("prefs.ini.*") }, QDir::Files | QDir::Hidden);
    }
};

TEST_F(PrefsLeftovers, firstWriteOfAProcessRemovesTheTemporaryOfAWriterKilledMidWrite)
{
    writePrefs("[App]\r\nValue=old\r\n");
    // A stalled child holds no lock, so after the kill its half-written file belongs to no live
    // writer.
    PrefsWriter writer(dir.path(), "stall");
    ASSERT_TRUE(writer.said("stalled"));
    writer.kill();
    ASSERT_EQ(temporaries().size(), 1);

    // Other is not stored yet; setting a value equal to the stored one would write nothing and so
    // remove nothing.
    SystemConfig::setKeyValue("App", "Other", "x");
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
    QString value;
    EXPECT_TRUE(SystemConfig::getKeyValue("App", "Value", value));
    EXPECT_EQ(value, "old");
}

TEST_F(PrefsLeftovers, laterWritesOfTheProcessLeaveTheFolderUnlistedAndTheNextProcessCleans)
{
    // Uses up this process's first write, so the temporary placed next must survive the three
    // writes that follow.
    SystemConfig::setKeyValue("App", "First", "1");
    dir.write("prefs.ini.Ab12Cd", "dead writer's");
    for (int i = 0; i < 3; ++i)
        SystemConfig::setKeyValue("App", "Later", QString::number(i));
    EXPECT_EQ(temporaries(), QStringList({ "prefs.ini.Ab12Cd" }));

    // The child's own first write has to clean up. It sets another key, so Later keeps 2, the last
    // value of the loop.
    PrefsWriter next(dir.path(), "once");
    ASSERT_TRUE(next.said("wrote"));
    ASSERT_TRUE(next.finish());
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
    QString value;
    EXPECT_TRUE(SystemConfig::getKeyValue("App", "Later", value));
    EXPECT_EQ(value, "2");
}

TEST_F(PrefsLeftovers, writerKilledAtAnyPointLeavesTheOldValueOrTheNew)
{
    writePrefs("[App]\r\nValue=old\r\n");
    // The same two texts the child alternates between; a cut or mixed value would equal neither.
    const QString a(200000, QLatin1Char('a'));
    const QString b(200000, QLatin1Char('b'));
    QStringList left;
    for (int round = 0; round < 12; ++round) {
        PrefsWriter writer(dir.path(), "loop");
        ASSERT_TRUE(writer.said("wrote"));
        // Its first write removed what the writer before it left.
        for (const QString &name : qAsConst(left))
            EXPECT_FALSE(QFile::exists(dir.filePath(name))) << round << " " << name.toStdString();
        // Killed wherever it is in its next write.
        writer.kill();
        // A kill inside a write can leave one temporary, a kill between two writes none.
        left = temporaries();
        EXPECT_LE(left.size(), 1) << round;
        SystemConfig::setKeyValue("App", "Round", QString::number(round));
        QString value;
        ASSERT_TRUE(SystemConfig::getKeyValue("App", "Value", value));
        // The child has finished at least one write by now, so "old" is no longer accepted.
        EXPECT_TRUE(value == a || value == b) << round;
    }
    // No further round follows to remove the last leftover, so one more child does it.
    PrefsWriter last(dir.path(), "once");
    ASSERT_TRUE(last.said("wrote"));
    ASSERT_TRUE(last.finish());
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
}

TEST_F(PrefsLeftovers, temporaryOfAWriterStillWritingIsLeftAlone)
{
    // This child keeps an exclusive lock on the folder while it lives, which sets its temporary
    // apart from a dead writer's. The write below must still succeed.
    PrefsWriter writer(dir.path(), "hold");
    ASSERT_TRUE(writer.said("holding"));
    SystemConfig::setKeyValue("App", "Mine", "1");
    EXPECT_EQ(temporaries(), QStringList({ "prefs.ini.Tmp0x1" }));
    QString value;
    EXPECT_TRUE(SystemConfig::getKeyValue("App", "Mine", value));
    EXPECT_EQ(value, "1");
}

TEST_F(PrefsLeftovers, filesWithOtherNamesBesideItStay)
{
    // Near misses of a temporary's name: "backup" has six characters like "Ab12Cd", "Tmp0x1x" has
    // one too many, and the last name lacks the dot.
    for (const char *name : { "prefs.ini.backup", "prefs.ini.old", "prefs.ini.Tmp0x1x", "prefs.iniAbc123" })
        dir.write(name, "keep");
    dir.write("prefs.ini.Ab12Cd", "dead writer's");
    SystemConfig::setKeyValue("App", "Key", "v");
    EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("prefs.ini*") }, QDir::Files, QDir::Name),
        QStringList({ "prefs.ini", "prefs.ini.Tmp0x1x", "prefs.ini.backup", "prefs.ini.old", "prefs.iniAbc123" }));
}

} // namespace
