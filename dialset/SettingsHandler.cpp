/*
 * Runs one read or write of the watch's settings at a time as a small state machine kept in mStep.
 * ReadFromWatch() and WriteToWatch() claim the step through start() and ask the session for one
 * operation; the session's signals then arrive in the on... slots, which drop whatever does not
 * fit the current step. A file watch passes from Listing to ReadingFile, or goes to WritingFile; a
 * REST watch exchanges one protobuf request and answer in RestRead or RestWrite. Calls that
 * claimed the step end through finish(), which frees it and queues the result signal.
 */
#include "SettingsHandler.h"

#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "ISettings.h"
#include "Logger.h"
#include "SessionError.h"
#include "SettingsStream_p.h"

#include "basicmessage.pb.h"
#include "httpmessage.pb.h"
#include "messagetypes.pb.h"
#include "settingsprotobufs.pb.h"

#include <QMetaObject>

#include <cstdint>

using protobuf::http::HttpMessage;
using protobuf::http::HttpMessage_Contents;
using protobuf::http::HttpMessage_PacketWrapper;
using protobuf::http::HttpMessage_Request;
using protobuf::http::HttpMessage_Response;
using protobuf::http::settings::SettingsV1;
using protobuf::sport::BasicMessage;
using protobuf::sport::MessageTypes;

namespace {

bool sameId(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The exact lookup is tried first; the scan behind it catches ids that differ only in letter case,
// such as "0x0085000A" and "0x0085000a", which the map holds as different keys.
bool listed(const QFitnessFileMap &files, const QString &fileId)
{
    if (files.contains(fileId))
        return true;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (sameId(it.key(), fileId))
            return true;
    }
    return false;
}

QByteArray toBytes(const std::string &bytes) { return QByteArray(bytes.data(), int(bytes.size())); }

// Builds the tunnel message as two wrappers, in this order: a re-sync packet that announces an
// HTTP message, then the packet with the request. The document is used for a PUT only.
QByteArray restRequest(bool put, const QByteArray &document)
{
    HttpMessage message;
    auto *resync = message.add_wrapper()->mutable_re_sync_packet();
    resync->set_re_sync_word(MessageTypes::RESYNC_VALUE);
    // Type and version share one 32-bit field. Both are widened to unsigned before the shift, so
    // that it is not done on a signed enum value.
    resync->set_message_type_version((std::uint32_t(MessageTypes::MESSAGE_TYPE_HTTP) << BasicMessage::MESSAGE_LSHIFT_TYPE)
        | (std::uint32_t(HttpMessage::VERSION) << BasicMessage::MESSAGE_LSHIFT_VERSION));
    HttpMessage_Request *request = message.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request();
    request->set_url(SettingsHandler::settingsUrl().toStdString());
    if (put) {
        request->set_method(HttpMessage::HTTP_METHOD_PUT);
        request->set_type(HttpMessage::HTTP_MSG_BODY_V1_SETTINGS);
        // The settings travel as a typed extension of the request, not as raw bytes, so the
        // serialized document is parsed back into it here.
        request->MutableExtension(SettingsV1::request)->ParseFromArray(document.constData(), document.size());
    } else {
        request->set_method(HttpMessage::HTTP_METHOD_GET);
        request->set_type(HttpMessage::HTTP_MSG_BODY_EMPTY);
    }
    return toBytes(message.SerializeAsString());
}

// The first response of a tunnel answer; false when the bytes hold none.
bool firstResponse(const QByteArray &bytes, HttpMessage *message, const HttpMessage_Response **response)
{
    // Partial: an answer whose status is missing or undeclared still shows that it failed.
    message->ParsePartialFromArray(bytes.constData(), bytes.size());
    // Re-sync wrappers and packets without contents are passed over, and so is a request; the
    // first response found wins.
    for (const HttpMessage_PacketWrapper &wrapper : message->wrapper()) {
        if (wrapper.Packets_case() != HttpMessage_PacketWrapper::kPacket || !wrapper.packet().has_contents())
            continue;
        const HttpMessage_Contents &contents = wrapper.packet().contents();
        // The pointer handed out points into *message, so the caller must keep that message alive
        // while it uses the response.
        if (contents.RequestOrResponse_case() == HttpMessage_Contents::kResponse) {
            *response = &contents.response();
            return true;
        }
    }
    return false;
}

} // namespace

SettingsHandler::SettingsHandler(QSharedPointer<ISettings> settings, const QSharedPointer<IFilteredSessionManager> &session,
    QObject *parent)
    : QObject(parent)
    , mSettings(std::move(settings))
    , mSession(session)
{
    // Without a session nothing is connected; start() then ends each call with WatchError().
    if (!mSession)
        return;
    IFilteredSessionManager *view = mSession.data();
    connect(view, &IFilteredSessionManager::sessionFilesListed, this, &SettingsHandler::onFilesListed);
    connect(view, &IFilteredSessionManager::sessionFileReady, this, &SettingsHandler::onFileReady);
    connect(view, &IFilteredSessionManager::sessionWroteFile, this, &SettingsHandler::onFileWritten);
    connect(view, &IFilteredSessionManager::sessionRestResponse, this, &SettingsHandler::onRestResponse);
    connect(view, &IFilteredSessionManager::sessionError, this, &SettingsHandler::onSessionError);
    connect(view, &IFilteredSessionManager::sessionDisconnected, this, &SettingsHandler::onDisconnected);
}

