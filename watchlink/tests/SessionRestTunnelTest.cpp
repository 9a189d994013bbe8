/*
 * Sends one REST request through a SessionManager to a watch simulated in a temporary folder and
 * checks the answer from end to end. The request goes in as serialized protobuf bytes, and the
 * answer returns as a signal from the session's thread. The test compares it with the bytes of a
 * direct SimulatedRest::answer call, then parses it and looks at the files left in the folder. The
 * folder has to be filled and the signals connected before the device is added.
 */
#include "SessionManager.h"

#include "SessionMetaTypes.h"
#include "SimulatedRest_p.h"
#include "SessionSignalRecorder.h"
#include "TempDir.h"
#include "TestPrinters.h"

#include "apiversion.pb.h"
#include "httpmessage.pb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace {

// Serves both as the serial number of the watch and as the name of its folder below the test
// directory.
const std::wstring kMuid = L"SYSTEST-REST";

QByteArray apiVersionRequest()
{
    protobuf::http::HttpMessage message;
    auto *request = message.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request();
    request->set_method(protobuf::http::HttpMessage::HTTP_METHOD_GET);
    request->set_url("/api/version");
    const std::string bytes = message.SerializeAsString();
    // The size is passed explicitly because serialized protobuf bytes can contain zeros, which
    // would end a plain C string early.
    return QByteArray(bytes.data(), int(bytes.size()));
}

} // namespace

TEST(SessionRestTunnel, simulatedWatchAnswersThroughTheSessionManager)
{
    // Qt can queue a signal to another thread only if its argument types are registered, so this
    // comes first.
    registerSessionMetaTypes();
    TestSupport::TempDir folder;
    // The 404 given here is the status the reply must carry further down.
    folder.write("SYSTEST-REST/devinfo", R"({"RESTResponse": 404})");
    auto manager = std::make_unique<SessionManager>(nullptr);
    manager->onSystemTestDir(folder.path().toStdString());

    // Results come from the session's thread; the context queues them onto this one.
    QObject context;
    bool connected = false;
    QStringList errors;
    QString answeredUrl;
    QByteArray answer;
    QObject::connect(manager.get(), &SessionManager::sessionConnected, &context, [&](const SessionID &) { connected = true; });
    QObject::connect(manager.get(), &SessionManager::sessionError, &context,
        [&](const SessionError &error) { errors << error.toString(); });
    QObject::connect(manager.get(), &SessionManager::sessionRestResponse, &context,
        [&](const SessionID &id, const QString &url, const QByteArray &bytes) {
            EXPECT_TRUE(id == SessionID(kMuid));
            answeredUrl = url;
            answer = bytes;
        });

    DeviceDetails watch;
    watch.serialNumber = kMuid;
    watch.connectionKind = 0;
    manager->onDeviceAdded(watch);
    // An error also ends the wait, so a failed connection shows its error text in the next
    // assertion instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return connected || !errors.isEmpty(); })) << "no connection";
    ASSERT_TRUE(connected) << errors.join('\n').toStdString();

    const QByteArray request = apiVersionRequest();
    manager->onRestRequest(SessionID(kMuid), QStringLiteral("/api/version"), request);
    ASSERT_TRUE(waitUntil([&] { return !answer.isEmpty() || !errors.isEmpty(); })) << "no answer";
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(answeredUrl, QStringLiteral("/api/version"));
    // The same request, status and folder go straight into the simulation, so a difference means
    // that the way through the manager changed the bytes.
    const std::string expected = SimulatedRest::answer(reinterpret_cast<const unsigned char *>(request.constData()),
        size_t(request.size()), 404, folder.filePath("SYSTEST-REST").toStdString());
    EXPECT_EQ(answer.toStdString(), expected);

    protobuf::http::HttpMessage reply;
    ASSERT_TRUE(reply.ParseFromArray(answer.constData(), answer.size()));
    // The response is read from the second wrapper, so the count is asserted before index 1 is
    // used.
    ASSERT_EQ(reply.wrapper_size(), 2);
    const auto &response = reply.wrapper(1).packet().contents().response();
    EXPECT_EQ(response.status(), 404);
    const auto &api = response.GetExtension(protobuf::http::ApiVersion::response).api();
    ASSERT_EQ(api.endpoints_size(), 1);
    EXPECT_EQ(api.endpoints(0).endpoint(), "/api/1/settings");

    // The request stays on the watch until the next one replaces it; the answer is taken away.
    EXPECT_EQ(folder.read("SYSTEST-REST/0x00890000"), request);
    EXPECT_FALSE(folder.exists("SYSTEST-REST/0x00890001"));

    manager->onDeviceRemoved(watch);
    manager.reset();
    // No event loop runs after the test body, so objects waiting for deleteLater are deleted here
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
