// RFC 822 dates of HTTP headers, as the web service sends them. As fast as the other header
// parsers: the parser builds its ICU formatters once per thread, not for every text.
#include "RFC822Date.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    RFC822Date::parse(text.c_str());
    return 0;
}
