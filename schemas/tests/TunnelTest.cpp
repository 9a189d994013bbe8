/*
 * Pins down how HTTP messages packed in protobuf streams behave on the wire: the exact bytes they
 * serialise to, which inputs a parse refuses, and what happens to enum numbers and extensions the
 * schema does not declare. Inputs are either built through the generated setters or written as hex
 * and turned into bytes by fromHex(). Some cases also run against the HttpMessageContentsAsBytes
 * types, which must take the same bytes and give them back unchanged. The tests share no state,
 * only the getRequestStream() helper.
 */
#include "SchemaTestSupport.h"

#include "httpmessage.pb.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <vector>

using namespace SchemaTestSupport;
using protobuf::http::HttpMessage;
using protobuf::http::HttpMessage_Contents;
using protobuf::http::HttpMessage_Request;
using protobuf::http::HttpMessageContentsAsBytes;

namespace {

// "/api/version" in hex, twelve bytes.
const char kApiVersionPath[] = "2F 61 70 69 2F 76 65 72 73 69 6F 6E";

// Builds a stream of one wrapper holding a GET. Each mutable_ call creates its submessage on first
// use, and `request` points into `stream`, which owns it.
HttpMessage getRequestStream(const std::string &url)
{
    HttpMessage stream;
    auto *request = stream.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request();
    request->set_method(HttpMessage::HTTP_METHOD_GET);
    request->set_url(url);
    return stream;
}

} // namespace

TEST(TunnelMessages, getOfApiVersionRoundTripsWithoutExtensions)
{
    const std::string wire = getRequestStream("/api/version").SerializeAsString();
    // Each pair is a tag and a length, and each length counts everything after it: 12 url bytes
    // (0C) plus four bytes of method and url tags make 16 (10), then 18 (12), 20 (14) and 22 (16)
    // as each enclosing level adds its own two bytes.
    EXPECT_EQ(toHex(wire), std::string("0A 16 42 14 0A 12 0A 10 08 01 12 0C ") + kApiVersionPath);

    HttpMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(wire));
    ASSERT_EQ(parsed.wrapper_size(), 1);
    const HttpMessage_Contents &contents = parsed.wrapper(0).packet().contents();
    ASSERT_EQ(contents.RequestOrResponse_case(), HttpMessage_Contents::kRequest);
    EXPECT_EQ(contents.request().method(), HttpMessage::HTTP_METHOD_GET);
    EXPECT_EQ(contents.request().url(), "/api/version");
    std::vector<const google::protobuf::FieldDescriptor *> present;
    // ListFields() returns the fields that are set, extensions included, so a count of two leaves
    // room for method and url alone.
    contents.request().GetReflection()->ListFields(contents.request(), &present);
    EXPECT_EQ(present.size(), 2u);
    EXPECT_EQ(parsed.SerializeAsString(), wire);
}

// Required enum fields reject an undeclared number indirectly: the parser puts the number among
// the unknown fields, the required field stays unset, and ParseFromString() then fails for the
// missing field.
TEST(TunnelMessages, requiredEnumFieldsAcceptOnlyDeclaredNumbers)
{
    struct Case
    {
        const char *wire; // one Contents
        bool accepted;
    };
    // The numbers are varints, low seven bits first: 80 04 is 0 + 4 * 128 = 512, and A2 03 is 34 +
    // 3 * 128 = 418. The pairs 299/300 and 308/309 sit on either side of an edge of the declared
    // statuses.
    const Case cases[] = {
        {"0A 07 08 80 04 12 02 2F 78", true},  // method 512, url "/x"
        {"0A 05 08 04 12 01 2F", false},       // method 4
        {"0A 05 08 00 12 01 2F", true},        // HTTP_METHOD_UNKNOWN is declared
        {"12 03 18 A2 03", true},              // status 418
        {"12 03 18 AC 02", true},              // status 300
        {"12 03 18 B4 02", true},              // status 308
        {"12 03 18 B5 02", false},             // status 309
        {"12 03 18 AB 02", false},             // status 299
    };
    // The refused cases make protobuf log the missing required fields, which is expected here.
    google::protobuf::LogSilencer quiet;
    for (const Case &c : cases) {
        const std::string wire = fromHex(c.wire);
        for (const char *type : {"protobuf.http.HttpMessage.Contents",
                                 "protobuf.http.HttpMessageContentsAsBytes.Contents"}) {
            auto contents = newMessage(type);
            EXPECT_EQ(contents->ParseFromString(wire), c.accepted) << type << " " << c.wire;
            // A refused message lacks a required field, and SerializeAsString() expects them all
            // to be set.
            if (c.accepted) {
                EXPECT_EQ(contents->SerializeAsString(), wire) << type << " " << c.wire;
            }
        }
    }
}

