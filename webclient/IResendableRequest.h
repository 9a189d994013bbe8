#pragma once

#include "wharf_export.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

// A request that can be sent again, each send giving a new reply.
class WHARF_EXPORT IResendableRequest : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~IResendableRequest() override;

    // The reply of a new send, or null.
    virtual QPointer<QNetworkReply> send() = 0;
};
