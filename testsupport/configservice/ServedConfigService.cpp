/*
 * Has a test server answer with a JSON document, makes a configuration service fetch it and waits
 * for the reply, recording test failures on the way.
 */
#include "ServedConfigService.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace TestSupport {

QSharedPointer<ConfigService> servedConfigService(HttpServer &server, const QString &path, const QByteArray &document,
    const ConfigService::Params &params)
{
    // Deletion is left to the event loop, so the service outlives the last pointer until deferred
    // deletes are delivered.
    QSharedPointer<ConfigService> service(new ConfigService(params, nullptr), &QObject::deleteLater);
    configureServed(server, service, path, document);
    return service;
}

void configureServed(
    HttpServer &server, const QSharedPointer<ConfigService> &service, const QString &path, const QByteArray &document)
{
    server.answer(path, Reply(200, document).contentType("application/json"));
    // ASSERT_TRUE returns from the function it stands in, which must therefore return void.
    ASSERT_TRUE(service);
    // The spy listens before the request goes out, so a reply that comes during the call is
    // counted and not waited for.
    QSignalSpy replied(service.data(), &ConfigService::configServiceReply);
    service->getConfiguration(server.url(path).toString());
    EXPECT_TRUE(replied.count() > 0 || replied.wait(TestSupport::waitBound()));
    EXPECT_TRUE(service->isConfigured());
}

} // namespace TestSupport
