/*
 * Holds one failure as a code, a session and two texts, and turns it into readable form. The code
 * doubles as the index into a table of texts, which getTypeString looks up and toString builds on.
 */
#include "SessionError.h"

namespace {
// The position is the code, so entries may not be moved or removed. The nullptr keeps place 10
// filled, so that 11 still finds its own text.
const char *const typeTexts[] = {
    "No Error", // 0
    "Device operation timedout",
    "Problem connecting device",
    "Request on disconnected device",
    "Error during read file",
    "Error during write file",
    "Error during delete file",
    "Error updating ephemeris",
    "Error checking ephemeris",
    "Error formatting device",
    nullptr, // 10: hardware reset has no text of its own
    "Error getting device info",
    "Error listing files",
    "Error rebooting device",
    "Error setting the time",
    "Error getting settings",
    "Error with format of file ID",
    "Error prodding the UI",
    "No file on device at all",
    "No files to read off device",
    "Read response, but no request", // 20
    "Write response, but no request",
    "Read/Write for unknown file",
    "Concurrent diff writes to file",
    "Request on unknown session",
    "Timeout of update of ephemeris", // 25
};
// Follows the table by itself: 26 entries now, for codes 0 to 25.
constexpr int typeCount = int(sizeof(typeTexts) / sizeof(typeTexts[0]));
} // namespace

SessionError::SessionError()
    : mType(0)
{
}

SessionError::SessionError(int code, const SessionID &id, const QString &info, const QString &file)
    : mType(code)
    , mSessionId(id)
    , mInfo(info)
    , mFile(file)
{
}

SessionError::SessionError(const SessionError &other) = default;
SessionError &SessionError::operator=(const SessionError &other) = default;
SessionError::~SessionError() = default;

QString SessionError::getTypeString() const
{
    // Code 10 passes the range test but has no text, so it gives "Unknown Error: 10".
    if (mType >= 0 && mType < typeCount && typeTexts[mType])
        return QString::fromUtf8(typeTexts[mType]);
    return QStringLiteral("Unknown Error: ") + QString::number(mType);
}

bool SessionError::isMinor() const
{
    // Codes below 20 wrap round to huge unsigned values, so one comparison rejects both sides of
    // the range.
    const unsigned int bit = static_cast<unsigned int>(mType) - 20u;
    if (bit > 5u)
        return false;
    // 0x2f is binary 101111, where only bit 4 is clear: 24 gives false, 25 tests bit 5 and gives
    // true.
    return (0x2fu >> bit) & 1u;
}

QString SessionError::toString() const
{
    return mSessionId.text() + QStringLiteral(": ERROR: ")
        + getTypeString() + QStringLiteral(" (Info ") + mInfo + QStringLiteral(" file ") + mFile
        + QStringLiteral(")");
}
