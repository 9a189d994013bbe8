/*
 * Turns a web service answer into a JSON tree and reads members of it as text. parse comes first
 * and fills the root; readText then takes an object from that tree and reports a wrong type
 * through its error text.
 */
#include "ReplyJson_p.h"

#include <json/reader.h>
#include <exception>
#include <memory>

namespace ReplyJson {

bool parse(const QString &text, Json::Value &root)
{
    const QByteArray bytes = text.toUtf8();
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Trailing bytes after the document make it something other than a reply.
    builder["failIfExtra"] = true;
    // Nesting is bounded so a hostile answer cannot exhaust the stack.
    builder["stackLimit"] = 200;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value parsed;
    try {
        if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &parsed, &errors))
            return false;
    } catch (const std::exception &) {
        // The library throws where nesting passes the stack limit.
        return false;
    }
    // Only a full parse reaches the caller's root; on failure it keeps its old value.
    root.swap(parsed);
    return true;
}

QString notAnObjectError()
{
    return QStringLiteral("in Json::Value::operator[](char const*)const: requires objectValue or nullValue");
}

bool readText(const Json::Value &container, const char *key, QString &text, QString &error)
{
    // Looking up a name in an array or a scalar is an error in JsonCpp, so it is ruled out first.
    // On a null container the const lookup yields null, hence an empty text.
    if (!container.isNull() && !container.isObject()) {
        error = notAnObjectError();
        return false;
    }
    const Json::Value &value = container[key];
    switch (value.type()) {
    case Json::nullValue:
        text = QLatin1String("");
        return true;
    case Json::booleanValue:
        text = value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case Json::stringValue: {
        const char *begin = nullptr;
        const char *end = nullptr;
        // The pointer pair gives the length, so text with a zero byte inside is not cut short.
        value.getString(&begin, &end);
        text = QString::fromUtf8(begin, int(end - begin));
        return true;
    }
    default:
        error = QStringLiteral("Type is not convertible to string");
        return false;
    }
}

} // namespace ReplyJson