SettingsHandler::~SettingsHandler() = default;

QString SettingsHandler::settingsUrl() { return QStringLiteral("/api/1/settings"); }

QByteArray SettingsHandler::GetSettingsSync() const
{
    // ReadFromWatch() clears mRestRead at its start and only a loaded answer sets it, so the
    // result is also empty while a read runs and after one has failed.
    if (!mSettings || !mSettings->hasRestInterface() || !mRestRead)
        return QByteArray();
    const QByteArray bytes = mSettings->serialize();
    SettingsV1 document;
    document.ParseFromArray(bytes.constData(), bytes.size());
    return SettingsStream::wrap(document);
}

// Claims the handler for one operation. On false the error signal is already queued and the caller
// must simply return.
bool SettingsHandler::start(Step step, const char *category)
{
    if (mStep != Step::Idle) {
        Logger::LogError(0, category, QStringLiteral("Settings are being read or written already"));
        // finish() would not do here: it would set mStep to Idle, and the answer to the call still
        // running would then be ignored.
        QMetaObject::invokeMethod(this, &SettingsHandler::WatchError, Qt::QueuedConnection);
        return false;
    }
    if (!mSettings || !mSession) {
        Logger::LogError(0, category, QStringLiteral("No settings or no watch"));
        finish(&SettingsHandler::WatchError);
        return false;
    }
    mStep = step;
    return true;
}

void SettingsHandler::ReadFromWatch()
{
    // mSettings may be null at this point, because it is start() that reports missing settings.
    const bool rest = mSettings && mSettings->hasRestInterface();
    if (!start(rest ? Step::RestRead : Step::Listing, "SettingsHandler::ReadFromWatch"))
        return;
    // Reset only once start() has accepted the call, so that a refused second call leaves the
    // flags as they were.
    mRestRead = false;
    mReadRefused = false;
    if (rest) {
        Logger::LogInformation("SettingsHandler::ReadFromWatch", QStringLiteral("GET %1").arg(settingsUrl()));
        sendRest(false);
        return;
    }
    Logger::LogInformation("SettingsHandler::ReadFromWatch", QStringLiteral("List files for the settings file"));
    // Listing comes before reading so that a watch without a settings file ends in NoSettings()
    // and not in an error.
    mSession->onReadFiles();
}

void SettingsHandler::WriteToWatch()
{
    const bool rest = mSettings && mSettings->hasRestInterface();
    if (!start(rest ? Step::RestWrite : Step::WritingFile, "SettingsHandler::WriteToWatch"))
        return;
    // Tested before isWritable(): unchanged content of an unknown format ends in Written(), and
    // only an attempt to replace it is an error.
    if (!mSettings->isModified()) {
        Logger::LogInformation("SettingsHandler::WriteToWatch", QStringLiteral("Settings unchanged"));
        finish(&SettingsHandler::Written);
        return;
    }
    if (!mSettings->isWritable()) {
        // Writing ours would replace settings this library cannot read.
        Logger::LogError(0, "SettingsHandler::WriteToWatch", QStringLiteral("Settings file of unknown format left as it is"));
        finish(&SettingsHandler::WatchResponseError);
        return;
    }
    if (rest) {
        Logger::LogInformation("SettingsHandler::WriteToWatch", QStringLiteral("PUT %1").arg(settingsUrl()));
        sendRest(true);
        return;
    }
    const QByteArray bytes = mSettings->serialize();
    Logger::LogInformation("SettingsHandler::WriteToWatch", QStringLiteral("Write settings file (%1 bytes)").arg(bytes.size()));
    mSession->onWriteFile(FitnessFileInfo::getSettingsName(), bytes);
}

void SettingsHandler::sendRest(bool put)
{
    // The URL is handed over beside the message because onRestResponse() and onSessionError()
    // compare it to recognise this request.
    mSession->onRestRequest(settingsUrl(), restRequest(put, put ? mSettings->serialize() : QByteArray()));
}

void SettingsHandler::onFilesListed(const QFitnessFileMap &files)
{
    if (mStep != Step::Listing)
        return;
    const QString name = FitnessFileInfo::getSettingsName();
    if (!listed(files, name)) {
        Logger::LogInformation("SettingsHandler::onFilesListed", QStringLiteral("No settings file %1").arg(name));
        finish(&SettingsHandler::NoSettings);
        return;
    }
    // The step moves on before the request goes out, so that an answer delivered from within
    // onReadFile() would already find ReadingFile.
    mStep = Step::ReadingFile;
    mSession->onReadFile(name);
}

