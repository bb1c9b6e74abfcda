// What the light adapter sees of one drive letter, for the checks:
//   usb_query LETTER
// prints "letter=E serial=... vid=0781 pid=5567 letters=E" and ends with 0,
// or ends with 1 when the letter belongs to no USB storage device.
#include "device/light/UsbAdapterLight.h"

#include <cstdio>
#include <cwctype>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 || !std::iswalpha(argv[1][0])) {
        std::fwprintf(stderr, L"usage: usb_query LETTER\n");
        return 2;
    }
    UsbAdapterLight* adapter = UsbAdapterLight::AcquireInstance();
    int code = 1;
    if (adapter->EnumerateDevices(true, nullptr) && adapter->SelectDevice(argv[1][0])) {
        wchar_t letters[27] = {};
        adapter->GetDriveLetters(letters, 26);
        const DeviceHandle device = adapter->GetCurrentDevice();
        std::wprintf(L"letter=%lc serial=%ls vid=%04x pid=%04x letters=%ls\n",
                     static_cast<wint_t>(device), adapter->GetSerialNumber(),
                     static_cast<unsigned>(adapter->GetVendorId(device)),
                     static_cast<unsigned>(adapter->GetProductId(device)), letters);
        code = 0;
    } else {
        std::wprintf(L"letter=%lc none\n", static_cast<wint_t>(std::towupper(argv[1][0])));
    }
    adapter->Release();
    return code;
}
