/*
 * Stands in for a watch session: requests land in a log, and an answer may follow, as the
 * answering mode and the matching script decide. The request overrides here go through request(),
 * which logs, picks a script, then stays silent or runs answer() at once or on a later event-loop
 * turn; only the ephemeris update just logs. answer() works on the same file table and contents
 * that tests fill, so a written file can be read back. Mode and script are looked up when the
 * request arrives, so they must be set beforehand.
 */
#include "FakeSessionView.h"

#include "SessionID.h"

#include <QMetaObject>

namespace {

// Indexed by the value of Request, so the order must match the enum; kFailureCodes and
// kFailureTexts in answer() rely on the same order. A new kind needs an entry in all three.
const char* const kRequestNames[] = { "list", "read", "write", "delete", "rest", "format", "deviceinfo", "settings",
    "settime", "reboot", "hwreset" };

QString nameOf(FakeSessionView::Request kind)
{
    return QString::fromLatin1(kRequestNames[int(kind)]);
}

} // namespace

FakeSessionView::FakeSessionView(QObject* parent)
    : IFilteredSessionManager(parent)
{
}

FakeSessionView::~FakeSessionView() = default;

void FakeSessionView::onReadFile(const QString& aFileID)
{
    request(Request::Read, aFileID);
}

void FakeSessionView::onWriteFile(const QString& aFileID, const QByteArray& aBytes)
{
    // Stored before request(), because in AtOnce mode slots run inside that call and may look at
    // lastWrite.
    lastWrite = aBytes;
    request(Request::Write, aFileID, aBytes);
}

void FakeSessionView::onRestRequest(const QString& aUrl, const QByteArray& aRequestBytes)
{
    lastRestRequest = aRequestBytes;
    request(Request::Rest, aUrl, aRequestBytes);
}

void FakeSessionView::onDeleteFile(const QString& aFileID)
{
    request(Request::Delete, aFileID);
}

void FakeSessionView::onUpdateEphemeris(bool waitForUpdate)
{
    requests << (waitForUpdate ? QStringLiteral("ephemeris wait") : QStringLiteral("ephemeris no wait"));
}

void FakeSessionView::onReadFiles()
{
    request(Request::List, QString());
}

void FakeSessionView::onFormat()
{
    request(Request::Format, QString());
}

void FakeSessionView::onSetTime(int aUtcSecs)
{
    request(Request::SetTime, QString::number(aUtcSecs));
}

void FakeSessionView::onReboot()
{
    request(Request::Reboot, QString());
}

void FakeSessionView::onHardwareReset()
{
    request(Request::HardwareReset, QString());
}

void FakeSessionView::onGetDeviceInfo()
{
    request(Request::DeviceInfo, QString());
}

void FakeSessionView::onGetSettings(const SessionSettings& get)
{
    lastSettingsRequest = get;
    request(Request::Settings, QString(), QByteArray(), get);
}

void FakeSessionView::setFiles(const QStringList& ids, quint64 size)
{
    files.clear();
    for (const QString& id : ids)
        files.insert(id, FitnessFile(id, size));
}

void FakeSessionView::putFile(const QString& id, const QByteArray& bytes)
{
    files.insert(id, FitnessFile(id, quint64(bytes.size())));
    contents.insert(id, bytes);
}

void FakeSessionView::failRequests(Request kind, int code, const QString& id)
{
    // operator[] creates a default script on first use, so failing, holding and repeating set for
    // the same kind and id gather in one entry. A code of 0 means no scripted failure.
    mScripts[qMakePair(int(kind), id)].failCode = code;
}

void FakeSessionView::holdRequests(Request kind, const QString& id)
{
    mScripts[qMakePair(int(kind), id)].hold = true;
}

void FakeSessionView::repeatAnswers(Request kind, const QString& id, int times)
{
    mScripts[qMakePair(int(kind), id)].times = times;
}

void FakeSessionView::list(const QStringList& ids)
{
    setFiles(ids, 10);
    announceFiles();
}

void FakeSessionView::fail(int code, const QString& file, const QString& info)
{
    emit sessionError(errorFor(code, file, info));
}

QStringList FakeSessionView::requestsOf(Request kind) const
{
    const QString prefix = nameOf(kind);
    QStringList ids;
    for (const QString& entry : requests) {
        // The space is part of the match: "read 0x00910003" gives mid(5), "0x00910003", while a
        // bare "list" gives an empty string, so the result still has one entry per request.
        if (entry == prefix)
            ids << QString();
        else if (entry.startsWith(prefix + QLatin1Char(' ')))
            ids << entry.mid(prefix.size() + 1);
    }
    return ids;
}

