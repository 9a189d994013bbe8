/*
 * Carries out watch operations by direct calls on a connection and turns the results into listener
 * calls. An operation first raises error 3 if there is no connection, then prepares its arguments,
 * calls the connection, and ends in an error code of its own or in success.
 * UpdateConnectionIfNeeded has to succeed before operations can work, and ConnectionRemoved ends
 * that state. Failures leave through raiseError, while ProgressCallback passes on the progress of
 * transfers. The listener may be null, so it is tested before each report.
 */
#include "FitnessSession.h"

#include "DeviceDetails.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFileInfo.h"
#include "ISessionListener.h"
#include "IWatchConnection.h"
#include "SessionSettings.h"
#include "StringUtils.h"
#include "WatchConnectionFactory.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Relays the connection's progress of one file operation, keyed by its file id text (or URL).
class ProgressCallback : public IFileProgressCallback
{
public:
    // Made as a local variable of a transfer, so a pointer to it is good only until that operation
    // returns. The listener is taken once, here: a later SetListener does not change who hears the
    // progress of a running transfer.
    ProgressCallback(ISessionListener *listener, ISession *session, const std::string &fileId)
        : mListener(listener)
        , mSession(session)
        , mFileId(fileId)
    {
    }

    void ReadProgress(const FileProgress &progress) override
    {
        if (mListener)
            mListener->SessionReadProgress(mSession, mFileId, progress.done, progress.total);
    }

    void WriteProgress(const FileProgress &progress) override
    {
        if (mListener)
            mListener->SessionWriteProgress(mSession, mFileId, progress.done, progress.total);
    }

private:
    ISessionListener *mListener;
    ISession *mSession;
    std::string mFileId;
};

// Reads the id as a hexadecimal number, so "1F" gives 31. A std::domain_error becomes an empty
// result, which the callers turn into error 16.
std::optional<unsigned int> fileNumber(const std::string &fileId)
{
    try {
        return Util::strToNum<unsigned int>(fileId, 16);
    } catch (const std::domain_error &) {
        return std::nullopt;
    }
}

} // namespace

// Opens nothing yet: mConnection stays empty until UpdateConnectionIfNeeded. Listener and factory
// are plain pointers that this class does not delete, so they have to stay valid while it uses
// them.
FitnessSession::FitnessSession(const WatchID &id, ISessionListener *listener, WatchConnectionFactory *factory)
    : mWatchID(id)
    , mListener(listener)
    , mFactory(factory)
{
}

FitnessSession::~FitnessSession() = default;

// Callers pass an empty info after a failed connection call, so the text has to be fetched here
// before the connection is used again. file names the file id, URL or REST file concerned and is
// empty for operations without one.
void FitnessSession::raiseError(int code, std::wstring info, const std::string &file)
{
    if (info.empty()) {
        if (mConnection) {
            const IWatchConnection::Error error = mConnection->LastError(true);
            info = error.message + L" " + error.hidError + L" " + error.step;
        } else {
            info = L"No last command (no connection)";
        }
    }
    if (mListener)
        mListener->SessionErrorOccurred(this, code, info, file);
}

void FitnessSession::ConnectionTimeout()
{
    // The empty info makes raiseError read LastError, which happens before Timeout acts on the
    // connection.
    raiseError(1, std::wstring(), std::string());
    if (mConnection)
        mConnection->Timeout();
}

void FitnessSession::DeleteLater()
{
    // Closing the connection still waits on its watchdog thread; whoever hears the last
    // report may end that thread at once.
    mConnection.reset();
    if (mListener)
        mListener->SessionDeleted(this);
    // Has to stay the last statement, as no member may be touched after it. The session must
    // therefore have been created with new.
    delete this;
}

void FitnessSession::UpdateConnectionIfNeeded(const DeviceDetails &device)
{
    // A second call while connected changes nothing and reports nothing.
    if (mConnection)
        return;
    // Held in a local pointer until it proves to be connected, so a connection that failed to open
    // never reaches mConnection.
    std::unique_ptr<IWatchConnection> connection(mFactory->createConnection(device, this));
    if (!connection) {
        // Only USB watches get a connection; say so rather than leave the caller waiting.
        raiseError(2, L"No connection for this kind of device", std::string());
        return;
    }
    if (connection->isConnected()) {
        mConnection = std::move(connection);
        if (mListener)
            mListener->SessionConnected(this);
        return;
    }
    // Copied out before the reset destroys the connection that holds it. The text passed on
    // contains at least the joining space, so raiseError does not take it for empty and replace
    // it.
    const IWatchConnection::Error error = connection->LastError(false);
    connection.reset();
    raiseError(2, error.message + L" " + error.hidError, std::string());
}

