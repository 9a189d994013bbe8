#include "SimulatedRest_p.h"

#include "TempDir.h"

#include "apiversion.pb.h"
#include "httpmessage.pb.h"
#include "settingsprotobufs.pb.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using protobuf::http::ApiVersion;
using protobuf::http::HttpMessage;
using protobuf::http::HttpMessage_PacketWrapper;
using protobuf::http::HttpMessage_Response;
using protobuf::http::HttpTypes;
using protobuf::http::settings::SettingsV1;

namespace {

using Call = std::pair<HttpMessage::MethodType, std::string>;

std::string requestBytes(const std::vector<Call> &calls)
{
    HttpMessage message;
    for (const Call &call : calls) {
        auto *request = message.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request();
        request->set_method(call.first);
        request->set_url(call.second);
    }
    return message.SerializeAsString();
}

std::string answer(const std::string &request, int status, const std::string &folder)
{
    return SimulatedRest::answer(reinterpret_cast<const unsigned char *>(request.data()), request.size(), status, folder);
}

// The response of a reply, after checking the reply's shape: an empty wrapper, then the one
// that carries the response.
HttpMessage_Response responseOf(const std::string &reply)
{
    HttpMessage message;
    EXPECT_TRUE(message.ParseFromString(reply));
    EXPECT_EQ(message.wrapper_size(), 2);
    if (message.wrapper_size() != 2)
        return {};
    EXPECT_EQ(message.wrapper(0).Packets_case(), HttpMessage_PacketWrapper::PACKETS_NOT_SET);
    EXPECT_TRUE(message.wrapper(1).packet().contents().has_response());
    return message.wrapper(1).packet().contents().response();
}

size_t fieldCount(const google::protobuf::Message &message)
{
    std::vector<const google::protobuf::FieldDescriptor *> fields;
    message.GetReflection()->ListFields(message, &fields);
    return fields.size();
}

void expectSettingsEndpointOnly(const HttpMessage_Response &response)
{
    ASSERT_TRUE(response.HasExtension(ApiVersion::response));
    const ApiVersion &version = response.GetExtension(ApiVersion::response);
    EXPECT_FALSE(version.has_deviceinfo());
    EXPECT_FALSE(version.api().has_version());
    ASSERT_EQ(version.api().endpoints_size(), 1);
    EXPECT_EQ(version.api().endpoints(0).endpointtype(), HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
    EXPECT_EQ(version.api().endpoints(0).endpoint(), "/api/1/settings");
}

void expectDefaultProfile(const HttpMessage_Response &response)
{
    ASSERT_TRUE(response.HasExtension(SettingsV1::response));
    const SettingsV1 &settings = response.GetExtension(SettingsV1::response);
    EXPECT_EQ(fieldCount(settings), 1u);
    EXPECT_EQ(fieldCount(settings.userprofile()), 2u);
    const auto &birth = settings.userprofile().dateofbirth();
    EXPECT_EQ(birth.year(), 1970u);
    EXPECT_EQ(birth.month(), protobuf::sport::MONTH_OF_YEAR_JANUARY);
    EXPECT_EQ(birth.day(), 1u);
    EXPECT_EQ(settings.userprofile().gender(), protobuf::sport::GENDER_MALE);
}

class SimulatedRestAnswer : public testing::Test
{
protected:
    std::string folder() const { return m_dir.path().toStdString(); }

    TestSupport::TempDir m_dir;
};

} // namespace

TEST_F(SimulatedRestAnswer, apiVersionListsTheSettingsEndpointUnderTheConfiguredStatus)
{
    for (int status : {200, 404}) {
        const HttpMessage_Response response = responseOf(answer(requestBytes({{HttpMessage::HTTP_METHOD_GET, "/api/version"}}), status, folder()));
        EXPECT_EQ(response.status(), status);
        expectSettingsEndpointOnly(response);
        EXPECT_FALSE(response.HasExtension(SettingsV1::response));
    }
}

TEST_F(SimulatedRestAnswer, settingsWithoutSyncFileAreADefaultProfile)
{
    const HttpMessage_Response response = responseOf(answer(requestBytes({{HttpMessage::HTTP_METHOD_GET, "/api/1/settings"}}), 200, folder()));
    EXPECT_EQ(response.status(), HttpMessage::RESPONSE_STATUS_200_OK);
    expectDefaultProfile(response);
    EXPECT_FALSE(response.HasExtension(ApiVersion::response));
}

TEST_F(SimulatedRestAnswer, settingsComeFromTheSyncFile)
{
    SettingsV1 stored;
    stored.mutable_userprofile()->mutable_dateofbirth()->set_year(1984);
    stored.mutable_userprofile()->set_gender(protobuf::sport::GENDER_FEMALE);
    stored.mutable_userprofile()->set_gender_ts(77);
    const std::string bytes = stored.SerializeAsString();
    m_dir.write("settingsSync", QByteArray(bytes.data(), int(bytes.size())));

    const HttpMessage_Response response = responseOf(answer(requestBytes({{HttpMessage::HTTP_METHOD_GET, "/api/1/settings"}}), 200, folder()));
    EXPECT_EQ(response.GetExtension(SettingsV1::response).SerializeAsString(), bytes);
}

TEST_F(SimulatedRestAnswer, otherMethodsAndUrlsGetTheStatusOnly)
{
    const std::vector<Call> unanswered = {
        {HttpMessage::HTTP_METHOD_PUT, "/api/1/settings"},
        {HttpMessage::HTTP_METHOD_POST, "/api/version"},
        {HttpMessage::HTTP_METHOD_GET, "/api/1/firmware"},
        {HttpMessage::HTTP_METHOD_GET, "/api/version/"},
    };
    for (const Call &call : unanswered) {
        const HttpMessage_Response response = responseOf(answer(requestBytes({call}), 200, folder()));
        EXPECT_EQ(fieldCount(response), 1u) << call.first << " " << call.second;
        EXPECT_EQ(response.status(), HttpMessage::RESPONSE_STATUS_200_OK);
    }
}

TEST_F(SimulatedRestAnswer, severalRequestsShareOneResponse)
{
    const HttpMessage_Response response = responseOf(answer(requestBytes({
        {HttpMessage::HTTP_METHOD_GET, "/api/1/settings"},
        {HttpMessage::HTTP_METHOD_PUT, "/api/version"},
        {HttpMessage::HTTP_METHOD_GET, "/api/version"},
    }), 200, folder()));
    expectSettingsEndpointOnly(response);
    expectDefaultProfile(response);
}

TEST_F(SimulatedRestAnswer, wrappersWithoutARequestAreSkipped)
{
    HttpMessage message;
    message.add_wrapper();
    message.add_wrapper()->mutable_packet();
    message.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response()->set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    message.add_wrapper()->mutable_re_sync_packet();
    const std::string bytes = message.SerializeAsString() + requestBytes({{HttpMessage::HTTP_METHOD_GET, "/api/version"}});

    expectSettingsEndpointOnly(responseOf(answer(bytes, 200, folder())));
}

TEST_F(SimulatedRestAnswer, aCutMessageIsAnsweredFromWhatParsed)
{
    const std::string whole = requestBytes({{HttpMessage::HTTP_METHOD_GET, "/api/version"}, {HttpMessage::HTTP_METHOD_GET, "/api/1/settings"}});
    const std::string first = requestBytes({{HttpMessage::HTTP_METHOD_GET, "/api/version"}});
    const std::string cut = whole.substr(0, first.size() + 4);

    const HttpMessage_Response response = responseOf(answer(cut, 200, folder()));
    expectSettingsEndpointOnly(response);
    EXPECT_FALSE(response.HasExtension(SettingsV1::response));
}

TEST_F(SimulatedRestAnswer, zeroFilledOrEmptyRequestGetsTheStatusOnly)
{
    for (const std::string &request : {std::string(), std::string(40, '\0')}) {
        const HttpMessage_Response response = responseOf(answer(request, 200, folder()));
        EXPECT_EQ(fieldCount(response), 1u) << request.size();
    }
}

TEST_F(SimulatedRestAnswer, undeclaredStatusTravelsAsItsNumber)
{
    const std::string reply = answer(requestBytes({{HttpMessage::HTTP_METHOD_GET, "/api/version"}}), 299, folder());

    HttpMessage message;
    google::protobuf::LogSilencer quiet;
    EXPECT_FALSE(message.ParseFromString(reply)); // the status the receiver requires is not one it knows
    ASSERT_TRUE(message.ParsePartialFromString(reply));
    ASSERT_EQ(message.wrapper_size(), 2);
    const HttpMessage_Response &response = message.wrapper(1).packet().contents().response();
    EXPECT_FALSE(response.has_status());
    ASSERT_EQ(response.unknown_fields().field_count(), 1);
    EXPECT_EQ(response.unknown_fields().field(0).number(), 3);
    EXPECT_EQ(response.unknown_fields().field(0).varint(), 299u);
    expectSettingsEndpointOnly(response);
}
