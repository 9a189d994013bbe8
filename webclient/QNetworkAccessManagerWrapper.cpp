#include "QNetworkAccessManagerWrapper.h"

#include "QNetworkReplyWrapper.h"
#include "QResendableRequest.h"

#include <QNetworkAccessManager>

namespace {
enum Verb { Get = 0, Put = 1, Post = 2 };
}

INetworkAccessManager::~INetworkAccessManager() = default;

QNetworkAccessManagerWrapper::QNetworkAccessManagerWrapper(QNetworkAccessManager *manager, QObject *parent)
    : INetworkAccessManager(parent), m_manager(manager)
{
    if (m_manager)
        m_manager->setParent(this);
}

QNetworkAccessManagerWrapper::~QNetworkAccessManagerWrapper()
{
    if (m_manager) {
        m_manager->setParent(nullptr);
        m_manager->deleteLater();
    }
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::get(const QNetworkRequest &request)
{
    return send(new QResendableRequest(request, Get, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::post(const QNetworkRequest &request, const QByteArray &body)
{
    return send(new QResendableRequest(request, Post, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::post(const QNetworkRequest &request, QHttpMultiPartCreator *body)
{
    return send(new QResendableRequest(request, Post, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::put(const QNetworkRequest &request, const QByteArray &body)
{
    return send(new QResendableRequest(request, Put, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::put(const QNetworkRequest &request, QHttpMultiPartCreator *body)
{
    return send(new QResendableRequest(request, Put, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::send(QResendableRequest *request)
{
    QPointer<QNetworkReply> reply = request->send();
    if (reply)
        reply->setParent(nullptr);
    return new QNetworkReplyWrapper(request, reply);
}