void FitnessSession::ConnectionRemoved(const DeviceDetails &)
{
    // SessionDisconnected is sent only when a connection was really dropped.
    if (!mConnection)
        return;
    // Dropped before the report, so a listener that calls back into the session already finds it
    // disconnected.
    mConnection.reset();
    if (mListener)
        mListener->SessionDisconnected(this);
}

void FitnessSession::GetDeviceInfo()
{
    if (!mConnection)
        return raiseError(3, L"GetDeviceInfo to disconnected session", std::string());
    // Starts out with the MUID from the session's own WatchID; the connection gets the object to
    // fill in.
    FitnessDeviceInfo info(mWatchID.getMUID());
    bool ok = false;
    // A simulated watch throws on a malformed "volumeStatus"; the caller must still hear.
    try {
        ok = mConnection->GetDeviceInfo(info);
    } catch (const std::exception &e) {
        return raiseError(11, L"GetDeviceInfo exception: " + Util::widen(e.what()), std::string());
    }
    // Both kinds of failure use code 11: an exception brings its own text, while a plain false
    // leaves the text to the connection's last error.
    if (!ok)
        return raiseError(11, std::wstring(), std::string());
    if (mListener)
        mListener->SessionDeviceInfo(this, info);
}

void FitnessSession::ListFiles()
{
    if (!mConnection)
        return raiseError(3, L"ListFiles to disconnected session", std::string());
    std::vector<WatchFile> files;
    bool ok = false;
    // A simulated watch throws on a folder entry "0x" + non-hex text.
    try {
        ok = mConnection->ListFiles(files);
    } catch (const std::exception &e) {
        return raiseError(12, L"ListFiles exception: " + Util::widen(e.what()), std::string());
    }
    // A list that was partly filled before a failure is dropped. An empty list with a true result
    // counts as success and is reported.
    if (!ok)
        return raiseError(12, std::wstring(), std::string());
    if (mListener)
        mListener->SessionFilesListed(this, files);
}

void FitnessSession::ReadFile(const std::string &fileId)
{
    if (!mConnection)
        return raiseError(3, L"ReadFile from disconnected session", fileId);
    // Converted before the connection is used, so a bad id causes no traffic with the watch.
    // Reports carry the id text rather than the number, which lets the listener match them with
    // its request.
    const std::optional<unsigned int> number = fileNumber(fileId);
    if (!number)
        return raiseError(16, L"ReadFile failed to convert fileID to file number", fileId);
    // Only the number is set; it tells the connection which file to fetch into this object.
    WatchFile file;
    file.mNumber = *number;
    ProgressCallback progress(mListener, this, fileId);
    bool ok = false;
    try {
        ok = mConnection->ReadFile(file, &progress);
    } catch (const std::exception &e) {
        return raiseError(4, L"ReadFile exception: " + Util::widen(e.what()), fileId);
    }
    if (!ok)
        return raiseError(4, std::wstring(), fileId);
    if (mListener)
        mListener->SessionFileRead(this, fileId, file);
}

void FitnessSession::WriteFile(const std::string &fileId, const QByteArray &data)
{
    if (!mConnection)
        return raiseError(3, L"WriteFile to disconnected session", fileId);
    const std::optional<unsigned int> number = fileNumber(fileId);
    if (!number)
        return raiseError(16, L"WriteFile failed to convert fileID to file number", fileId);
    WatchFile file;
    file.mNumber = *number;
    // Size and data come from the same array and have to agree: 300 bytes give an mSize of 300.
    file.mSize = static_cast<unsigned int>(data.size());
    file.mData = data;
    ProgressCallback progress(mListener, this, fileId);
    bool ok = false;
    try {
        ok = mConnection->WriteFile(file, true, &progress);
    } catch (const std::exception &e) {
        return raiseError(5, L"WriteFile exception: " + Util::widen(e.what()), fileId);
    }
    if (!ok)
        return raiseError(5, std::wstring(), fileId);
    if (mListener)
        mListener->SessionFileWritten(this, fileId);
}

void FitnessSession::DoDeleteFile(const std::string &fileId)
{
    if (!mConnection)
        return raiseError(3, L"DeleteFile to disconnected session", fileId);
    const std::optional<unsigned int> number = fileNumber(fileId);
    if (!number)
        return raiseError(16, L"DeleteFile failed to convert fileID to file number", fileId);
    WatchFile file;
    file.mNumber = *number;
    if (!mConnection->DoDeleteFile(file))
        return raiseError(6, std::wstring(), fileId);
    if (mListener)
        mListener->SessionFileDeleted(this, fileId);
}