void SettingsHandler::onFileReady(const QString &fileId, const QByteArray &bytes)
{
    if (mStep != Step::ReadingFile || !sameId(fileId, FitnessFileInfo::getSettingsName()))
        return;
    Logger::LogInformation("SettingsHandler::onFileReady", QStringLiteral("Read settings file (%1 bytes)").arg(bytes.size()));
    // The result of load() does not decide the outcome: a file of unknown format has still been
    // read, and isWritable() later keeps WriteToWatch() from replacing it.
    mSettings->load(bytes);
    finish(&SettingsHandler::Read);
}

void SettingsHandler::onFileWritten(const QString &fileId)
{
    if (mStep != Step::WritingFile || !sameId(fileId, FitnessFileInfo::getSettingsName()))
        return;
    Logger::LogInformation("SettingsHandler::onFileWritten", QStringLiteral("Settings file written"));
    finish(&SettingsHandler::Written);
}

// Takes the answers to both GET and PUT; mStep tells which one is awaited. An answer for another
// URL, or one that comes when no REST call runs, is dropped.
void SettingsHandler::onRestResponse(const QString &url, const QByteArray &bytes)
{
    if (!isRestStep() || url != settingsUrl())
        return;
    const bool reading = mStep == Step::RestRead;
    HttpMessage message;
    const HttpMessage_Response *response = nullptr;
    if (!firstResponse(bytes, &message, &response)) {
        Logger::LogError(0, "SettingsHandler::onRestResponse", QStringLiteral("No response in the answer (%1 bytes)").arg(bytes.size()));
        finish(&SettingsHandler::WatchError);
        return;
    }
    // A response without a status counts as 0, which is not OK and so takes the failure path
    // below.
    const int status = response->has_status() ? int(response->status()) : 0;
    if (status != HttpMessage::RESPONSE_STATUS_200_OK) {
        Logger::LogError(0, "SettingsHandler::onRestResponse", QStringLiteral("%1 %2 answered %3")
                                                                   .arg(reading ? QStringLiteral("GET") : QStringLiteral("PUT"), url)
                                                                   .arg(status));
        // Set for a refused GET only. A GET answered with 500 gives readRefused() and
        // WatchError(); a PUT answered with 500 gives WatchResponseError() and leaves the flag
        // false.
        mReadRefused = reading;
        finish(reading ? &SettingsHandler::WatchError : &SettingsHandler::WatchResponseError);
        return;
    }
    if (!reading) {
        Logger::LogInformation("SettingsHandler::onRestResponse", QStringLiteral("Settings document written"));
        finish(&SettingsHandler::Written);
        return;
    }
    // load() takes bytes, so the parsed extension is serialized again to get the bare document
    // without the HTTP envelope.
    const QByteArray document = toBytes(response->GetExtension(SettingsV1::response).SerializeAsString());
    Logger::LogInformation("SettingsHandler::onRestResponse", QStringLiteral("Read settings document (%1 bytes)").arg(document.size()));
    mSettings->load(document);
    mRestRead = true;
    finish(&SettingsHandler::Read);
}

void SettingsHandler::onSessionError(const SessionError &error)
{
    // Minor errors do not end the call; it goes on waiting for its result.
    if (mStep == Step::Idle || error.isMinor())
        return;
    bool mine = false;
    // Decides from the file the error names whether it concerns the running call. A listing has no
    // file of its own, so there only an error with an empty name counts.
    switch (mStep) {
    case Step::Listing:
        mine = error.mFile.isEmpty();
        break;
    case Step::ReadingFile:
    case Step::WritingFile:
        mine = sameId(error.mFile, FitnessFileInfo::getSettingsName());
        break;
    case Step::RestRead:
    case Step::RestWrite:
        // A REST failure may be reported under the URL or under either of the two files that carry
        // the tunnel's request and response.
        mine = error.mFile == settingsUrl() || sameId(error.mFile, FitnessFileInfo::getRestRequestName())
            || sameId(error.mFile, FitnessFileInfo::getRestResponseName());
        break;
    case Step::Idle:
        break;
    }
    if (!mine)
        return;
    Logger::LogError(0, "SettingsHandler::onSessionError", error.toString());
    finish(&SettingsHandler::WatchError);
}

// No further answer can be expected for the running call, so whatever the step, it ends here and
// the handler is free for the next one.
void SettingsHandler::onDisconnected()
{
    if (mStep == Step::Idle)
        return;
    Logger::LogError(0, "SettingsHandler::onDisconnected", QStringLiteral("Watch disconnected"));
    finish(&SettingsHandler::WatchError);
}

void SettingsHandler::finish(void (SettingsHandler::*signal)())
{
    // Freed before the signal is delivered, so a slot connected to the signal can start the next
    // read or write at once.
    mStep = Step::Idle;
    QMetaObject::invokeMethod(this, signal, Qt::QueuedConnection);
}
