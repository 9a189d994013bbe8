#pragma once

#include "LogCapture.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

// Every case gets its own user-data and home folder, so its own prefs.ini and Downloads.
class ErrandsTest : public ::testing::Test
{
protected:
    ErrandsTest()
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
    }
    ~ErrandsTest() override { SystemConfig::SetDesktopFolders(QString(), QString()); }

    void writePrefs(const QByteArray &text) const { dir.write("prefs.ini", text); }

    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
};
