#pragma once

#include "SessionID.h"
#include "tether_export.h"

#include <QString>

// One failure of a watch operation. The fields are read directly by the workflow.
class TETHER_EXPORT SessionError
{
public:
    SessionError();
    SessionError(int code, const SessionID &id, const QString &info, const QString &file);
    SessionError(const SessionError &other);
    SessionError &operator=(const SessionError &other);
    ~SessionError();

    QString getTypeString() const;
    // Codes 20-23 and 25.
    bool isMinor() const;
    // "<MUID>: ERROR: <type> (Info <info> file <file>)"
    QString toString() const;

    int mType;
    SessionID mSessionId;
    QString mInfo;
    QString mFile;
};
