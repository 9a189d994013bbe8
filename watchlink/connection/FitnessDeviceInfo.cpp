/*
 * Holds what a watch reports about itself and derives from it what that model can do. The
 * revision, product id and version texts are made well-formed on the way in, and serialize() and
 * deserialize() carry the record to and from JSON. The family and feature predicates decode the
 * stored product id on each call through getProductIdValue(), which gives 0 for an id it cannot
 * read. Features are partly built on families, so changing a family's range also changes those
 * features. Firmware version and SystemConfig matter only to the REST and playlist answers.
 */
#include "FitnessDeviceInfo.h"

#include "Logger.h"
#include "StringUtils.h"
#include "SystemConfig.h"
#include "Time.h"
#include "VersionChecker.h"

#include <json/json.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

bool inRange(unsigned int v, unsigned int low, unsigned int high) { return v >= low && v <= high; }

// The eight digits after an optional "0x", byte pairs reversed; empty when not eight long.
std::optional<std::string> reversedDigits(const std::string &productId)
{
    // The prefix is matched in lower case only; "0X" stays in the text and counts towards the
    // length.
    const std::string digits = productId.compare(0, 2, "0x") == 0 ? productId.substr(2) : productId;
    if (digits.size() != 8)
        return std::nullopt;
    // "0xDC070000" becomes "000007DC", which is 2012 in hex.
    return digits.substr(6, 2) + digits.substr(4, 2) + digits.substr(2, 2) + digits.substr(0, 2);
}

