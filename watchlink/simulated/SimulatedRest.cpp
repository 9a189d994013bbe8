/*
 * Builds the simulated watch's reply to a tunnelled HTTP message. Each packet of the message is
 * looked at in turn, and the GETs it knows add their body, as a protobuf extension, to one shared
 * response. Requests it does not know add nothing, so the reply then carries the bare status.
 * Nothing is kept between calls; the settings file is read anew for each settings request.
 */
#include "SimulatedRest_p.h"

#include "apiversion.pb.h"
#include "httpmessage.pb.h"
#include "settingsprotobufs.pb.h"

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>

using protobuf::http::ApiVersion;
using protobuf::http::HttpMessage;
using protobuf::http::HttpMessage_Contents;
using protobuf::http::HttpMessage_PacketWrapper;
using protobuf::http::HttpMessage_Request;
using protobuf::http::HttpMessage_Response;
using protobuf::http::HttpTypes;
using protobuf::http::settings::SettingsV1;

namespace {

const int kStatusField = 3;

// "RESTResponse" comes from the watch folder: a number that is no declared status still
// travels as field 3 (the receiver then rejects the reply) instead of tripping the
// generated setter's range check.
void setStatus(HttpMessage_Response &response, int status)
{
    // The unknown-field path widens through a signed type first, so -1 travels as the
    // sign-extended 64-bit varint that protobuf uses for negative enum values.
    if (HttpMessage::StatusType_IsValid(status))
        response.set_status(static_cast<HttpMessage::StatusType>(status));
    else
        response.mutable_unknown_fields()->AddVarint(kStatusField, static_cast<std::uint64_t>(static_cast<std::int64_t>(status)));
}

// Announces the same settings URL that answer() matches, so a client that follows the endpoint
// gets a body.
void addApiVersion(HttpMessage_Response &response)
{
    auto *endpoint = response.MutableExtension(ApiVersion::response)->mutable_api()->add_endpoints();
    endpoint->set_endpointtype(HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
    endpoint->set_endpoint("/api/1/settings");
}

void addSettings(HttpMessage_Response &response, const std::string &folder)
{
    SettingsV1 *settings = response.MutableExtension(SettingsV1::response);
    std::ifstream in(folder + "/settingsSync", std::ios::binary);
    // Once the file opens, its contents count even if empty or only partly parsed; the built-in
    // profile below is for a file that does not open. Parsing clears the message first, so a
    // repeated request does not double the settings.
    if (in) {
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() <= INT_MAX)
            settings->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
        return;
    }
    auto *profile = settings->mutable_userprofile();
    auto *birth = profile->mutable_dateofbirth();
    birth->set_year(1970);
    birth->set_month(protobuf::sport::MONTH_OF_YEAR_JANUARY);
    birth->set_day(1);
    profile->set_gender(protobuf::sport::GENDER_MALE);
}

// Gives null for a wrapper with no packet, no contents or no request in it. The pointer refers
// into `wrapper`, so the parsed message must outlive it.
const HttpMessage_Request *requestOf(const HttpMessage_PacketWrapper &wrapper)
{
    if (wrapper.Packets_case() != HttpMessage_PacketWrapper::kPacket || !wrapper.packet().has_contents())
        return nullptr;
    const HttpMessage_Contents &contents = wrapper.packet().contents();
    if (contents.RequestOrResponse_case() != HttpMessage_Contents::kRequest)
        return nullptr;
    return &contents.request();
}

} // namespace

namespace SimulatedRest {

std::string answer(const unsigned char *request, std::size_t size, int status, const std::string &folder)
{
    HttpMessage_Response response;
    setStatus(response, status);

    // A failed parse keeps what it read, and that part is answered.
    HttpMessage incoming;
    // The parser takes an int length; a larger message is left unparsed and gets the bare status.
    if (size <= INT_MAX)
        incoming.ParseFromArray(request, static_cast<int>(size));
    for (const HttpMessage_PacketWrapper &wrapper : incoming.wrapper()) {
        const HttpMessage_Request *get = requestOf(wrapper);
        if (!get || get->method() != HttpMessage::HTTP_METHOD_GET)
            continue;
        if (get->url() == "/api/version")
            addApiVersion(response);
        else if (get->url() == "/api/1/settings")
            addSettings(response, folder);
    }

    HttpMessage reply;
    // The first wrapper stays empty and the response goes into the second.
    reply.add_wrapper();
    *reply.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response() = std::move(response);
    // Partial: an undeclared status leaves the required field to the unknown fields.
    std::string bytes(reply.ByteSizeLong(), '\0');
    reply.SerializePartialToArray(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

} // namespace SimulatedRest
