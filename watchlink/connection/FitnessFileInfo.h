#pragma once

#include "tether_export.h"

#include <QString>
#include <map>
#include <string>

// The catalogue of watch file ids: their text forms ("0x" + 8 lower-case hex digits, type
// prefixes "0x" + 4), the fixed files and types, and the read priority of every file.
// Text comparisons are case-sensitive; a file is of a type when its text starts with the prefix.
class TETHER_EXPORT FitnessFileInfo
{
public:
    FitnessFileInfo() = delete;

    static QString getLifeQType();
    static bool isLifeQ(const QString &fileId);
    static bool isLifeQ(unsigned int fileId);
    static QString getOHRCSVName();
    static bool isOHRCSV(const QString &fileId);
    static QString getPacelingType();
    static bool isPaceling(const QString &fileId);
    static QString getHeartRateLogType();
    static bool isHeartRateLog(const QString &fileId);
    static QString getBadActivityName();
    static bool isBadActivity(const QString &fileId);
    static QString getCrashLogName();
    static bool isCrashLog(const QString &fileId);
    static QString getWatchLogType();
    static bool isWatchLog(const QString &fileId);
    static QString getExtraWatchLogName();
    static bool isExtraWatchLog(const QString &fileId);
    static QString getWatchLogConfigName();
    static bool isWatchLogConfig(const QString &fileId);
    static QString getSoftwareInfoName();
    static bool isSoftwareInfo(const QString &fileId);
    static QString getTreadmillCalibrationName();
    static bool isTreadmillCalibration(const QString &fileId);
    static QString getFirmwarePkgName();
    static QString getMakeMKBinRetryName();
    static QString getEncodedEphemerisName();
    static QString getDecodedEphemerisName();
    static QString getCourseSummaryName();
    static QString getRecentCoursesName();
    static QString getGolfHistoryName();
    static QString getGolfScorecardPrefix();
    static QString getGolfFilePrefix();
    static std::string getGolfPayloadName();
    static QString getGolfFixMapsName();
    static QString getManifestName();
    static QString getPreferencesName();
    static QString getSettingsName();
    static QString getSettingsBackupName();
    static QString workoutFileType();
    static bool isWorkoutFile(const QString &fileId);
    static QString stepFileType();
    static bool isStepFile(const QString &fileId);
    static QString getRestRequestName();
    static QString getRestResponseName();

    // "0x" (any case with `prefixCase` Qt::CaseInsensitive) followed by `minDigits` to
    // `maxDigits` hexadecimal digits of either case: the shape of an id before it names a file
    // on the watch or on disk.
    static bool isHexFileId(const QString &text, int minDigits, int maxDigits,
        Qt::CaseSensitivity prefixCase = Qt::CaseSensitive);

    static void init();
    static void setPriority(int priority, unsigned int type, unsigned int number);
    static void setPriority(int priority, unsigned int type);
    static int GetPriority(unsigned int fileId);
    // Unparsable text gives the default priority.
    static int GetPriority(const std::string &fileIdText);

    static constexpr int DefaultPriority = 10000000;

private:
    static std::map<unsigned int, int> mFileNoPriorities;
    static std::map<unsigned int, int> mFileTypePriorities;
};
