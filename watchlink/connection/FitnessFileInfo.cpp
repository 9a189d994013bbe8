/*
 * Maps watch file ids to fixed names, type checks and priorities. An id is a 32-bit number with
 * the type in its upper 16 bits and a number within that type in the lower 16; the text checks
 * compare a prefix for a type and the whole string for a single file. Priorities sit in two static
 * maps that init() fills through the setPriority() overloads. GetPriority() triggers that fill on
 * first use, then tries the exact id, the type and finally DefaultPriority. The maps have no lock
 * of their own, so priorities must not be changed while other threads look them up.
 */
#include "FitnessFileInfo.h"

#include "StringUtils.h"

#include <mutex>
#include <stdexcept>

// Keyed by the full id; an entry here wins over the one for its type.
std::map<unsigned int, int> FitnessFileInfo::mFileNoPriorities;
// Keyed by the type alone: id 0x00b10007 is looked up as 0xb1 and gives 4101.
std::map<unsigned int, int> FitnessFileInfo::mFileTypePriorities;

QString FitnessFileInfo::getLifeQType() { return QStringLiteral("0x00a6"); }
bool FitnessFileInfo::isLifeQ(const QString &fileId) { return fileId.startsWith(getLifeQType()); }
// Compares the whole upper half, so 0x00a60001 matches and 0x01a60001 does not. Letter case plays
// no part here, while the text overload misses "0x00A60001".
bool FitnessFileInfo::isLifeQ(unsigned int fileId) { return (fileId >> 16) == 0xa6; }
QString FitnessFileInfo::getOHRCSVName() { return QStringLiteral("0x00a80000"); }
bool FitnessFileInfo::isOHRCSV(const QString &fileId) { return fileId == getOHRCSVName(); }
QString FitnessFileInfo::getPacelingType() { return QStringLiteral("0x0071"); }
bool FitnessFileInfo::isPaceling(const QString &fileId) { return fileId.startsWith(getPacelingType()); }
QString FitnessFileInfo::getHeartRateLogType() { return QStringLiteral("0x0092"); }
bool FitnessFileInfo::isHeartRateLog(const QString &fileId) { return fileId.startsWith(getHeartRateLogType()); }
QString FitnessFileInfo::getBadActivityName() { return QStringLiteral("0x00ffffff"); }
bool FitnessFileInfo::isBadActivity(const QString &fileId) { return fileId == getBadActivityName(); }
QString FitnessFileInfo::getCrashLogName() { return QStringLiteral("0x00013000"); }
bool FitnessFileInfo::isCrashLog(const QString &fileId) { return fileId == getCrashLogName(); }
QString FitnessFileInfo::getWatchLogType() { return QStringLiteral("0x00ab"); }
bool FitnessFileInfo::isWatchLog(const QString &fileId) { return fileId.startsWith(getWatchLogType()); }
QString FitnessFileInfo::getExtraWatchLogName() { return QStringLiteral("0x00c10008"); }
bool FitnessFileInfo::isExtraWatchLog(const QString &fileId) { return fileId == getExtraWatchLogName(); }
QString FitnessFileInfo::getWatchLogConfigName() { return QStringLiteral("0x00a40001"); }
bool FitnessFileInfo::isWatchLogConfig(const QString &fileId) { return fileId == getWatchLogConfigName(); }
QString FitnessFileInfo::getSoftwareInfoName() { return QStringLiteral("0x00020001"); }
bool FitnessFileInfo::isSoftwareInfo(const QString &fileId) { return fileId == getSoftwareInfoName(); }
QString FitnessFileInfo::getTreadmillCalibrationName() { return QStringLiteral("0x00010099"); }
bool FitnessFileInfo::isTreadmillCalibration(const QString &fileId)
{
    return fileId == getTreadmillCalibrationName();
}
QString FitnessFileInfo::getFirmwarePkgName() { return QStringLiteral("0x000000f0"); }
// Begins with the workout prefix "0x0091", so isWorkoutFile() is true for this name as well.
QString FitnessFileInfo::getMakeMKBinRetryName() { return QStringLiteral("0x0091ffff"); }
QString FitnessFileInfo::getEncodedEphemerisName() { return QStringLiteral("0x00010100"); }
QString FitnessFileInfo::getDecodedEphemerisName() { return QStringLiteral("0x00010101"); }
QString FitnessFileInfo::getCourseSummaryName() { return QStringLiteral("0x00b00000"); }
QString FitnessFileInfo::getRecentCoursesName() { return QStringLiteral("0x00b00004"); }
QString FitnessFileInfo::getGolfHistoryName() { return QStringLiteral("0x00930000"); }
QString FitnessFileInfo::getGolfScorecardPrefix() { return QStringLiteral("0x0094"); }
QString FitnessFileInfo::getGolfFilePrefix() { return QStringLiteral("0x00b0"); }
std::string FitnessFileInfo::getGolfPayloadName() { return "0x00b00005"; }
QString FitnessFileInfo::getGolfFixMapsName() { return QStringLiteral("0x00f21111"); }
QString FitnessFileInfo::getManifestName() { return QStringLiteral("0x00020005"); }
QString FitnessFileInfo::getPreferencesName() { return QStringLiteral("0x00f20000"); }
QString FitnessFileInfo::getSettingsName() { return QStringLiteral("0x00850000"); }
QString FitnessFileInfo::getSettingsBackupName() { return QStringLiteral("0x00850001"); }
QString FitnessFileInfo::workoutFileType() { return QStringLiteral("0x0091"); }
bool FitnessFileInfo::isWorkoutFile(const QString &fileId) { return fileId.startsWith(workoutFileType()); }
QString FitnessFileInfo::stepFileType() { return QStringLiteral("0x00b1"); }
bool FitnessFileInfo::isStepFile(const QString &fileId) { return fileId.startsWith(stepFileType()); }
QString FitnessFileInfo::getRestRequestName() { return QStringLiteral("0x00890000"); }
QString FitnessFileInfo::getRestResponseName() { return QStringLiteral("0x00890001"); }

