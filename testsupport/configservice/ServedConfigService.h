#pragma once

#include "ConfigService.h"
#include "HttpServer.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

namespace TestSupport {

// A configuration service made with `params` and configured from `document`, which `server`
// answers at `path` from now on. The running test fails unless the service got configured.
QSharedPointer<ConfigService> servedConfigService(HttpServer &server, const QString &path, const QByteArray &document,
    const ConfigService::Params &params = ConfigService::Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")));

// Configures `service` (a watch's own, say) from `document`, which `server` answers at `path`
// from now on. The running test fails unless there is a service and it got configured.
void configureServed(
    HttpServer &server, const QSharedPointer<ConfigService> &service, const QString &path, const QByteArray &document);

} // namespace TestSupport
