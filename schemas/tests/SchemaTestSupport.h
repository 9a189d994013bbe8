#pragma once

#include "HexBytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace SchemaTestSupport {

using hexbytes::fromHex;
using hexbytes::toHex;

// A new object of the generated class (not a dynamic message) named by its full name.
inline std::unique_ptr<google::protobuf::Message> newMessage(const std::string &fullName)
{
    const google::protobuf::Descriptor *type =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
    if (!type)
        throw std::invalid_argument("no generated message " + fullName);
    const google::protobuf::Message *prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
    return std::unique_ptr<google::protobuf::Message>(prototype->New());
}

} // namespace SchemaTestSupport
