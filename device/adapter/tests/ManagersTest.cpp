/*
 * Runs the SetupAPI and mount point managers over the described tree, and once over the real Win32
 * discovery under Wine. The setup manager lists volumes with their USB ids and physical names, and
 * the mount manager turns a physical name into a letter or a letter into an interface path, which
 * the setup manager resolves back to a USB id. The setup manager keeps the position of its
 * enumeration, so a second listing needs a reset. The restart test adds a watcher, whose window
 * must exist before the device is restarted.
 */
#include "device/adapter/MountPointManager.h"
#include "device/adapter/SetupDeviceManager.h"
#include "device/adapter/tests/AdapterTestSupport.h"
#include "device/tests/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cwctype>

namespace {

// For "ADPT0001_E" this gives "\\?\STORAGE#Volume#ADPT0001_E#" followed by the volume GUID.
std::wstring VolumePath(const wchar_t* serialAndLetter)
{
    return std::wstring(L"\\\\?\\STORAGE#Volume#") + serialAndLetter + L"#" + kVolumeGuid;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

struct VolumeRow {
    std::wstring usbId, path, physicalName;
    wchar_t letter;
};

// Walks from the manager's current position to the end, so a later call without ResetEnumeration
// would find nothing. The letter is not part of the enumeration; it comes from the physical name
// just returned.
std::vector<VolumeRow> AllVolumes(SetupDeviceManager& setup, MountPointManager& mounts)
{
    std::vector<VolumeRow> rows;
    VolumeRow row;
    while (setup.NextStorageVolume(row.usbId, row.path, row.physicalName)) {
        row.letter = mounts.GetDriveLetter(row.physicalName);
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(DescribedTreeManagers, ListTheStickVolumesWithTheirUsbDevicesLettersAndInterfaces)
{
    DescribedTreeFile tree(kAdapterTree);
    std::unique_ptr<IDeviceDiscovery> discovery = OpenDeviceDiscovery();
    SetupDeviceManager setup(*discovery);
    MountPointManager mounts(*discovery);
    EXPECT_EQ(setup.GetLastError(), 0u);
    EXPECT_EQ(mounts.GetLastError(), 0u);

    const std::vector<VolumeRow> rows = AllVolumes(setup, mounts);
    // The count must be fatal, because the loop below indexes a table of four rows by the number
    // of rows found.
    ASSERT_EQ(rows.size(), 4u) << "E, F, G and K; the card reader's letter sits on its disk";
    const struct {
        const wchar_t* usbId;
        const wchar_t* volume;
        wchar_t letter;
    } expected[] = {{kStickId, L"ADPT0001_E", L'E'},
                    {kStickId, L"ADPT0001_F", L'F'},
                    {L"USB\\VID_058F&PID_6387\\ADPT0002", L"ADPT0002_G", L'G'},
                    {L"USB\\VID_0781&PID_5571\\ADPT0003", L"ADPT0003_K", L'K'}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].usbId, expected[i].usbId) << i;
        EXPECT_EQ(rows[i].path, VolumePath(expected[i].volume)) << i;
        EXPECT_EQ(rows[i].letter, expected[i].letter) << "from " << std::string(rows[i].physicalName.begin(), rows[i].physicalName.end());
    }
    // After a reset the first volume comes again, which shows that the full listing has used
    // nothing up.
    setup.ResetEnumeration();
    VolumeRow first;
    ASSERT_TRUE(setup.NextStorageVolume(first.usbId, first.path, first.physicalName));
    EXPECT_EQ(first.path, rows[0].path);

    // The road of an arrival: letter, then interface, then USB device.
    const std::optional<std::wstring> path = mounts.GetVolumeInterfaceOfDrive(L'E');
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, rows[0].path);
    EXPECT_EQ(setup.GetUsbIdOfVolume(*path).value_or(L"none"), kStickId);
    // Dropping the first 4 characters removes "\\?\", so both spellings of the prefix must lead to
    // the same USB device.
    const std::wstring ntForm = L"\\??\\" + path->substr(4);
    EXPECT_EQ(setup.GetUsbIdOfVolume(ntForm).value_or(L"none"), kStickId);
    EXPECT_EQ(ntForm.substr(0, 4), L"\\??\\") << "the caller's text is left as it was";

    // Removable-only: the fixed disk's binary id and the reader's USBSTOR id answer none.
    EXPECT_FALSE(mounts.GetVolumeInterfaceOfDrive(L'G').has_value());
    EXPECT_FALSE(mounts.GetVolumeInterfaceOfDrive(L'H').has_value());
    // Lifting the filter makes the same two letters answer, so the refusals above came from the
    // filter and not from a failed lookup.
    mounts.SetRemovableOnly(false);
    const std::optional<std::wstring> reader = mounts.GetVolumeInterfaceOfDrive(L'H');
    ASSERT_TRUE(reader.has_value());
    // Only the first 16 characters are compared, in lower case, so the test does not depend on how
    // the path is capitalised.
    EXPECT_EQ(Lower(reader->substr(0, 16)), L"\\\\?\\usbstor#disk");
    EXPECT_TRUE(mounts.GetVolumeInterfaceOfDrive(L'G').has_value());
}

// The same two managers are used before, during and after the pull. They pass only if each query
// looks at the present tree instead of an answer remembered from the first call.
TEST(DescribedTreeManagers, FollowTheTreeFileWhenAStickIsPulledAndPluggedBack)
{
    DescribedTreeFile tree(kAdapterTree);
    std::unique_ptr<IDeviceDiscovery> discovery = OpenDeviceDiscovery();
    SetupDeviceManager setup(*discovery);
    MountPointManager mounts(*discovery);
    const std::wstring path = mounts.GetVolumeInterfaceOfDrive(L'E').value_or(L"");
    ASSERT_FALSE(path.empty());

    std::string pulled = kAdapterTree;
    // The replaced text, name="Stick", is 12 characters long and occurs only in the first device's
    // line, so the other sticks stay present.
    pulled.replace(pulled.find("name=\"Stick\""), 12, "present=no");
    tree.Rewrite(pulled);
    EXPECT_FALSE(mounts.GetVolumeInterfaceOfDrive(L'E').has_value());
    EXPECT_EQ(mounts.GetDriveLetter(L"\\Device\\HarddiskVolume69"), 0);
    EXPECT_FALSE(setup.GetUsbIdOfVolume(path).has_value());

    tree.Rewrite(kAdapterTree);
    EXPECT_EQ(mounts.GetVolumeInterfaceOfDrive(L'E').value_or(L""), path);
    EXPECT_EQ(mounts.GetDriveLetter(L"\\Device\\HarddiskVolume69"), L'E');
    EXPECT_EQ(setup.GetUsbIdOfVolume(path).value_or(L"none"), kStickId);
}

// E and F share the stick, so one restart gives two removals and then two arrivals. The watcher
// hears of them through its window, hence the message pump, which gives up after 30 seconds.
TEST(DescribedTreeManagers, ARestartPlaysTheStickRemovalThenItsArrival)
{
    DescribedTreeFile tree(kAdapterTree);
    std::unique_ptr<IDeviceDiscovery> discovery = OpenDeviceDiscovery();
    RecordingSleeper sleeper;
    std::unique_ptr<IDeviceIoPort> port = OpenDeviceIoPort();
    DeviceHandleWatcher watcher(*port, sleeper);
    EventLog log;
    watcher.SetAdapter(&log);
    ASSERT_TRUE(watcher.CreateNotifyWindow());
    SetupDeviceManager setup(*discovery);

    EXPECT_TRUE(setup.RestartDevice(kStickId));
    EXPECT_TRUE(PumpUntil([&] { return log.events.size() >= 4; }, 30000));
    EXPECT_EQ(Joined(log.events), "-E -F +E +F");

    log.events.clear();
    EXPECT_FALSE(setup.RestartDevice(L"USB\\VID_0781&PID_5567\\NOSUCHSTICK"));
    // The short pump gives a wrongly sent event time to arrive before the log is checked.
    PumpFor(200);
    EXPECT_TRUE(log.events.empty()) << Joined(log.events);
}

TEST(WineManagers, MountManagerAnswersForWinesOwnDrivesAndTheTreeHasNoVolumeInterfaces)
{
    std::unique_ptr<IDeviceDiscovery> wine = MakeWin32DeviceDiscovery();
    MountPointManager mounts(*wine);
    ASSERT_EQ(mounts.GetLastError(), 0u) << "\\\\.\\MountPointManager opens";
    EXPECT_FALSE(mounts.GetVolumeInterfaceOfDrive(L'C').has_value()) << "C: is no removable storage volume";
    mounts.SetRemovableOnly(false);
    EXPECT_TRUE(mounts.GetVolumeInterfaceOfDrive(L'C').has_value()) << "QUERY_POINTS for C: answers";
    const DWORD drives = GetLogicalDrives();
    wchar_t unused = 0;
    // Searches from Y down to D for a letter whose bit is clear. With only C and Z in use the mask
    // has bits 2 and 25 set, so Y, bit 24, is taken at once.
    for (wchar_t letter = L'Y'; letter > L'C' && !unused; --letter)
        if (!(drives & (1u << (letter - L'A'))))
            unused = letter;
    ASSERT_NE(unused, 0);
    EXPECT_FALSE(mounts.GetVolumeInterfaceOfDrive(unused).has_value());

    SetupDeviceManager setup(*wine);
    std::wstring usbId, path, physicalName;
    EXPECT_FALSE(setup.NextStorageVolume(usbId, path, physicalName)) << std::string(path.begin(), path.end());
}
