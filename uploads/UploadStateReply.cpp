/*
 * Sorts one reply text into a kind by its processing state and reads just the one further field
 * that state needs.
 */
#include "UploadStateReply.h"

#include "ReplyJson_p.h"

UploadStateReply UploadStateReply::read(const QString &text)
{
    UploadStateReply reply;
    Json::Value root;
    if (!ReplyJson::parse(text, root))
        return reply;

    // Set before the reads, so a failed one returns with this kind; text that does not parse keeps
    // NotJson.
    reply.kind = Kind::TypeError;
    if (!ReplyJson::readText(root, "activityProcessingState", reply.state, reply.error))
        return reply;
    if (reply.state == QLatin1String("FINISHED")) {
        if (ReplyJson::readText(root, "activityProcessingStatus", reply.status, reply.error))
            reply.kind = Kind::Finished;
    } else if (reply.state == QLatin1String("PENDING")) {
        if (ReplyJson::readText(root, "activityId", reply.activityId, reply.error))
            reply.kind = Kind::Pending;
    } else {
        reply.kind = Kind::OtherState;
    }
    return reply;
}
