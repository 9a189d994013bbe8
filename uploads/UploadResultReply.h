#pragma once

#include "courier_export.h"

#include <QString>
#include <QVector>

// The service's final reply to a workout upload as far as its exports go: when and what the
// activity was, and one entry per exporter, in the reply's order.
struct COURIER_EXPORT UploadResultReply
{
    struct Export
    {
        // "File_<name>" is a file export, anything else names a link export.
        bool isFile = false;
        QString exporter;
        QString url;
        QString status;
    };

    static UploadResultReply read(const QString &text);

    // A JSON object (or null).
    bool parsed = false;
    // "startTime" a non-negative number of milliseconds (0 when absent) and "type" text.
    bool named = false;
    qint64 startMSecs = 0;
    QString type;
    QVector<Export> exports;
    // The JSON library's text where the subtasks stopped on a value of the wrong type; the
    // exports before it are kept.
    QString typeError;
};
