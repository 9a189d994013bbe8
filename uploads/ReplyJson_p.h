#pragma once

#include <QString>
#include <json/value.h>

// Reading the web service's JSON answers as the upload code expects them: any top-level value
// parses; a member read as text accepts text, null (or a missing member, read as "") and a
// boolean ("true", "false"), and calls everything else a type error with the JSON library's
// own wording.
namespace ReplyJson {

// False for text that is not one whole JSON document.
bool parse(const QString &text, Json::Value &root);

// `container` must be an object or null; false with `error` set otherwise, or when the member
// holds a number, an array or an object.
bool readText(const Json::Value &container, const char *key, QString &text, QString &error);

// The type error of reading a member of something that is neither an object nor null.
QString notAnObjectError();

} // namespace ReplyJson
