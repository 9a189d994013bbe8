#pragma once

#include "FakeSessionView.h"
#include "FitnessDeviceInfo.h"
#include "LogCapture.h"
#include "PostedEvents.h"
#include "Preferences.h"
#include "ServiceBusy.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestPrinters.h"
#include "WatchData.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QStringList>
#include <gtest/gtest.h>

// A watch state's surroundings: its own user-data folder (so its own prefs.ini), the log, a
// scriptable view of watch "SYSTEST-1" and that watch's data.
class WorkflowTest : public ::testing::Test
{
protected:
    static constexpr const char *kMuid = "SYSTEST-1";

    WorkflowTest()
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
    }
    ~WorkflowTest() override
    {
        // What the test's objects left as deferred deletes ends here, not inside the next test
        // (whose log it would otherwise write to).
        TestSupport::deliverPostedEvents();
        SystemConfig::SetDesktopFolders(QString(), QString());
        // A local server's port may come again in a later test: no busy time outlives its test.
        ServiceBusy::forgetAll();
    }

    void writePrefs(const QByteArray &text) const { dir.write("prefs.ini", text); }

    // Preferences of the watch with this name and configuration URL.
    static Preferences preferences(const QString &name, const QString &configUrl = QString())
    {
        Preferences prefs(QString::fromLatin1(kMuid));
        prefs.SetWatchName(name);
        prefs.setConfigUrl(configUrl);
        return prefs;
    }
    static QByteArray document(const Preferences &prefs)
    {
        QByteArray bytes;
        prefs.Serialize(bytes);
        return bytes;
    }
    // What the bytes hold, read as the watch's preferences.
    static Preferences parsed(const QByteArray &bytes)
    {
        Preferences prefs(QString::fromLatin1(kMuid));
        EXPECT_TRUE(prefs.Deserialize(bytes)) << bytes.toStdString();
        return prefs;
    }

    // A watch of the given product value ("0x" + its bytes least significant first).
    static FitnessDeviceInfo device(unsigned int productValue = 2012)
    {
        FitnessDeviceInfo info(L"SYSTEST-1");
        info.setHwRevision("0x1");
        info.setSwVersion("1.2.3");
        const QString hex = QStringLiteral("%1").arg(productValue, 8, 16, QLatin1Char('0'));
        QString swapped;
        for (int i = 6; i >= 0; i -= 2)
            swapped += hex.mid(i, 2);
        info.setProductId("0x" + swapped.toStdString());
        return info;
    }

    QSharedPointer<Preferences> storedPreferences() const { return watchData->getPreferences().toStrongRef(); }

    std::string logged(const char *category) const { return log.linesOf(category).join('\n').toStdString(); }
    static std::string lines(const QStringList &list) { return list.join('\n').toStdString(); }

    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    QSharedPointer<FakeSessionView> view { new FakeSessionView };
    QSharedPointer<WatchData> watchData { new WatchData(QString::fromLatin1(kMuid)) };
};