TEST(TunnelMessages, undeclaredMethodLeavesTheFieldUnsetAndKeepsTheNumber)
{
    HttpMessage_Contents contents;
    // The partial parse skips the check for required fields, so the message can be inspected
    // although its method is missing. The url "/" is present, which leaves the method as the one
    // reason for IsInitialized() to be false.
    ASSERT_TRUE(contents.ParsePartialFromString(fromHex("0A 05 08 04 12 01 2F")));
    const HttpMessage_Request &request = contents.request();
    EXPECT_FALSE(request.has_method());
    EXPECT_FALSE(request.IsInitialized());
    const auto &unknown = request.GetReflection()->GetUnknownFields(request);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1);
    EXPECT_EQ(unknown.field(0).varint(), 4u);
}

TEST(TunnelMessages, undeclaredHeaderAndBodyTypesReadAsZero)
{
    // Unlike the request's method, these two type fields are not required, so an undeclared number
    // leaves them unset without failing the parse, and the getters fall back to the default. The
    // body type is the varint F1 07: 113 + 7 * 128 = 1009.
    HttpMessage_Request request;
    // method GET, url "/", headerField {type 33, data "a"}, type 1009
    ASSERT_TRUE(request.ParseFromString(fromHex("08 01 12 01 2F 22 05 08 21 12 01 61 30 F1 07")));
    ASSERT_EQ(request.headerfield_size(), 1);
    EXPECT_FALSE(request.headerfield(0).has_type());
    EXPECT_EQ(request.headerfield(0).type(), HttpMessage::REQUEST_HEADER_FIELD_UNKNOWN);
    EXPECT_FALSE(request.has_type());
    EXPECT_EQ(request.type(), HttpMessage::HTTP_MSG_BODY_UNKNOWN);
}

TEST(TunnelMessages, requestWithEmptyUrlIsInitialisedAndOneWithoutUrlIsNot)
{
    HttpMessage_Request request;
    request.set_method(HttpMessage::HTTP_METHOD_GET);
    EXPECT_FALSE(request.IsInitialized());
    // Setting an empty string still marks the field as present, which is what the required check
    // looks at. It is therefore written too, as a tag with length zero: 12 00.
    request.set_url("");
    EXPECT_TRUE(request.IsInitialized());
    EXPECT_EQ(toHex(request.SerializeAsString()), "08 01 12 00");
}

TEST(TunnelMessages, uninitialisedRequestFailsTheParseOfTheWholeStream)
{
    HttpMessage stream;
    // The method is left out on purpose, several levels below the stream. The required check
    // descends into submessages, so this one gap makes the outermost message uninitialised.
    stream.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request()->set_url("/");
    // The partial form is needed to write a message whose required method is missing.
    const std::string wire = stream.SerializePartialAsString();
    HttpMessage parsed;
    google::protobuf::LogSilencer quiet;
    EXPECT_FALSE(parsed.ParseFromString(wire));
    EXPECT_TRUE(parsed.ParsePartialFromString(wire));
}

