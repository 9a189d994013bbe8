/*
 * Requests are noted as short texts in call order, such as "write " plus the file id, and only the
 * bytes of the latest write and REST request are kept. Nothing is answered on its own: list,
 * answerRest and fail emit the session signals directly, so the test decides when and in which
 * order they arrive.
 */
#include "ScriptedSessionView.h"

#include "httpmessage.pb.h"
#include "settingsprotobufs.pb.h"

using protobuf::http::HttpMessage;
using protobuf::http::settings::SettingsV1;

ScriptedSessionView::ScriptedSessionView()
    : IFilteredSessionManager(nullptr)
{
}

ScriptedSessionView::~ScriptedSessionView() = default;

void ScriptedSessionView::onWriteFile(const QString &aFileID, const QByteArray &aBytes)
{
    requests << "write " + aFileID;
    lastWrite = aBytes;
}

void ScriptedSessionView::onRestRequest(const QString &aUrl, const QByteArray &aRequestBytes)
{
    requests << "rest " + aUrl;
    lastRestRequest = aRequestBytes;
}

void ScriptedSessionView::list(const QStringList &ids)
{
    QFitnessFileMap files;
    for (const QString &id : ids)
        files.insert(id, FitnessFile(id, 10));
    emit sessionFilesListed(files);
}

void ScriptedSessionView::answerRest(const QString &url, int status, const QByteArray &settingsDocument)
{
    HttpMessage answer;
    auto *response = answer.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    response->set_status(static_cast<HttpMessage::StatusType>(status));
    // A null array leaves the settings extension off the response. An empty array that is not null
    // still attaches one, holding an empty document.
    if (!settingsDocument.isNull())
        response->MutableExtension(SettingsV1::response)->ParseFromArray(settingsDocument.constData(), settingsDocument.size());
    const std::string bytes = answer.SerializeAsString();
    emit sessionRestResponse(url, QByteArray(bytes.data(), int(bytes.size())));
}

void ScriptedSessionView::fail(int code, const QString &file)
{
    emit sessionError(SessionError(code, SessionID(L"SYSTEST-1"), QStringLiteral("scripted"), file));
}
