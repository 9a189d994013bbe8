/*
 * Tests how the version answer travels as a protobuf extension of the HTTP response. The typed
 * message and a twin that declares the same field as raw bytes read the same wire data, so a
 * payload can be passed on unparsed without changing a byte. Further tests cover an absent or
 * empty extension, an enum number the schema lacks, and two language enums that must stay in step.
 */
#include "SchemaTestSupport.h"

#include "apiversion.pb.h"
#include "httpmessage.pb.h"
#include "httptypes.pb.h"

#include <gtest/gtest.h>

using namespace SchemaTestSupport;
using protobuf::http::ApiVersion;
using protobuf::http::ApiVersionContentsAsBytes;
using protobuf::http::HttpMessage;
using protobuf::http::HttpMessageContentsAsBytes;
using protobuf::http::HttpTypes;

namespace {

// The simulated watch's answer to a GET of "/api/version".
HttpMessage apiVersionAnswer()
{
    HttpMessage stream;
    auto *response = stream.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    response->set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    response->set_type(HttpMessage::HTTP_MSG_BODY_API_VERSION);
    // Each mutable_ call creates its level if absent, so this one chain marks the extension, the
    // api part and one endpoint as present.
    auto *endpoint = response->MutableExtension(ApiVersion::response)->mutable_api()->add_endpoints();
    endpoint->set_endpointtype(HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
    endpoint->set_endpoint("/api/1/settings");
    return stream;
}

} // namespace

TEST(ApiVersionAnswer, absentExtensionReadsTheDefaultAnswer)
{
    HttpMessage::Response response;
    EXPECT_FALSE(response.HasExtension(ApiVersion::response));
    const ApiVersion &answer = response.GetExtension(ApiVersion::response);
    EXPECT_FALSE(answer.has_deviceinfo());
    EXPECT_EQ(answer.api().version(), 0u);
    EXPECT_EQ(answer.api().endpoints_size(), 0);
    // Reading an absent extension creates nothing: it hands out the shared default instance, hence
    // the same address.
    EXPECT_EQ(&answer, &ApiVersion::default_instance());
}

TEST(ApiVersionAnswer, mutableExtensionMarksThePayloadPresent)
{
    HttpMessage::Response response;
    response.set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    response.MutableExtension(ApiVersion::response);
    EXPECT_TRUE(response.HasExtension(ApiVersion::response));
    // 18 is field 3 as a varint, and C8 01 is 72 + 128 = 200. B2 09 is 50 + 9 * 128 = 1202 = 150 *
    // 8 + 2, so field 150 with a length, which is 0 for the empty payload.
    EXPECT_EQ(toHex(response.SerializeAsString()), "18 C8 01 B2 09 00");
}

TEST(ApiVersionAnswer, bytesTwinHoldsTheExactSerialisedAnswer)
{
    const HttpMessage stream = apiVersionAnswer();
    const std::string wire = stream.SerializeAsString();
    const ApiVersion &answer = stream.wrapper(0).packet().contents().response().GetExtension(ApiVersion::response);

    HttpMessageContentsAsBytes twin;
    ASSERT_TRUE(twin.ParseFromString(wire));
    const auto &rawResponse = twin.wrapper(0).packet().contents().response();
    ASSERT_TRUE(rawResponse.HasExtension(ApiVersionContentsAsBytes::response));
    // The bytes field holds what follows the tag and length, which is exactly the typed message's
    // own serialisation.
    EXPECT_EQ(rawResponse.GetExtension(ApiVersionContentsAsBytes::response), answer.SerializeAsString());
    EXPECT_EQ(twin.SerializeAsString(), wire);

    HttpMessage back;
    ASSERT_TRUE(back.ParseFromString(twin.SerializeAsString()));
    const auto &parsed = back.wrapper(0).packet().contents().response().GetExtension(ApiVersion::response);
    ASSERT_EQ(parsed.api().endpoints_size(), 1);
    EXPECT_EQ(parsed.api().endpoints(0).endpoint(), "/api/1/settings");
}

TEST(ApiVersionAnswer, endpointWithUndeclaredKindStillCountsInTheList)
{
    ApiVersion answer;
    // api { endpoints { endpointType 12 } endpoints { endpointType 6 } }
    ASSERT_TRUE(answer.ParseFromString(fromHex("12 08 12 02 08 0C 12 02 08 06")));
    ASSERT_EQ(answer.api().endpoints_size(), 2);
    // The parser moves the undeclared number 12 to the endpoint's unknown fields. The list element
    // stays, so code that walks the list must expect an endpoint without a type.
    EXPECT_FALSE(answer.api().endpoints(0).has_endpointtype());
    EXPECT_EQ(answer.api().endpoints(0).endpointtype(), HttpTypes::ENDPOINT_TYPE_UNKNOWN);
    EXPECT_EQ(answer.api().endpoints(1).endpointtype(), HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
}

TEST(ApiVersionAnswer, tunnelLanguagesAreASeparateTypeWithTheSameNumbers)
{
    const auto *tunnel = HttpTypes::LanguageType_descriptor();
    const auto *sport = google::protobuf::DescriptorPool::generated_pool()->FindEnumTypeByName(
        "protobuf.sport.LanguageType");
    ASSERT_NE(sport, nullptr);
    EXPECT_NE(tunnel, sport);
    ASSERT_EQ(tunnel->value_count(), 21);
    ASSERT_EQ(sport->value_count(), tunnel->value_count());
    // The numbers run from 0 without gaps, so index and number agree. A language added to one enum
    // must be added to the other with the same name and number.
    for (int i = 0; i < tunnel->value_count(); ++i) {
        EXPECT_EQ(tunnel->value(i)->number(), i);
        EXPECT_EQ(sport->value(i)->name(), tunnel->value(i)->name());
        EXPECT_EQ(sport->value(i)->number(), tunnel->value(i)->number());
    }
}
