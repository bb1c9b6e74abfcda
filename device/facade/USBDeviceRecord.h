#pragma once
// One attached device of the full adapter, keyed by its USB instance path
// (USB\VID_vvvv&PID_pppp\serial), with the drive letters of its volumes.
// Owned by the adapter's record map; the thread that calls the adapter.
#include <map>
#include <string>
#include <utility>

class USBDeviceRecord {
public:
    USBDeviceRecord() = default;
    USBDeviceRecord(const USBDeviceRecord&) = delete;
    USBDeviceRecord& operator=(const USBDeviceRecord&) = delete;

    // Also sets the ids from the path and, past 22 characters, the serial.
    void SetInstanceId(const std::wstring& path);
    void SetDeviceName(const std::wstring& text) { m_deviceName = text; }
    void SetProduct(const std::wstring& text) { m_product = text; }
    void SetVendor(const std::wstring& text) { m_vendor = text; }
    void SetControllerType(int type) { m_controllerType = type; }

    const std::wstring& GetInstanceId() const { return m_instancePath; }
    const std::wstring& GetDeviceName() const { return m_deviceName; }
    const std::wstring& GetProduct() const { return m_product; }
    const std::wstring& GetVendor() const { return m_vendor; }
    const std::wstring& GetSerial() const { return m_serial; }
    int GetProductId() const { return m_productId; }
    int GetVendorId() const { return m_vendorId; }
    int GetControllerType() const { return m_controllerType; }

    // True when the letter had no name before (a new letter).
    bool SetLetterName(const std::wstring& name, wchar_t letter);
    // 0 letter unknown, 1 removed and letters remain, 2 removed the last.
    int RemoveLetter(wchar_t letter);
    // The instance path when the letter is the record's, else null.
    const wchar_t* InstanceIdIfHasLetter(wchar_t letter) const;
    size_t LetterCount() const { return m_letters.size(); }

    // Ascending letters; (0, empty) at the end. Adding or removing a letter
    // resets the cursor.
    void ResetLetterCursor();
    std::pair<wchar_t, std::wstring> NextLetter();

private:
    std::wstring m_instancePath, m_deviceName, m_product, m_vendor, m_serial;
    int m_productId = -1;
    int m_vendorId = -1;
    int m_controllerType = 2;
    std::map<wchar_t, std::wstring> m_letters;
    std::map<wchar_t, std::wstring>::const_iterator m_cursor = m_letters.end();
};
