// The request file 0x00890000 of a simulated watch: any bytes get an answer that parses.
#include "SimulatedRest_p.h"

#include "httpmessage.pb.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string reply = SimulatedRest::answer(data, size, 200, "/nonexistent-orvane-fuzz");
    protobuf::http::HttpMessage message;
    if (!message.ParseFromString(reply))
        std::abort();
    return 0;
}
