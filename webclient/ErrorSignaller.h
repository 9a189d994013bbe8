#pragma once

#include "RequestFailure.h"
#include "wharf_export.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>

// The one process-wide carrier of web-service failures: a component that gives up on a request
// emits errorReport on instance() with the watch's MUID (empty for the application's own
// requests), a kind, a detail text for the log and, beside it, the failure itself
// (RequestFailure): its kind, which decides what a page offers, and the words it shows.
class WHARF_EXPORT ErrorSignaller : public QObject
{
    Q_OBJECT

public:
    // Defined in libWharf alone, so every library reaches the same object.
    static ErrorSignaller &instance();

    // The kind a component reports for a reply that failed with `error`: its TLS kind when
    // the TLS handshake failed, its network kind for any other failure.
    static int failureType(QNetworkReply::NetworkError error, int tlsType, int networkType);

signals:
    void errorReport(QString aMUID, int aType, QString aDetails, RequestFailure aFailure);

private:
    ErrorSignaller() = default;
};