SessionError FakeSessionView::errorFor(int code, const QString& file, const QString& info) const
{
    return SessionError(code, SessionID(L"SYSTEST-1"), info, file);
}

FakeSessionView::Script FakeSessionView::scriptFor(Request kind, const QString& id) const
{
    // An exact script replaces the one for the empty id as a whole; the two are not merged. If all
    // reads fail with 4 and one id is held, that id has failCode 0. With neither script, the
    // default answers once.
    const auto exact = mScripts.constFind(qMakePair(int(kind), id));
    if (exact != mScripts.constEnd())
        return *exact;
    return mScripts.value(qMakePair(int(kind), QString()));
}

SessionSettings FakeSessionView::filled(const SessionSettings& asked) const
{
    SessionSettings got = asked;
    if (got.hasBatteryInfo())
        got.setBatteryInfo(battery.percent, battery.charging, battery.error);
    if (got.hasTime())
        got.setTime(watchTime);
    return got;
}

void FakeSessionView::request(Request kind, const QString& id, const QByteArray& bytes, const SessionSettings& asked)
{
    requests << (id.isEmpty() ? nameOf(kind) : nameOf(kind) + QLatin1Char(' ') + id);
    const Script script = scriptFor(kind, id);
    // Tested before any failure, so a held request brings no error either.
    if (mAnswering == Answering::Never || script.hold)
        return;
    if (mAnswering == Answering::AtOnce) {
        answer(kind, id, bytes, asked, script);
        return;
    }
    // The lambda copies the script, so later scripting does not touch this answer, but the file
    // table is read only when it runs. With this as context, Qt drops the call if the view is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this, kind, id, bytes, asked, script] { answer(kind, id, bytes, asked, script); }, Qt::QueuedConnection);
}

void FakeSessionView::answer(
    Request kind, const QString& id, const QByteArray& bytes, const SessionSettings& asked, const Script& script)
{
    // The codes and texts the session gives for a failed request of each kind.
    static const int kFailureCodes[] = { 12, 4, 5, 6, 17, 9, 11, 15, 14, 13, 24 };
    static const char* const kFailureTexts[] = { "ReadFiles", "Error during read file", "Error during write file",
        "Error during delete file", "RestRequest", "Error formatting device", "GetDeviceInfo", "GetSettings", "SetTime",
        "Reboot", "HardwareReset" };
    const int kindIndex = int(kind);
    // Being in either table is enough: a file known only from setFiles() has no bytes, and reading
    // it delivers an empty array.
    const bool missing = (kind == Request::Read || kind == Request::Delete) && !contents.contains(id)
        && !files.contains(id);
    if (script.failCode != 0 || missing) {
        const int code = script.failCode != 0 ? script.failCode : kFailureCodes[kindIndex];
        emit sessionError(errorFor(code, id, QString::fromLatin1(kFailureTexts[kindIndex])));
        return;
    }
    // The missing check ran before the loop, so a delete with times 2 confirms twice although the
    // first round removed the file. Errors returned above are sent once whatever times says.
    for (int i = 0; i < script.times; ++i) {
        switch (kind) {
        case Request::List:
            emit sessionFilesListed(files);
            break;
        case Request::Read:
            emit sessionFileReady(id, contents.value(id));
            break;
        case Request::Write:
            putFile(id, bytes);
            emit sessionWroteFile(id);
            break;
        case Request::Delete:
            files.remove(id);
            contents.remove(id);
            emit sessionDeletedFile(id);
            break;
        case Request::Rest:
            // A URL without a prepared response gets no signal, not an error.
            if (mRestAnswers.contains(id))
                emit sessionRestResponse(id, mRestAnswers.value(id));
            break;
        case Request::Format:
            files.clear();
            contents.clear();
            emit sessionFormatted();
            break;
        case Request::DeviceInfo:
            emit sessionDeviceInfo(deviceInfo);
            break;
        case Request::Settings:
            emit sessionGotSettings(filled(asked));
            break;
        case Request::HardwareReset:
            emit sessionHardwareReset();
            break;
        case Request::SetTime:
        case Request::Reboot:
            break;
        }
    }
}
