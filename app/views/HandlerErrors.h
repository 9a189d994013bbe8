#pragma once

#include "hearth_export.h"

#include <QObject>
#include <QString>

struct ErrorData;

// The error pages a handler can show; the key names also appear in logs and acceptance steps.
class HEARTH_EXPORT HandlerErrors : public QObject
{
    Q_OBJECT

public:
    // A fixed underlying type: any int, negatives too, is a value the lookups may be asked about.
    enum Type : int {
        E_NO_ERROR = 0,
        E_WATCH_CONNECTION = 1,
        E_RECOVERY_MODE = 2,
        E_VOLUME_BROKEN_PROBLEM = 3,
        E_INT_VOLUME_PROBLEM = 4,
        E_EXT_VOLUME_PROBLEM = 5,
        E_TRY_REBOOT_PROBLEM = 6,
        E_CONFIG_PROBLEM = 7,
        E_CONFIG_FATAL_PROBLEM = 8,
        E_CONFIG_UNAVAILABLE_PROBLEM = 9,
        E_CONFIG_UNAVAILABLE_TIME_PROBLEM = 10,
        E_ORVANE_NOT_COMPATIBLE = 11,
        E_FIRMWARE_CHECK_FAILED = 12,
        E_GET_KIVALO_USER = 13,
        E_REGISTRATION_ERROR = 14,
        E_NETWORK_ERROR = 15,
        E_UPLOAD_WORKOUT_ERROR = 16,
        E_UPLOAD_STEP_ERROR = 17,
        E_QUICKFIX_ERROR = 18,
        E_PROCESS_MANIFEST_ERROR = 19,
        E_INTERNAL_ERROR = 20,
        E_FIX_MAPS = 21,
        E_FIX_COURSE_INDEX = 22,
        E_ORVANE_UNSUPPORTED_OS = 23,
        E_CANNOT_CONNECT = 24,
        E_REST_SYNC_ERROR = 25,
        E_ORVANE_DOWNLOAD_FAILED = 26,
        E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM = 27,
        E_CRASH_REPORT_NOT_SENT = 28,
        // The watch answered, and refused what was asked of it.
        E_WATCH_REFUSED = 29,
    };
    Q_ENUM(Type)

    // The key name of a type; empty for a value without one.
    static QString toString(Type type);

    // The row of the error-page table for a type (ErrorData.h), or null for a type without
    // one: E_NO_ERROR and values outside the enum.
    static const ErrorData *errorData(Type type);
};
