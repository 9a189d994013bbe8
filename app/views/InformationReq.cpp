/*
 * Builds an answer with the request's keys, filling in those it knows from the watch status and
 * ignoring the values sent with them.
 */
#include "InformationReq.h"

#include "Logger.h"
#include "WatchStatus.h"

const char *const InformationReq::Key::watchName = "watchName";
const char *const InformationReq::Key::registrationUrl = "registrationUrl";

QJsonObject InformationReq::processRequest(QJsonObject request, QSharedPointer<WatchStatus const> status)
{
    QJsonObject response;
    for (auto it = request.constBegin(); it != request.constEnd(); ++it) {
        const QString key = it.key();
        QString value;
        if (status && key == QLatin1String(Key::watchName))
            value = status->getWatchName();
        else if (status && key == QLatin1String(Key::registrationUrl))
            value = status->getRegistrationURL();
        // Inserted even when nothing matched: an unknown key, or any key with a null status, gets
        // an empty string, so the asker finds every key it sent.
        response.insert(key, value);
    }
    for (auto it = response.constBegin(); it != response.constEnd(); ++it) {
        Logger::LogInformation("InformationReq::processRequest",
            QStringLiteral("%1=%2").arg(it.key(), it.value().toString()));
    }
    return response;
}
