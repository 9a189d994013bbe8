/*
 * Keeps a device's ids in a form that can be compared. The constructor and SetMUID store the MUID
 * upper-cased, so DetectedSameDevice and operator== can compare it directly. The location
 * identifier stays as reported, and operator== folds its case on each comparison.
 */
#include "DeviceNav.h"

#include <cctype>

namespace {

// toupper of the C library: letters of the single-byte range change, all else stays.
std::wstring upperCased(std::wstring text)
{
    for (wchar_t &c : text) {
        // std::toupper is defined only for unsigned char values and EOF, so wider characters must
        // not reach it.
        if (c >= 0 && c <= 0xff)
            c = static_cast<wchar_t>(std::toupper(static_cast<int>(c)));
    }
    return text;
}

DeviceNav gNoDevice;

} // namespace

DeviceNav::DeviceNav() = default;

DeviceNav::DeviceNav(
    const std::wstring &muid, const std::wstring &identifier, unsigned long vendorId, unsigned long productId)
    : m_muid(upperCased(muid))
    , m_locationIdentifier(identifier)
    , m_path(identifier)
    , m_vendorId(vendorId)
    , m_productId(productId)
{ }

DeviceNav::DeviceNav(const DeviceNav &other) = default;
DeviceNav &DeviceNav::operator=(const DeviceNav &other) = default;
DeviceNav::~DeviceNav() = default;

// The caller owns the copy and must delete it.
DeviceNav *DeviceNav::Clone() const
{
    return new DeviceNav(*this);
}

bool DeviceNav::DetectedSameDevice(const DeviceNav &other) const
{
    return m_muid == other.m_muid;
}

// Points to one shared object with static storage: it must not be deleted, and a change through
// the pointer is seen by every user.
DeviceNav *DeviceNav::NoDevice()
{
    return &gNoDevice;
}

std::wstring DeviceNav::GetNameFromUSBID(const std::wstring &id)
{
    // "a#b#c#d" is cut to "a#b#c", whose last '#' leaves "c". With one '#', the text before it is
    // returned; with none, the whole id.
    const std::wstring head = id.substr(0, id.rfind(L'#'));
    const std::wstring::size_type last = head.rfind(L'#');
    return last == std::wstring::npos ? head : head.substr(last + 1);
}

void DeviceNav::SetMUID(const std::wstring &muid)
{
    m_muid = upperCased(muid);
}

bool DeviceNav::IsConnected() const
{
    const int state = m_state;
    // 10 lies between the accepted numbers but does not count as connected.
    return (state >= 2 && state <= 9) || state == 11 || state == 12;
}

bool DeviceNav::IsInstalling() const
{
    const int state = m_state;
    return state >= 5 && state <= 9;
}

bool DeviceNav::operator==(const DeviceNav &other) const
{
    return m_muid == other.m_muid
        && upperCased(m_locationIdentifier) == upperCased(other.m_locationIdentifier);
}
