#pragma once

#include "hearth_export.h"

#include <QJsonObject>
#include <QSharedPointer>

class WatchStatus;

// Answers a handler state's request for values that live on the display side: the request's
// keys name the wanted values, the answer carries the same keys.
class HEARTH_EXPORT InformationReq
{
public:
    struct HEARTH_EXPORT Key
    {
        static const char *const watchName;
        static const char *const registrationUrl;
    };

    static QJsonObject processRequest(QJsonObject request, QSharedPointer<WatchStatus const> status);
};
