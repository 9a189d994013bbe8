/*
 * Keeps a request with its verb and body so that every send() can issue it afresh through the
 * access manager. The constructors settle which kind of body is held, and send() picks the
 * manager's call from that.
 */
#include "QResendableRequest.h"

#include "QHttpMultiPartCreator.h"

namespace {
enum Verb { Get = 0, Put = 1, Post = 2 };
}

IResendableRequest::~IResendableRequest() = default;

QResendableRequest::QResendableRequest(const QNetworkRequest &request, int verb, QNetworkAccessManager *manager)
    : QResendableRequest(request, verb, QByteArray(), manager)
{
}

QResendableRequest::QResendableRequest(const QNetworkRequest &request, int verb, const QByteArray &body,
    QNetworkAccessManager *manager)
    : m_request(request), m_verb(verb), m_body(verb == Get ? QByteArray() : body), m_manager(manager)
{
}

// m_creator becomes null when the creator is destroyed, so m_multipart remembers that there was
// one; without it send() would fall back to the empty m_body.
QResendableRequest::QResendableRequest(const QNetworkRequest &request, int verb, QHttpMultiPartCreator *creator,
    QNetworkAccessManager *manager)
    : m_request(request), m_verb(verb), m_creator(creator), m_multipart(verb != Get && creator), m_manager(manager)
{
}

QPointer<QNetworkReply> QResendableRequest::send()
{
    // A body whose parts are gone is not sent empty.
    if (!m_manager || (m_multipart && !m_creator))
        return nullptr;
    switch (m_verb) {
    case Get:
        return m_manager->get(m_request);
    case Put:
        // create() runs on each send, so no multipart is kept here between sends.
        return m_multipart ? m_manager->put(m_request, m_creator->create()) : m_manager->put(m_request, m_body);
    case Post:
        return m_multipart ? m_manager->post(m_request, m_creator->create()) : m_manager->post(m_request, m_body);
    default:
        return nullptr;
    }
}
