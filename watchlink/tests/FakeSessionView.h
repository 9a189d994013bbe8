/*
 * Stands in for a watch's view in tests of code that sends requests through
 * IFilteredSessionManager. Requests other than deletions are dropped without a signal, and the
 * file listing is a public map that the test fills itself. Deletion ids collect in a list, which
 * the test reads to see what was asked and in which order.
 */
#pragma once

#include "IFilteredSessionManager.h"

#include <QStringList>

// A watch view that records the deletions asked of it and answers only when told to.
class FakeSessionView : public IFilteredSessionManager
{
    Q_OBJECT
public:
    FakeSessionView();
    ~FakeSessionView() override;

    QFitnessFileMap getFitnessFiles() const override { return files; }
    int getEphemerisTimeout() const override { return 61; }

    void onDeviceAdded(const DeviceDetails&) override {}
    void onDeviceRemoved(const DeviceDetails&) override {}
    void onReadFile(const QString&) override {}
    void onWriteFile(const QString&, const QByteArray&) override {}
    void onRestRequest(const QString&, const QByteArray&) override {}
    void onDeleteFile(const QString& aFileID) override
    {
        // The id is recorded before the error goes out, so a directly connected slot already finds
        // it in the list while this call is still running.
        deletes << aFileID;
        if (failDeletesAtOnce)
            emit sessionError(SessionError(24, SessionID(L"W"), QStringLiteral("DeleteFile"), aFileID));
    }
    void onSetTime(int) override {}
    void onReboot() override {}
    void onUpdateEphemeris(bool) override {}
    void onReadFiles() override {}
    void onFormat() override {}
    void onHardwareReset() override {}
    void onCheckEphemeris() override {}
    void onGetSettings(const SessionSettings&) override {}
    void onGetJobsProgress() override {}
    void onGetDeviceInfo() override {}

    void list(const QStringList& ids)
    {
        // Nothing is cleared first, so a second call extends the listing.
        for (const QString& id : ids)
            files.insert(id, FitnessFile(id, 100));
    }

    QFitnessFileMap files;
    QStringList deletes;
    // Answers like a manager whose watch has no session: at once, with code 24.
    bool failDeletesAtOnce = false;
};
