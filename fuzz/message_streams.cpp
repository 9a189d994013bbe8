// The watch's typed message streams: the first byte picks the message type, the rest is its
// wire form. What parses is written, and that parses and is written again to the same bytes.
#include "TypedStreams.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {


std::unique_ptr<google::protobuf::Message> newMessage(const char *name)
{
    const auto *type = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
    if (!type)
        std::abort(); // a stream named here that the library does not have
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *name = kTypedStreams[data[0] % (sizeof kTypedStreams / sizeof *kTypedStreams)];
    auto message = newMessage(name);
    if (!message->ParsePartialFromArray(data + 1, int(size - 1)))
        return 0;
    const std::string once = message->SerializePartialAsString();
    auto again = newMessage(name);
    if (!again->ParsePartialFromString(once) || again->SerializePartialAsString() != once)
        std::abort();
    return 0;
}
