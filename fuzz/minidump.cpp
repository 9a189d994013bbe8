// The minidump printer on any bytes: faults are reported, never a crash.
#include "MinidumpPrinter.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MinidumpPrinter printer(std::vector<uint8_t>(data, data + size));
    std::ostringstream out, errors;
    printer.print(out, errors);
    return 0;
}
