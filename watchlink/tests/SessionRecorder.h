/*
 * Turns session callbacks into lines of text so that a test can check what a session reported, in
 * which order and on which thread it ended. The callbacks format their arguments and pass the line
 * to record, which stores it together with the reporting session, wakes a waiting test and may
 * then run a hook on the reporting thread. One mutex guards the shared state, and the getters
 * return copies, so a test can look while reports still arrive. A test that wants to hold the
 * session inside a report has to set the hook before that report comes.
 */
#pragma once

#include "FitnessDeviceInfo.h"
#include "ISession.h"
#include "ISessionListener.h"
#include "SessionSettings.h"
#include "TestWait.h"
#include "WatchFile.h"

#include <QPointer>
#include <QString>
#include <QThread>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// A session listener that writes every report as one line of text, from any thread, and lets
// a test wait for a line or hold the reporting thread inside one report.
class SessionRecorder : public ISessionListener
{
public:
    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }

    // Waits (bounded) until `count` reports have come.
    bool waitForCount(int count, int timeoutMs = TestSupport::waitBound()) const
    {
        // wait_for gives up the mutex while it sleeps, so record can add lines meanwhile. The
        // condition is tested first, so enough earlier reports make this return at once.
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mEvents.size() >= count; });
    }

    // Searches from the first line on, so a line recorded before the call counts too, and a second
    // wait for the same prefix returns at once. The result is false when the time runs out.
    bool waitFor(const QString &prefix, int timeoutMs = TestSupport::waitBound()) const
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const QString &event : mEvents) {
                if (event.startsWith(prefix))
                    return true;
            }
            return false;
        });
    }

    // Runs on the reporting thread after a report that starts with `prefix` was recorded.
    void onReport(const QString &prefix, std::function<void()> hook)
    {
        // Prefix and hook change under one lock, so record cannot pair an old prefix with a new
        // hook. A second call replaces a hook that has not run, and lines already recorded do not
        // trigger it.
        std::lock_guard<std::mutex> lock(mMutex);
        mHookPrefix = prefix;
        mHook = std::move(hook);
    }

    // Entry i belongs to line i of events(). The pointers are not owned and nothing here
    // dereferences them.
    std::vector<ISession *> reporters() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReporters;
    }

    void SessionConnected(ISession *s) override { record(s, "Connected"); }
    void SessionDisconnected(ISession *s) override { record(s, "Disconnected"); }
    void SessionDeviceInfo(ISession *s, const FitnessDeviceInfo &info) override
    {
        record(s, "DeviceInfo " + QString::fromStdString(info.getSwVersion()));
    }
    void SessionFilesListed(ISession *s, const std::vector<WatchFile> &files) override
    {
        QStringList ids;
        for (const WatchFile &file : files)
            ids << QString::number(file.mNumber, 16);
        // Sorting makes the line independent of the order in which the watch lists its files. It
        // sorts as text, so "10" comes before "9".
        ids.sort();
        record(s, "FilesListed " + ids.join(','));
    }
    void SessionFileRead(ISession *s, const std::string &fileId, const WatchFile &file) override
    {
        record(s, "FileRead " + QString::fromStdString(fileId) + ' ' + QString::fromLatin1(file.mData));
    }
    void SessionFileWritten(ISession *s, const std::string &fileId) override
    {
        record(s, "FileWritten " + QString::fromStdString(fileId));
    }
    void SessionRestResponse(ISession *s, const std::string &url, const QByteArray &body) override
    {
        // Hex keeps a binary body printable: the bytes 0x0a 0xff become "0aff".
        record(s, "RestResponse " + QString::fromStdString(url) + ' ' + QString::fromLatin1(body.toHex()));
    }
    void SessionReadProgress(ISession *s, const std::string &fileId, unsigned long done, unsigned long total) override
    {
        record(s, QStringLiteral("ReadProgress %1 %2/%3").arg(QString::fromStdString(fileId)).arg(done).arg(total));
    }
    void SessionWriteProgress(ISession *s, const std::string &fileId, unsigned long done, unsigned long total) override
    {
        record(s, QStringLiteral("WriteProgress %1 %2/%3").arg(QString::fromStdString(fileId)).arg(done).arg(total));
    }
    void SessionFileDeleted(ISession *s, const std::string &fileId) override
    {
        record(s, "FileDeleted " + QString::fromStdString(fileId));
    }
    void SessionEphemerisUpdate(ISession *s, EphemerisState state) override
    {
        record(s, "Ephemeris " + QString::number(state));
    }
    void SessionGotSettings(ISession *s, const SessionSettings &settings) override
    {
        record(s, QStringLiteral("Settings %1 %2").arg(settings.hasBatteryInfo()).arg(settings.getBatteryPercent()));
    }
    void SessionFormatted(ISession *s) override { record(s, "Formatted"); }
    void SessionHardwareReset(ISession *s, const std::string &text) override
    {
        record(s, "HardwareReset " + QString::fromStdString(text));
    }
    void SessionErrorOccurred(ISession *s, int code, const std::wstring &info, const std::string &file) override
    {
        // Both texts go in with one arg call, so a "%3" inside info is not mistaken for the
        // placeholder of the file.
        record(s, QStringLiteral("Error %1|%2|%3")
                      .arg(code)
                      .arg(QString::fromStdWString(info), QString::fromStdString(file)));
    }
    void SessionDeleted(ISession *s) override
    {
        {
            // The thread is stored before "Deleted" is recorded, so a test woken by that line
            // finds it in endingThreads(). The lock ends with the inner block because record takes
            // the same mutex, which is not recursive.
            std::lock_guard<std::mutex> lock(mMutex);
            mEndingThreads.push_back(QThread::currentThread());
        }
        record(s, "Deleted");
    }

    // The threads that reported SessionDeleted; each deletes itself soon after.
    std::vector<QPointer<QThread>> endingThreads() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEndingThreads;
    }

private:
    void record(ISession *session, const QString &event)
    {
        // The hook is taken out under the lock but called after its release, so it can block or
        // call this recorder without a deadlock.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEvents << event;
            mReporters.push_back(session);
            // The exchange empties mHook, so a hook runs once even if more lines match its prefix.
            if (mHook && event.startsWith(mHookPrefix))
                hook = std::exchange(mHook, {});
        }
        // Waiters are woken before the hook runs; otherwise a hook that blocks would also keep the
        // test from seeing the line.
        mChanged.notify_all();
        if (hook)
            hook();
    }

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    QStringList mEvents;
    std::vector<ISession *> mReporters;
    // A QPointer turns null once its QThread is destroyed, so a test can see that the thread
    // object is gone.
    std::vector<QPointer<QThread>> mEndingThreads;
    QString mHookPrefix;
    std::function<void()> mHook;
};
