#pragma once

#include "LogCapture.h"
#include "PendingUploadsStore.h"
#include "TempDir.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// A store root in a fresh folder, the test clock at kNow and the log read back.
class StoreTest : public ::testing::Test
{
public:
    static constexpr long kNow = 1456817112;

protected:
    StoreTest();
    ~StoreTest() override;

    // Both description files, as the retry uploader writes them.
    void describeWatch(const QString &muid) const;
    // Writes <root>/<relative> with the bytes, making its folders.
    QString put(const QString &relative, const QByteArray &bytes) const;
    QByteArray contents(const QString &relative) const;
    bool exists(const QString &relative) const;
    // Every entry of <root>/<muid>, hidden ones too, sorted by name.
    QStringList namesIn(const QString &muid) const;
    // Every path below the test folder (the root's parent), sorted.
    QStringList everything() const;
    static PendingUploadsStore::File file(const QString &muid, const QString &fileId, const QByteArray &bytes,
        long timeSecs = kNow, int attempts = 0);

    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    const QString root;
};
