// The configuration service's reply body, as a successful fetch merges it: a body that is no
// JSON object changes nothing; any other gives each key the value of prefs.ini's [Config],
// else of "orvane_config", else of the built-in defaults, else of the document; the
// "<section>:<key>" entries of "orvane_config" reach prefs.ini, except those the service may
// not set; and every lookup answers. The body as the log shows it is masked once and for all,
// and, still a document, holds "***" for every string of a secret's name.
#include "ConfigService.h"
#include "FuzzSettings.h"

#include <QCoreApplication>
#include <QMap>
#include <json/reader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

class Service : public ConfigService
{
public:
    Service()
        : ConfigService(Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")), nullptr)
    {
    }
    using ConfigService::loggableBody;
    using ConfigService::mergeReply;
};

using Texts = QMap<QString, QString>;

bool parse(const char *begin, const char *end, Json::Value &document)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(begin, end, &document, &errors);
}

QString text(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

// A name that is not well-formed UTF-8 cannot be looked up by its text; such documents are
// only looked up, not checked.
bool exact(const std::string &name)
{
    return text(name).toUtf8() == QByteArray(name.data(), int(name.size()));
}

// The string members of an object; false when a name is not exact.
bool strings(const Json::Value &object, Texts &out, Texts *colonNames = nullptr)
{
    if (!object.isObject())
        return true;
    bool allExact = true;
    for (const std::string &member : object.getMemberNames()) {
        allExact = allExact && exact(member);
        const Json::Value &value = object[member];
        if (!value.isString())
            continue;
        const QString name = text(member);
        if (colonNames && name.contains(QLatin1Char(':')))
            colonNames->insert(name, text(value.asString()));
        else
            out.insert(name, text(value.asString()));
    }
    return allExact;
}

bool refused(const QString &section, const QString &key)
{
    const auto is = [](const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; };
    return is(section, "Proxy") || (is(section, "Environment") && (is(key, "ActivityHomePath") || is(key, "ClearDefaultCaCertificates")))
        || (is(section, "App") && (is(key, "PalloURL") || is(key, "PlaylistFolderRoot")));
}

// The names that IniFile::SetKeyValue takes.
bool iniHolds(const QString &section, const QString &key)
{
    for (const char c : { ';', ']', '\r', '\n' })
        if (section.contains(QLatin1Char(c)))
            return false;
    for (const char c : { '=', ';', '\r', '\n' })
        if (key.contains(QLatin1Char(c)))
            return false;
    return key.isEmpty() || (!key.front().isSpace() && key.front() != QLatin1Char('['));
}

void fail(const char *what, const QString &name)
{
    std::fprintf(stderr, "%s: %s\n", what, name.toUtf8().toHex().constData());
    std::abort();
}

// Every string member of a secret's name, at any depth, reads "***".
void checkMasked(const Json::Value &value)
{
    if (value.isArray()) {
        for (const Json::Value &element : value)
            checkMasked(element);
        return;
    }
    if (!value.isObject())
        return;
    for (const std::string &member : value.getMemberNames()) {
        const QString name = text(member);
        const Json::Value &child = value[member];
        if (child.isString() && SystemConfig::isSecretKey(name.mid(name.lastIndexOf(QLatin1Char(':')) + 1))
            && child.asString() != "***")
            fail("the logged body shows a secret", name);
        checkMasked(child);
    }
}

void lookUp(const Service &service, const QStringList &keys)
{
    for (const QString &key : keys) {
        service.getServiceUrl(key);
        service.getServiceRequest(key, QStringLiteral("token"), QStringLiteral("secret"), false);
    }
    service.getSupportLinks();
    service.getServerTimeDiff();
    QString program, environment, rest;
    service.getEnvValues(program, environment, rest);
    service.isProgram(QStringLiteral("beta"));
    service.isEnvironment(QStringLiteral("test"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    // The system's CA certificates, read once a process at the first secure request, take
    // seconds with the sanitizers: read here, not within the first input's time limit.
    fuzzUserData(QByteArray());
    ConfigService::setDefaultCaCertificates();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Service *const service = [] {
        fuzzUserData(QByteArray());
        return new Service;
    }();
    fuzzUserData(QByteArray());

    const char *begin = reinterpret_cast<const char *>(data);
    Json::Value document;
    const bool isObject = parse(begin, begin + size, document) && document.isObject();
    const QString shown = Service::loggableBody(QString::fromUtf8(begin, int(size)));
    if (Service::loggableBody(shown) != shown)
        fail("masking the logged body again changed it", shown);
    const QByteArray shownBytes = shown.toUtf8();
    Json::Value shownDocument;
    if (isObject && parse(shownBytes.constData(), shownBytes.constData() + shownBytes.size(), shownDocument))
        checkMasked(shownDocument);
    Json::Value defaultsDocument;
    SystemConfig::getConfigServiceDefaults(defaultsDocument);
    Texts defaults;
    strings(defaultsDocument, defaults);

    QStringList keys = defaults.keys();
    if (document.isObject())
        for (const std::string &member : document.getMemberNames())
            keys << text(member);
    Texts before;
    for (const QString &key : keys)
        before.insert(key, service->getConfigValue(key));

    const bool merged = service->mergeReply(QByteArray(begin, int(size)), 0);
    if (merged != isObject)
        fail("merged a body that is no object, or refused an object", QString());
    if (!merged) {
        for (const QString &key : keys)
            if (service->getConfigValue(key) != before.value(key))
                fail("a refused body changed a value", key);
        lookUp(*service, keys);
        return 0;
    }

    Texts top, orvane, prefs;
    bool allExact = strings(document, top);
    const Json::Value *orvaneConfig = document.find("orvane_config", "orvane_config" + std::strlen("orvane_config"));
    if (orvaneConfig)
        allExact = strings(*orvaneConfig, orvane, &prefs) && allExact;

    // prefs.ini started empty: a refused entry is not there afterwards.
    for (auto entry = prefs.cbegin(); entry != prefs.cend(); ++entry) {
        const int colon = entry.key().lastIndexOf(QLatin1Char(':'));
        const QString section = entry.key().left(colon);
        const QString key = entry.key().mid(colon + 1);
        QString value;
        const bool set = SystemConfig::getKeyValue(section, key, value);
        if (refused(section, key)) {
            if (set)
                fail("the service set a refused pref", entry.key());
        } else if (allExact && iniHolds(section, key) && value != entry.value()) {
            fail("a pref of orvane_config was not set", entry.key());
        }
    }

    if (allExact) {
        Texts config;
        for (const QString &key : SystemConfig::getKeys(QStringLiteral("Config"))) {
            QString value;
            SystemConfig::getKeyValue(QStringLiteral("Config"), key, value);
            config.insert(key, value);
            keys << key;
        }
        keys << orvane.keys();
        for (const QString &key : keys) {
            const QString expected = config.contains(key) ? config.value(key)
                : orvane.contains(key)                    ? orvane.value(key)
                : defaults.contains(key)                  ? defaults.value(key)
                                                          : top.value(key);
            if (service->getConfigValue(key) != expected)
                fail("a value does not follow the precedence", key);
        }
    }
    lookUp(*service, keys);
    return 0;
}
