// Locales.json: any document gives a list of locales, and every locale name is normalised to
// one of them or to the fallback.
#include "FuzzFile.h"
#include "Locales.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Locales locales;
    locales.init(QStringLiteral("de_DE"), fuzzInputFile(data, size, "Locales.json"));
    for (const Locales::Item &item : locales.getAvailable()) {
        locales.normalise(item.locale);
        locales.getDeviceValue(item.locale);
        locales.findLocaleIndex(item.language);
    }
    locales.normalise(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
