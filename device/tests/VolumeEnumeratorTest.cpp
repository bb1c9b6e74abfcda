/*
 * Runs VolumeEnumerator on a fake machine that reports two removable drives and fails every other
 * lookup. The enumerator owns the fake and questions it during Refresh; the test then reads the
 * volume map and the device list. It shows that volumes without readable names still get entries
 * of their own, and that a failed SetupAPI listing makes Refresh return false without dropping
 * them.
 */
#include "device/light/VolumeEnumerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A machine with two removable drives whose volume names cannot be read and
// whose SetupAPI refuses to list anything.
class BrokenMachine final : public IDeviceDiscovery {
public:
    // Bit 0 stands for A, so P is bit 15 and Q is bit 16, which gives the mask 0x18000.
    DWORD GetLogicalDrives() override { return (1u << ('P' - 'A')) | (1u << ('Q' - 'A')); }
    UINT GetDriveType(const wchar_t*) override { return DRIVE_REMOVABLE; }
    BOOL GetVolumeNameForVolumeMountPoint(const wchar_t*, wchar_t*, DWORD) override
    {
        // ERROR_NOT_READY is 21, the number the test looks for in the placeholder name.
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    DWORD QueryDosDevice(const wchar_t*, wchar_t*, DWORD) override { return 0; }
    BOOL GetDiskFreeSpaceEx(const wchar_t*, ULARGE_INTEGER*) override { return FALSE; }
    bool GetDeviceNumber(const wchar_t*, STORAGE_DEVICE_NUMBER*) override { return false; }
    bool QueryStorageDescriptor(const wchar_t*, std::vector<BYTE>&) override { return false; }
    HDEVINFO GetClassDevs(const GUID*) override
    {
        SetLastError(ERROR_ACCESS_DENIED);
        // SetupAPI signals a failed listing with this value and not with null.
        return INVALID_HANDLE_VALUE;
    }
    BOOL DestroyDeviceInfoList(HDEVINFO) override { return FALSE; }
    BOOL EnumDeviceInfo(HDEVINFO, DWORD, SP_DEVINFO_DATA*) override { return FALSE; }
    BOOL EnumDeviceInterfaces(HDEVINFO, SP_DEVINFO_DATA*, const GUID*, DWORD, SP_DEVICE_INTERFACE_DATA*) override
    {
        return FALSE;
    }
    BOOL GetDeviceInterfaceDetail(HDEVINFO, SP_DEVICE_INTERFACE_DATA*, SP_DEVICE_INTERFACE_DETAIL_DATA_W*, DWORD,
                                  DWORD*) override
    {
        return FALSE;
    }
    BOOL GetDeviceRegistryProperty(HDEVINFO, SP_DEVINFO_DATA*, DWORD, BYTE*, DWORD, DWORD*) override { return FALSE; }
    CONFIGRET GetParent(DEVINST*, DEVINST) override { return CR_NO_SUCH_DEVNODE; }
    CONFIGRET GetChild(DEVINST*, DEVINST) override { return CR_NO_SUCH_DEVNODE; }
    CONFIGRET GetSibling(DEVINST*, DEVINST) override { return CR_NO_SUCH_DEVNODE; }
    CONFIGRET GetDeviceIdSize(ULONG*, DEVINST) override { return CR_NO_SUCH_DEVNODE; }
    CONFIGRET GetDeviceId(DEVINST, wchar_t*, ULONG) override { return CR_NO_SUCH_DEVNODE; }
};

} // namespace

TEST(VolumeEnumerator, UnreadableVolumeNamesKeepApartAndAFailingSetupCallFailsTheRefresh)
{
    VolumeEnumerator enumerator(std::make_unique<BrokenMachine>());
    EXPECT_FALSE(enumerator.Refresh());
    // Under one shared placeholder name the second volume would have replaced the first, leaving a
    // single entry.
    ASSERT_EQ(enumerator.VolumeMap().size(), 2u);
    std::vector<wchar_t> letters;
    for (const auto& [name, info] : enumerator.VolumeMap()) {
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // check.
        EXPECT_EQ(name.rfind(L"<unknown vol name> uniqueIdx=", 0), 0u) << name;
        EXPECT_NE(name.find(L"winErr=21"), std::wstring::npos) << name;
        EXPECT_EQ(info.deviceNumber, 0xFFFFFFFFu);
        letters.push_back(info.letter);
    }
    // Sorted so that the comparison does not depend on the order of the map.
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, (std::vector<wchar_t>{L'P', L'Q'}));
    EXPECT_TRUE(enumerator.Devices().empty());
    // P is in the volume map, yet the lookup gives null while no device is listed.
    EXPECT_EQ(enumerator.FindByLetter(L'p', nullptr, nullptr), nullptr);
}
