// A step client's request line: whatever it holds, the answer is one JSON array line that
// starts with a verdict.
#include "FuzzCheck.h"

#include "StepRegistry.h"
#include "WireProtocol.h"

#include <json/json.h>

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built on the first input and shared by later ones; the protocol below is made anew for each
    // input.
    static StepWire::StepRegistry registry = [] {
        StepWire::StepRegistry r;
        r.addStep("^watch '([^']*)' reaches state '([^']*)' within ([0-9]*) seconds", "Fuzz.cpp:1",
                  [](const StepWire::StepArguments &args) {
                      args.get<std::string>(0);
                      // The pattern's third group also matches no digits at all, or more than an
                      // int can hold, so both reach this conversion.
                      args.get<int>(2);
                  });
        return r;
    }();
    StepWire::WireProtocol protocol(registry);
    const std::string answer = protocol.handle(std::string(reinterpret_cast<const char *>(data), size));
    if (answer.find('\n') != std::string::npos)
        fuzzFail("answer spans lines", QByteArray::fromStdString(answer));
    Json::Value value;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // The order matters: indexing by number is meant for arrays, so isArray comes first. An empty
    // array fails too, since value[0] then yields a null, which is no string.
    if (!reader->parse(answer.data(), answer.data() + answer.size(), &value, &errors) || !value.isArray() || !value[0].isString())
        fuzzFail("answer is no verdict array", QByteArray::fromStdString(answer));
    const std::string verdict = value[0].asString();
    if (verdict != "success" && verdict != "fail" && verdict != "pending")
        fuzzFail("unknown verdict", QByteArray::fromStdString(answer));
    return 0;
}
