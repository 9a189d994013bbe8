// A watch's preferences document as it goes into the support archive: whatever the watch holds,
// the archived form is left out (false) or reads back without the account token pair.
#include "Preferences.h"
#include "WatchVacuum.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QByteArray archived;
    if (!WatchVacuum::withoutSecrets(document, archived))
        return 0;
    PreferenceData read;
    if (!populatePreferenceData(read, archived))
        std::abort();
    if (!read.iAuthToken.isEmpty() || !read.iTokenSecret.isEmpty())
        std::abort();
    return 0;
}