TEST(TunnelMessages, unregisteredExtensionIsKeptAndWrittenBackUnchanged)
{
    // GET "/", then field 1001 (body type V1_LICENSE, no payload schema) holding three bytes.
    const std::string wire = fromHex("08 01 12 01 2F CA 3E 03 01 02 03");
    // The key CA 3E is 74 + 62 * 128 = 8010, which is 1001 * 8 + 2: field 1001, length-delimited.
    // With no extension registered for it, the parser keeps the three bytes as an unknown field,
    // and serialising writes them after the known ones.
    for (const char *type : {"protobuf.http.HttpMessage.Request",
                             "protobuf.http.HttpMessageContentsAsBytes.Request"}) {
        auto request = newMessage(type);
        ASSERT_TRUE(request->ParseFromString(wire));
        const auto &unknown = request->GetReflection()->GetUnknownFields(*request);
        ASSERT_EQ(unknown.field_count(), 1);
        EXPECT_EQ(unknown.field(0).number(), 1001);
        EXPECT_EQ(unknown.field(0).length_delimited(), fromHex("01 02 03"));
        EXPECT_EQ(toHex(request->SerializeAsString()), toHex(wire));
    }
}

TEST(TunnelMessages, mergingTwoRequestsAppendsTheirHeaderFields)
{
    HttpMessage_Request first;
    first.set_method(HttpMessage::HTTP_METHOD_GET);
    first.set_url("/a");
    auto *header = first.add_headerfield();
    header->set_type(HttpMessage::REQUEST_HEADER_FIELD_IF_NONE_MATCH);
    header->set_data("one");

    HttpMessage_Request second;
    second.set_method(HttpMessage::HTTP_METHOD_PUT);
    second.set_url("/b");
    // No type is set on this header, so the merged result shows that the two headers stay separate
    // entries instead of being combined.
    second.add_headerfield()->set_data("two");

    HttpMessage_Request merged;
    ASSERT_TRUE(merged.ParseFromString(first.SerializeAsString()));
    HttpMessage_Request other;
    ASSERT_TRUE(other.ParseFromString(second.SerializeAsString()));
    // Merging appends repeated fields, while a singular field set in `other` replaces the one in
    // `merged`. The order matters: merged the other way round, the result would be a GET of "/a"
    // with header "two" first.
    merged.MergeFrom(other);

    ASSERT_EQ(merged.headerfield_size(), 2);
    EXPECT_EQ(merged.headerfield(0).data(), "one");
    EXPECT_EQ(merged.headerfield(0).type(), HttpMessage::REQUEST_HEADER_FIELD_IF_NONE_MATCH);
    EXPECT_EQ(merged.headerfield(1).data(), "two");
    EXPECT_EQ(merged.method(), HttpMessage::HTTP_METHOD_PUT);
    EXPECT_EQ(merged.url(), "/b");
}

TEST(TunnelMessages, streamBytesParseUnchangedAsTheBytesTwin)
{
    HttpMessage stream = getRequestStream("/api/version");
    auto *response = stream.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    response->set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    response->set_type(HttpMessage::HTTP_MSG_BODY_EMPTY);
    auto *etag = response->add_headerfield();
    etag->set_type(HttpMessage::RESPONSE_HEADER_FIELD_ETAG);
    etag->set_data("\"1\"");
    const std::string wire = stream.SerializeAsString();

    HttpMessageContentsAsBytes twin;
    ASSERT_TRUE(twin.ParseFromString(wire));
    ASSERT_EQ(twin.wrapper_size(), 2);
    EXPECT_EQ(twin.wrapper(0).packet().contents().request().url(), "/api/version");
    EXPECT_EQ(twin.wrapper(1).packet().contents().response().headerfield(0).data(), "\"1\"");
    // Equal bytes alone would not show that the twin declares these fields, since undeclared ones
    // are written back as well. The reads by name above cover that.
    EXPECT_EQ(twin.SerializeAsString(), wire);
}
