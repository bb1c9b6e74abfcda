#include "device/facade/USBDeviceRecord.h"

#include "device/facade/DeviceHelpers.h"

void USBDeviceRecord::SetInstanceId(const std::wstring& path)
{
    m_instancePath = path;
    m_vendorId = ParseVendorId(path.c_str());
    m_productId = ParseProductId(path.c_str());
    m_serial = path.size() > 22 ? path.substr(22) : std::wstring();
}

bool USBDeviceRecord::SetLetterName(const std::wstring& name, wchar_t letter)
{
    std::wstring& slot = m_letters[letter];
    const bool wasNew = slot.empty();
    slot = name;
    m_cursor = m_letters.end();
    return wasNew;
}

int USBDeviceRecord::RemoveLetter(wchar_t letter)
{
    if (m_letters.erase(letter) == 0)
        return 0;
    m_cursor = m_letters.end();
    return m_letters.empty() ? 2 : 1;
}

const wchar_t* USBDeviceRecord::InstanceIdIfHasLetter(wchar_t letter) const
{
    return m_letters.count(letter) ? m_instancePath.c_str() : nullptr;
}

void USBDeviceRecord::ResetLetterCursor()
{
    m_cursor = m_letters.begin();
}

std::pair<wchar_t, std::wstring> USBDeviceRecord::NextLetter()
{
    if (m_cursor == m_letters.end())
        return {0, std::wstring()};
    auto result = *m_cursor;
    ++m_cursor;
    return result;
}
