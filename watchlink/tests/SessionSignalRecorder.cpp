/*
 * Turns the signals of a SessionManager into lines of text and runs the event loop so that queued
 * signals can arrive. The constructor connects the signals with mContext as receiver, so the lines
 * are added on the thread that created the recorder. A test starts some work, lets waitUntil run
 * until the expected state is reached, and then empties the list with one of the take methods to
 * compare the texts.
 */
#include "SessionSignalRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

QString muid(const SessionID& id)
{
    return QString::fromStdWString(id.getUniqueWString());
}

} // namespace

// The connections end when mContext is destroyed together with the recorder, so the manager may
// live longer. They hold the recorder's address, which stays valid because the QObject member
// rules out copying and moving.
SessionSignalRecorder::SessionSignalRecorder(SessionManager& m)
{
    // The lambdas below capture add by value, since this local is gone once the constructor
    // returns.
    auto add = [this](const QString& text) { events << text; };
    QObject::connect(&m, &SessionManager::sessionCreated, &mContext, [add](const SessionID& id) { add("created " + muid(id)); });
    QObject::connect(&m, &SessionManager::sessionConnected, &mContext, [add](const SessionID& id) { add("connected " + muid(id)); });
    // Only the file ids are written, joined by commas in the key order of the map; their sizes are
    // left out.
    QObject::connect(&m, &SessionManager::sessionFilesListed, &mContext, [add](const SessionID& id, const QFitnessFileMap& files) {
        add("listed " + muid(id) + " " + QStringList(files.keys()).join(','));
    });
    QObject::connect(&m, &SessionManager::sessionDisconnected, &mContext, [add](const SessionID& id) { add("disconnected " + muid(id)); });
    QObject::connect(&m, &SessionManager::sessionFileReady, &mContext, [add](const SessionID& id, const QString& file, const QByteArray& bytes) {
        add("ready " + muid(id) + " " + file + " " + QString::fromUtf8(bytes));
    });
    QObject::connect(&m, &SessionManager::sessionFilesRead, &mContext, [add](const SessionID& id) { add("filesRead " + muid(id)); });
    QObject::connect(&m, &SessionManager::sessionStartedJobs, &mContext, [add](const SessionID& id, size_t total) {
        add(QStringLiteral("started %1 %2").arg(muid(id)).arg(total));
    });
    QObject::connect(&m, &SessionManager::sessionFinishedJobs, &mContext, [add](const SessionID& id, size_t total) {
        add(QStringLiteral("finished %1 %2").arg(muid(id)).arg(total));
    });
    QObject::connect(&m, &SessionManager::sessionJobsProgress, &mContext, [add](const SessionID& id, size_t done, size_t total) {
        add(QStringLiteral("progress %1 %2 %3").arg(muid(id)).arg(done).arg(total));
    });
    QObject::connect(&m, &SessionManager::sessionWroteFile, &mContext, [add](const SessionID& id, const QString& file) {
        add("wrote " + muid(id) + " " + file);
    });
    QObject::connect(&m, &SessionManager::sessionRestResponse, &mContext, [add](const SessionID& id, const QString& url, const QByteArray& bytes) {
        add("rest " + muid(id) + " " + url + " " + QString::fromUtf8(bytes));
    });
    QObject::connect(&m, &SessionManager::sessionDeletedFile, &mContext, [add](const SessionID& id, const QString& file) {
        add("deleted " + muid(id) + " " + file);
    });
    QObject::connect(&m, &SessionManager::sessionFormatted, &mContext, [add](const SessionID& id) { add("formatted " + muid(id)); });
    QObject::connect(&m, &SessionManager::sessionHardwareReset, &mContext, [add](const SessionID& id) { add("reset " + muid(id)); });
    QObject::connect(&m, &SessionManager::sessionEphemerisUpdated, &mContext, [add](const SessionID& id) { add("ephemeris " + muid(id)); });
    // Only the arrival is recorded, not the values, and the same goes for the device info below.
    QObject::connect(&m, &SessionManager::sessionGotSettings, &mContext, [add](const SessionID& id, const SessionSettings&) {
        add("settings " + muid(id));
    });
    QObject::connect(&m, &SessionManager::sessionDeviceInfo, &mContext, [add](const SessionID& id, const FitnessDeviceInfo&) {
        add("deviceInfo " + muid(id));
    });
    QObject::connect(&m, &SessionManager::sessionError, &mContext, [add](const SessionError& e) {
        // The bar separates info from file, because info can contain spaces. The three texts go in
        // with one arg call, so a percent sign in one of them is not taken for a placeholder.
        add(QStringLiteral("error %1 %2 %3|%4").arg(e.mType).arg(muid(e.mSessionId), e.mInfo, e.mFile));
    });
}

// The swap leaves events empty, so a call returns just the lines added since the previous one.
QStringList SessionSignalRecorder::take()
{
    QStringList out;
    out.swap(events);
    return out;
}

// Lines that do not match are dropped too, because take() empties the whole list first. A test
// that needs several kinds of events should take them once and filter itself.
QStringList SessionSignalRecorder::take(const QString& prefix)
{
    QStringList out;
    for (const QString& event : take()) {
        if (event.startsWith(prefix))
            out << event;
    }
    return out;
}

// Call this on the thread that receives the signals, since they are delivered inside
// processEvents. The condition is tested before the clock, so one that already holds gives true
// even with a timeout of 0.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // The 10 ms limit how long pending events are handled; the call does not wait for new
        // ones. The short sleep after it keeps the loop from using a full core while session
        // threads work.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