// Checks the shape only, not whether the id is known. Upper-case digits pass whatever `prefixCase`
// says, so "0x00A60001" is accepted here although the type checks above, which compare with
// lower-case text, would not match it.
bool FitnessFileInfo::isHexFileId(const QString &text, int minDigits, int maxDigits, Qt::CaseSensitivity prefixCase)
{
    // Text shorter than two characters gives a negative count, which any `minDigits` of 0 or more
    // rejects. "0x00b00005" has 10 characters and so 8 digits.
    const int digits = text.size() - 2;
    if (digits < minDigits || digits > maxDigits || !text.startsWith(QLatin1String("0x"), prefixCase))
        return false;
    for (int i = 2; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Compares against the ASCII ranges, so digits of other scripts are refused.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

void FitnessFileInfo::init()
{
    // The order matters: the two fill loops below only touch types without a value yet.
    setPriority(2100, 0x01, 0x0100);
    setPriority(2104, 0x01, 0x0104);
    setPriority(1000, 0x01, 0x0099);
    setPriority(1000, 0x01, 0x3000);
    setPriority(1200, 0x02, 0x0001);
    setPriority(9000, 0x71);
    setPriority(9110, 0x81);
    setPriority(4500, 0x83);
    setPriority(4600, 0x84);
    setPriority(1000, 0x00, 0x0012);
    setPriority(1000, 0x00, 0x0112);
    setPriority(9998, 0xf0, 0);
    setPriority(9999, 0x85);
    setPriority(4100, 0x91);
    setPriority(4101, 0xb1);
    setPriority(7010, 0xa1, 0);
    setPriority(7020, 0xa2, 0);
    setPriority(7050, 0xf0);
    // Entered explicitly so that the 0x81 to 0xff loop below does not give this type 8020.
    setPriority(DefaultPriority, 0xf1);
    setPriority(1000, 0xf2, 0);
    setPriority(1100, 0x02, 0x0005);
    setPriority(2000, 0xf2, 0x1111);
    setPriority(2010, 0xb0);
    setPriority(2020, 0xb0, 0x0005);
    setPriority(2030, 0xb0, 0);
    // Keeps 0xa6 at the default; without this entry the next loop would give it 7000.
    setPriority(DefaultPriority, 0xa6);

    // emplace() leaves an existing key alone, which is what protects the values set above. Type
    // 0xa7 gets 7000 here.
    for (unsigned int type = 0xa0; type <= 0xaf; ++type)
        mFileTypePriorities.emplace(type, 7000);
    // Must follow the 0xa0 to 0xaf loop, since its range includes those types and would otherwise
    // claim them with 8020. Type 0xb2 gets 8020, while 0xb0 keeps 2010.
    for (unsigned int type = 0x81; type <= 0xff; ++type)
        mFileTypePriorities.emplace(type, 8020);
}

void FitnessFileInfo::setPriority(int priority, unsigned int type, unsigned int number)
{
    // Type 0xb0 with number 5 becomes key 0x00b00005. `number` is not masked, so it must fit in 16
    // bits or it would alter the type part. A repeated call replaces the earlier value.
    mFileNoPriorities[(type << 16) | number] = priority;
}

void FitnessFileInfo::setPriority(int priority, unsigned int type)
{
    mFileTypePriorities[type] = priority;
}

// With the values from init(), 0x00b00005 gives 2020 by exact id, 0x00b00007 gives 2010 by its
// type 0xb0, and 0x00010055 gives DefaultPriority because type 0x01 has only exact entries.
int FitnessFileInfo::GetPriority(unsigned int fileId)
{
    // Every session thread asks; the tables are filled once before the first lookup.
    static std::once_flag filled;
    // Threads that arrive during the fill wait until it is done. The fill is skipped when the
    // exact table already has entries, for instance after an explicit init().
    std::call_once(filled, [] {
        if (mFileNoPriorities.empty())
            init();
    });

    const auto exact = mFileNoPriorities.find(fileId);
    if (exact != mFileNoPriorities.end())
        return exact->second;
    const auto byType = mFileTypePriorities.find(fileId >> 16);
    if (byType != mFileTypePriorities.end())
        return byType->second;
    return DefaultPriority;
}

int FitnessFileInfo::GetPriority(const std::string &fileIdText)
{
    // Only std::domain_error is turned into the default; any other exception type reaches the
    // caller.
    try {
        return GetPriority(Util::strToNum<unsigned int>(fileIdText, 16));
    } catch (const std::domain_error &) {
        return DefaultPriority;
    }
}
