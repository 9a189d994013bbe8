#pragma once

#include "wharf_export.h"

#include <QHttpMultiPart>
#include <QList>
#include <QObject>

// The parts of a multipart body. A sent QHttpMultiPart cannot be sent again, so every send
// takes a fresh one from create().
class WHARF_EXPORT QHttpMultiPartCreator : public QObject
{
    Q_OBJECT

public:
    explicit QHttpMultiPartCreator(QHttpMultiPart::ContentType contentType, QObject *parent = nullptr);

    void append(const QHttpPart &part);
    // A new body with copies of the parts, in order; a child of the creator.
    QHttpMultiPart *create();

private:
    QHttpMultiPart::ContentType m_contentType;
    QList<QHttpPart> m_parts;
};