// Length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
size_t utf8SequenceAt(const std::string &text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    // Bounds for the second byte only; later bytes take the full 0x80 to 0xBF. The narrowed cases
    // below shut out overlong forms (0xE0, 0xF0), surrogates (0xED) and values above U+10FFFF
    // (0xF4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end when the text stops
    // inside a sequence.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

// The record's texts come from the watch, or from a file; each byte that is not part of
// well-formed UTF-8 becomes U+FFFD here, where every record is filled, so that the record
// is the same after a save and a load as the JSON form writes it.
std::string wellFormed(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8SequenceAt(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte, not by the length the lead byte announced, so valid text after
            // a broken sequence survives. "A" followed by a cut-off 0xE2 0x82 gives "A" and two
            // U+FFFD.
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

} // namespace

void FitnessDeviceInfo::setHwRevision(const std::string &revision) { mHwRevision = wellFormed(revision); }

void FitnessDeviceInfo::setProductId(const std::string &productId) { mProductId = wellFormed(productId); }

void FitnessDeviceInfo::setSwVersion(const std::string &version) { mSwVersion = wellFormed(version); }

FitnessDeviceInfo::FitnessDeviceInfo()
    : mConnectTime(Util::Time::now().getSecs())
{
}

FitnessDeviceInfo::FitnessDeviceInfo(const std::wstring &muid)
    : mMUID(muid)
    , mConnectTime(Util::Time::now().getSecs())
{
}

FitnessDeviceInfo::~FitnessDeviceInfo() = default;

SessionID FitnessDeviceInfo::getSessionID() const { return SessionID(mMUID); }

// The connect time is left out, so two readings of the same watch taken at different moments
// compare equal. The volume statuses do count, although serialize() does not write them.
bool FitnessDeviceInfo::operator==(const FitnessDeviceInfo &other) const
{
    return mMUID == other.mMUID && mHwRevision == other.mHwRevision && mProductId == other.mProductId
        && mSwVersion == other.mSwVersion && mBLEVersion == other.mBLEVersion && mInRecovery == other.mInRecovery
        && mIsFirstUse == other.mIsFirstUse && mIntVolStatus == other.mIntVolStatus
        && mExtVolStatus == other.mExtVolStatus;
}

bool FitnessDeviceInfo::operator!=(const FitnessDeviceInfo &other) const { return !(*this == other); }

std::string FitnessDeviceInfo::serialize() const
{
    Json::Value root(Json::objectValue);
    root["MUID"] = Util::narrow(mMUID);
    root["hwRevision"] = mHwRevision;
    root["productId"] = mProductId;
    root["swVersion"] = mSwVersion;
    root["bleVersion"] = Json::UInt(mBLEVersion);
    root["inRecovery"] = Json::UInt(mInRecovery ? 1 : 0);
    root["isFirstUse"] = Json::UInt(mIsFirstUse ? 1 : 0);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, root);
}

bool FitnessDeviceInfo::deserialize(const std::string &json)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // Text that does not parse leaves the record untouched.
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors))
        return false;

    // Fields are replaced one by one; a type error keeps those read before it.
    try {
        // A byte each, as serialize writes it; kept well-formed, so a second load gives the same.
        mMUID = Util::widen(wellFormed(root["MUID"].asString()));
        setHwRevision(root["hwRevision"].asString());
        setProductId(root["productId"].asString());
        setSwVersion(root["swVersion"].asString());
        mBLEVersion = root["bleVersion"].asUInt();
        mInRecovery = root["inRecovery"].asUInt() != 0;
        mIsFirstUse = root["isFirstUse"].asUInt() != 0;
    } catch (const Json::Exception &e) {
        Logger::LogError(0, "FitnessDeviceInfo::deserialize",
            QStringLiteral("Parse:%1 Error:%2").arg(QString::fromStdString(json), QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

// An unreadable id gives 0, which lies in no family's range. Predicates phrased as a negation or
// an upper limit still answer true for it, such as isGPSDevice() and tryToFixFiles().
unsigned int FitnessDeviceInfo::getProductIdValue() const
{
    const std::optional<std::string> digits = reversedDigits(mProductId);
    if (!digits)
        return 0;
    // Only a stored JSON file can hold non-hex text; it must not end every predicate in an exception.
    try {
        return Util::strToNum<unsigned int>(*digits, 16);
    } catch (const std::domain_error &) {
        return 0;
    }
}

// The same number as getProductIdValue(), but as decimal text: "0xDC070000" gives "2012". An id
// that cannot be decoded comes back as it is without its prefix, so "0x0" gives "0".
std::string FitnessDeviceInfo::getProductIdSwapped() const
{
    const std::string text = mProductId.compare(0, 2, "0x") == 0 ? mProductId.substr(2) : mProductId;
    const std::optional<std::string> digits = reversedDigits(mProductId);
    if (!digits)
        return text;
    try {
        return Util::numToStr(Util::strToNum<unsigned int>(*digits, 16), 10);
    } catch (const std::domain_error &) {
        return text;
    }
}

// Shared by both volumes. A status not listed here gives 0, so a new one has no effect until it
// gets a case.
int FitnessDeviceInfo::getVolAction(unsigned int status) const
{
    switch (status) {
    case 1:
        return 3;
    case 3:
    case 9:
    case 12:
    case 13:
    case 15:
    case 21:
        return 2;
    case 18:
        return 1;
    default:
        return 0;
    }
}

int FitnessDeviceInfo::getIntVolAction() const { return getVolAction(mIntVolStatus); }

// Without mass storage the external status is ignored, whatever value it holds.
int FitnessDeviceInfo::getExtVolAction() const { return hasMassStorage() ? getVolAction(mExtVolStatus) : 0; }

bool FitnessDeviceInfo::isPervoDevice() const { return inRange(getProductIdValue(), 2012, 2016); }

bool FitnessDeviceInfo::isTaskelDevice() const
{
    const unsigned int v = getProductIdValue();
    return inRange(v, 2017, 2021) || v == 2025 || v == 2026;
}

bool FitnessDeviceInfo::isMundroDevice() const { return inRange(getProductIdValue(), 3001, 3004); }

bool FitnessDeviceInfo::isGravikDevice() const { return getProductIdValue() == 4001; }

bool FitnessDeviceInfo::isSopwenDevice() const { return getProductIdValue() == 2011; }

// Families overlap: 2012 to 2016 are Pervo as well as Druma, while 2011 is cut out of the range
// and belongs to Sopwen alone.
bool FitnessDeviceInfo::isDrumaDevice() const
{
    const unsigned int v = getProductIdValue();
    return inRange(v, 2001, 2016) && v != 2011;
}

bool FitnessDeviceInfo::isQuilletDevice() const
{
    const unsigned int v = getProductIdValue();
    return v == 1100 || v == 1101;
}

bool FitnessDeviceInfo::isZentheDevice() const { return getProductIdValue() == 2022; }

bool FitnessDeviceInfo::isVantorDevice() const
{
    const unsigned int v = getProductIdValue();
    return v == 2023 || v == 2024;
}

bool FitnessDeviceInfo::isEskariDevice() const { return inRange(getProductIdValue(), 1006, 1011); }

bool FitnessDeviceInfo::isCardioDevice() const
{
    const unsigned int v = getProductIdValue();
    return inRange(v, 1003, 1005) || v == 2004 || v == 2005 || inRange(v, 2007, 2010) || inRange(v, 2014, 2016)
        || inRange(v, 2019, 2021) || v == 2025 || v == 2026;
}

bool FitnessDeviceInfo::isMusicDevice() const
{
    // Tested on the raw texts, since "0x0" is too short to decode and would give 0, which is in
    // none of the ranges below. Both texts must match.
    if (mHwRevision == "0x0" && mProductId == "0x0")
        return true;
    const unsigned int v = getProductIdValue();
    return v == 2001 || inRange(v, 2004, 2006) || v == 2010 || v == 2013 || v == 2015 || v == 2016 || v == 2018
        || v == 2020 || v == 2021 || v == 2026;
}

bool FitnessDeviceInfo::hasMassStorage() const { return isMusicDevice(); }

bool FitnessDeviceInfo::isGPSDevice() const { return !isMundroDevice(); }

bool FitnessDeviceInfo::hasLanguageSupport() const { return !isMundroDevice(); }

bool FitnessDeviceInfo::isGolfDevice() const
{
    return isQuilletDevice() || isSopwenDevice() || isZentheDevice() || isVantorDevice();
}

bool FitnessDeviceInfo::isGolfV1MapDevice() const { return isQuilletDevice(); }

// True for whatever is not listed, including Druma ids below 2012 and an id that cannot be read.
bool FitnessDeviceInfo::waitForEphemerisUpdated() const
{
    return !(isPervoDevice() || isTaskelDevice() || isZentheDevice() || isVantorDevice());
}

bool FitnessDeviceInfo::hasRestInterface() const
{
    // These families have the interface whatever their firmware; from here on only Druma ids can
    // still answer true, so Sopwen and Zenthe get false.
    if (isMundroDevice() || isTaskelDevice() || isVantorDevice())
        return true;
    if (!isDrumaDevice())
        return false;
    const QString version = QString::fromUtf8(mSwVersion.c_str(), int(mSwVersion.size()));
    // The disabling setting is asked first and so wins over both the version and the enabling
    // setting. Firmware older than 1.3.300 then needs to be enabled explicitly, while later
    // firmware has the interface by default.
    if (SystemConfig::IsDrumaRestDisabled(version))
        return false;
    if (VersionChecker::isOlder(version, QStringLiteral("1.3.300")))
        return SystemConfig::IsDrumaRestEnabled(version);
    return true;
}

bool FitnessDeviceInfo::tryToFixFiles() const
{
    const unsigned int v = getProductIdValue();
    // Together the two tests accept each value up to 1101, including the 0 of an unreadable id.
    return v < 1100 || isQuilletDevice();
}

bool FitnessDeviceInfo::updateRTC() const { return getProductIdValue() >= 2000; }

int FitnessDeviceInfo::getMaximumPlaylists() const
{
    if (!isMusicDevice())
        return 0;
    // Must precede the version test, as Taskel music models get 20 on any firmware. For another
    // music model such as 2010, version 1.3.250 gives 10 and 1.3.252 gives 20.
    if (isTaskelDevice())
        return 20;
    const QString version = QString::fromUtf8(mSwVersion.c_str(), int(mSwVersion.size()));
    return VersionChecker::isOlder(version, QStringLiteral("1.3.251")) ? 10 : 20;
}
