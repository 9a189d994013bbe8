/*
 * Reads the service's final JSON reply into plain fields for the caller. Failures narrow the
 * result step by step: text that is no object leaves parsed false, an unusable start time or type
 * leaves only named false, and a badly typed subtask ends the list but keeps the entries before
 * it.
 */
#include "UploadResultReply.h"

#include "ReplyJson_p.h"

#include <limits>

namespace {

// False for a value that is not a non-negative number.
bool readStartTime(const Json::Value &value, qint64 &msecs)
{
    // A missing start time counts as 0 and can still name the workout.
    if (value.isNull()) {
        msecs = 0;
        return true;
    }
    if (value.isInt64()) {
        msecs = qint64(value.asInt64());
        return msecs >= 0;
    }
    // Reached only above the signed range, hence the cap.
    if (value.isUInt64()) {
        msecs = std::numeric_limits<qint64>::max();
        return true;
    }
    if (value.isDouble() && value.asDouble() >= 0) {
        const double d = value.asDouble();
        // 9.2e18 lies just below 2^63, past which the cast is undefined; 1500.7 becomes 1500.
        msecs = d >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(d);
        return true;
    }
    return false;
}

} // namespace

UploadResultReply UploadResultReply::read(const QString &text)
{
    UploadResultReply reply;
    Json::Value root;
    // A null root passes as an empty object: parsed, unnamed, no exports.
    if (!ReplyJson::parse(text, root) || !(root.isObject() || root.isNull()))
        return reply;
    reply.parsed = true;

    const Json::Value &type = root["type"];
    reply.named = readStartTime(root["startTime"], reply.startMSecs) && type.isString();
    if (reply.named) {
        QString error;
        ReplyJson::readText(root, "type", reply.type, error);
    } else {
        reply.startMSecs = 0;
    }

    const Json::Value &subtasks = root["subtasks"];
    if (subtasks.isNull())
        return reply;
    if (!subtasks.isArray()) {
        reply.typeError = QStringLiteral("in Json::Value::operator[](ArrayIndex)const: requires arrayValue");
        return reply;
    }
    for (Json::ArrayIndex i = 0; i < subtasks.size(); ++i) {
        const Json::Value &subtask = subtasks[i];
        Export entry;
        QString exporterId;
        if (!ReplyJson::readText(subtask, "exporterId", exporterId, reply.typeError)
            || !ReplyJson::readText(subtask, "result", entry.url, reply.typeError)
            || !ReplyJson::readText(subtask, "status", entry.status, reply.typeError)) {
            break;
        }
        entry.isFile = exporterId.startsWith(QLatin1String("File_"), Qt::CaseSensitive);
        // "File_GPX" becomes the file export "GPX"; "file_GPX" stays a link.
        entry.exporter = entry.isFile ? exporterId.mid(5) : exporterId;
        reply.exports.append(entry);
    }
    return reply;
}
