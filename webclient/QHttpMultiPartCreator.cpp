/*
 * Collects the parts of a multipart body and builds a new QHttpMultiPart from them at each
 * create(), leaving the list intact for the next.
 */
#include "QHttpMultiPartCreator.h"

QHttpMultiPartCreator::QHttpMultiPartCreator(QHttpMultiPart::ContentType contentType, QObject *parent)
    : QObject(parent), m_contentType(contentType)
{
}

void QHttpMultiPartCreator::append(const QHttpPart &part)
{
    m_parts.append(part);
}

QHttpMultiPart *QHttpMultiPartCreator::create()
{
    auto *body = new QHttpMultiPart(m_contentType, this);
    for (const QHttpPart &part : qAsConst(m_parts))
        body->append(part);
    return body;
}
