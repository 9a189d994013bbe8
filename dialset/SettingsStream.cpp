/*
 * Converts a settings document to and from the settings stream: wrap() writes a re-sync packet and
 * one document packet, and unwrap() takes such a stream or a bare document. The opening re-sync
 * packet is what tells the two forms apart.
 */
#include "SettingsStream_p.h"

#include "basicmessage.pb.h"
#include "messagetypes.pb.h"
#include "settingsprotobufs.pb.h"

#include <cstdint>

using protobuf::http::settings::SettingsV1;
using protobuf::http::settings::SettingsV1Message;
using protobuf::http::settings::SettingsV1Message_PacketWrapper;
using protobuf::sport::BasicMessage;
using protobuf::sport::MessageTypes;

namespace {

const std::uint32_t kTypeVersion = (std::uint32_t(MessageTypes::MESSAGE_TYPE_SETTINGS) << BasicMessage::MESSAGE_LSHIFT_TYPE)
    | (std::uint32_t(SettingsV1::VERSION) << BasicMessage::MESSAGE_LSHIFT_VERSION);

// Compares the sync word and the message type but not the version, so a stream of another settings
// version is accepted too.
bool isSettingsResync(const SettingsV1Message_PacketWrapper &wrapper)
{
    if (wrapper.Packets_case() != SettingsV1Message_PacketWrapper::kReSyncPacket)
        return false;
    const auto &resync = wrapper.re_sync_packet();
    const std::uint32_t type = (resync.message_type_version() >> BasicMessage::MESSAGE_LSHIFT_TYPE) & 0xffffu;
    return resync.re_sync_word() == std::uint32_t(MessageTypes::RESYNC_VALUE) && type == MessageTypes::MESSAGE_TYPE_SETTINGS;
}

} // namespace

namespace SettingsStream {

QByteArray wrap(const SettingsV1 &document)
{
    SettingsV1Message stream;
    auto *resync = stream.add_wrapper()->mutable_re_sync_packet();
    resync->set_re_sync_word(MessageTypes::RESYNC_VALUE);
    resync->set_message_type_version(kTypeVersion);
    *stream.add_wrapper()->mutable_packet()->mutable_contents() = document;
    const std::string bytes = stream.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

bool unwrap(const QByteArray &bytes, SettingsV1 *document)
{
    SettingsV1Message stream;
    // Parsing alone proves little, since protobuf keeps unknown fields and other bytes may parse
    // as a stream; hence the check of the first wrapper.
    if (stream.ParseFromArray(bytes.constData(), bytes.size()) && stream.wrapper_size() > 0
        && isSettingsResync(stream.wrapper(0))) {
        document->Clear();
        // A later packet replaces an earlier one whole, without merging. A stream with no document
        // packet gives an empty document and still true.
        for (const auto &wrapper : stream.wrapper()) {
            if (wrapper.Packets_case() == SettingsV1Message_PacketWrapper::kPacket)
                *document = wrapper.packet().contents();
        }
        return true;
    }
    document->Clear();
    return document->ParseFromArray(bytes.constData(), bytes.size());
}

} // namespace SettingsStream