void FitnessSession::RestRequest(const std::string &url, const QByteArray &body)
{
    if (!mConnection)
        return raiseError(3, L"RestRequest to disconnected session", url);
    // Catches what strToNum throws when a REST file name is not a number. Failed steps do not come
    // this way, since doRestRequest reports them itself.
    try {
        doRestRequest(url, body);
    } catch (const std::domain_error &) {
        raiseError(16, L"RestRequest failed", url);
    }
}

// Sends a request through files: write the body to the request file, prod the UI with it, read the
// response file, delete that file, then report. The first step that fails ends the sequence with
// its own code: 5, 17, 4 or 6 in that order.
void FitnessSession::doRestRequest(const std::string &url, const QByteArray &body)
{
    const std::string requestName = FitnessFileInfo::getRestRequestName().toStdString();
    const std::string responseName = FitnessFileInfo::getRestResponseName().toStdString();
    // Both transfers report progress under the URL, so the listener sees them as parts of one
    // request. Errors of the file steps name the REST file instead.
    ProgressCallback progress(mListener, this, url);

    WatchFile request;
    request.mNumber = Util::strToNum<unsigned int>(requestName, 16);
    request.mSize = static_cast<unsigned int>(body.size());
    request.mData = body;
    if (!mConnection->WriteFile(request, true, &progress))
        return raiseError(5, L"Write REST", requestName);
    if (!mConnection->ProdUI(1, request, 30))
        return raiseError(17, L"REST prodUI", url);

    WatchFile response;
    response.mNumber = Util::strToNum<unsigned int>(responseName, 16);
    if (!mConnection->ReadFile(response, &progress))
        return raiseError(4, L"Read REST", responseName);
    // Comes before the report, so if the deletion fails the listener gets error 6 and not the body
    // already read.
    if (!mConnection->DoDeleteFile(response))
        return raiseError(6, L"Delete REST", responseName);
    if (mListener)
        mListener->SessionRestResponse(this, url, response.mData);
}

// Success is silent here; only a failure reaches the listener.
void FitnessSession::SetTime(int seconds)
{
    if (!mConnection)
        return raiseError(3, L"SetTime to disconnected session", std::string());
    if (!mConnection->SetTime(seconds))
        raiseError(14, std::wstring(), std::string());
}

// As with SetTime, only a failure is reported.
void FitnessSession::Reboot()
{
    if (!mConnection)
        return raiseError(3, L"Reboot to disconnected session", std::string());
    if (!mConnection->Reboot())
        raiseError(13, std::wstring(), std::string());
}

void FitnessSession::Format()
{
    if (!mConnection)
        return raiseError(3, L"Format to disconnected session", std::string());
    if (!mConnection->Format())
        return raiseError(9, std::wstring(), std::string());
    if (mListener)
        mListener->SessionFormatted(this);
}

void FitnessSession::HardwareReset()
{
    if (!mConnection)
        return raiseError(3, L"HardwareReset to disconnected session", std::string());
    // Serves both outcomes: error info on failure, part of the report on success. If it is empty
    // on failure, raiseError falls back on the connection's last error.
    std::string text;
    if (!mConnection->HardwareReset(text))
        return raiseError(10, Util::widen(text), std::string());
    if (mListener)
        mListener->SessionHardwareReset(this, text);
}

void FitnessSession::UpdateEphemeris(bool wait)
{
    if (!mConnection)
        return raiseError(3, L"UpdateEphemeris to disconnected session", std::string());
    std::string reply;
    if (!mConnection->UpdateEphemeris(reply))
        return raiseError(7, std::wstring(), std::string());
    // With wait set the update is reported only as started, and CheckEphemeris can then tell
    // whether it is still pending. Without it the accepted request already counts as done.
    if (mListener)
        mListener->SessionEphemerisUpdate(this,
            wait ? ISessionListener::EPHEMERIS_UPDATE_STARTED : ISessionListener::EPHEMERIS_UPDATE_DONE);
}

void FitnessSession::CheckEphemeris()
{
    if (!mConnection)
        return raiseError(3, L"CheckEphemeris to disconnected session", std::string());
    bool pending = false;
    if (!mConnection->GetEphemerisState(pending))
        return raiseError(8, std::wstring(), std::string());
    if (mListener)
        mListener->SessionEphemerisUpdate(this,
            pending ? ISessionListener::EPHEMERIS_UPDATE_PENDING : ISessionListener::EPHEMERIS_UPDATE_DONE);
}

void FitnessSession::GetSettings(const SessionSettings &request)
{
    if (!mConnection)
        return raiseError(3, L"GetBatteryLevel to disconnected session", std::string());
    // Starts as default settings and is filled by the connection; the request itself stays
    // unchanged.
    SessionSettings answer;
    if (!mConnection->GetSettings(request, answer))
        return raiseError(15, std::wstring(), std::string());
    if (mListener)
        mListener->SessionGotSettings(this, answer);
}
