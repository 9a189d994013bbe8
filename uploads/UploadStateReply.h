#pragma once

#include "courier_export.h"

#include <QString>

// One answer of the activity service to an upload or to a poll of its processing state.
struct COURIER_EXPORT UploadStateReply
{
    enum class Kind {
        NotJson,
        // A value of the wrong JSON type; `error` holds the JSON library's text.
        TypeError,
        Pending,
        Finished,
        // Any other processing state, the empty one included.
        OtherState,
    };

    // `text` is the reply as received, already cut at its first NUL.
    static UploadStateReply read(const QString &text);

    Kind kind = Kind::NotJson;
    QString state;
    // With Finished.
    QString status;
    // With Pending; empty when the reply has none.
    QString activityId;
    QString error;
};
