#pragma once

#include "basicmessage.pb.h"
#include "messagetypes.pb.h"
#include "sportcommon.pb.h"

#include <cstdint>
#include <utility>

// Lays records out as a watch writes a stream: a resync packet and the checksum kind first, a
// resync packet again every 100 records, a checksum packet at the end.
template<typename Stream>
class StreamBuilder
{
public:
    using Wrapper = std::remove_pointer_t<decltype(std::declval<Stream &>().add_wrapper())>;

    StreamBuilder(uint32_t messageType, uint32_t version, uint32_t startUtc)
        : m_word(messageType << protobuf::sport::BasicMessage::MESSAGE_LSHIFT_TYPE
                 | version << protobuf::sport::BasicMessage::MESSAGE_LSHIFT_VERSION)
        , m_utc(startUtc)
    {
        resync();
        m_stream.add_wrapper()->mutable_checksum_type_packet()->set_checksum_type(
            protobuf::sport::CHECKSUM_TYPE_CRC_32);
    }

    // The wrapper of the next record.
    Wrapper *record(uint32_t utc)
    {
        m_utc = utc;
        if (++m_records % 100 == 0)
            resync();
        return m_stream.add_wrapper();
    }

    Stream take()
    {
        m_stream.add_wrapper()->mutable_checksum_packet()->set_contents(std::string(4, '\x5A'));
        return std::move(m_stream);
    }

private:
    void resync()
    {
        auto *packet = m_stream.add_wrapper()->mutable_re_sync_packet();
        packet->set_re_sync_word(protobuf::sport::MessageTypes::RESYNC_VALUE);
        packet->set_message_type_version(m_word);
        packet->set_timestamp_utc_seconds(m_utc);
        packet->set_offset_seconds(3600);
    }

    Stream m_stream;
    uint32_t m_word;
    uint32_t m_utc;
    uint64_t m_records = 0;
};
