// Qt 5.15's JSON reader leaks the earlier value of a repeated key when that value is an object
// or an array ({"a":{},"a":1}): a fault of Qt, not of the parsers fuzzed here, that would end
// every run of a target whose parser reads JSON with it. This takes the place of
// QJsonDocument::fromJson in such a target and calls Qt's own with the leak checker looking
// away from what Qt allocates inside; everything else stays checked.
#include <QJsonDocument>

#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstdlib>

QJsonDocument QJsonDocument::fromJson(const QByteArray &json, QJsonParseError *error)
{
    using FromJson = QJsonDocument (*)(const QByteArray &, QJsonParseError *);
    static const auto qt = reinterpret_cast<FromJson>(
        ::dlsym(RTLD_NEXT, "_ZN13QJsonDocument8fromJsonERK10QByteArrayP15QJsonParseError"));
    if (!qt)
        std::abort();
    const __lsan::ScopedDisabler unchecked;
    return qt(json, error);
}
