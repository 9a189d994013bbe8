#pragma once

#include "SystemConfig.h"
#include "TempDir.h"

#include <gtest/gtest.h>

// Gives the process-wide configuration object a fresh user-data folder, so prefs.ini is
// the test's own, and restores the defaults afterwards.
class PrefsFixture : public ::testing::Test
{
protected:
    PrefsFixture()
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
    }
    ~PrefsFixture() override { SystemConfig::SetDesktopFolders(QString(), QString()); }

    void writePrefs(const QByteArray &text) const { dir.write("prefs.ini", text); }
    QByteArray prefs() const { return dir.read("prefs.ini"); }

    TestSupport::TempDir dir;
};
