/*
 * Checks the bookkeeping that ties drive letters to device records, using plain strings and no
 * device. A record is keyed by its instance id and lives as long as it has a letter; callers keep
 * a handle, which can be looked up even after the record is gone. AddVolume answers 1 for a new
 * record, 2 for a further letter and 0 for no change, while RemoveVolume answers 3 when the last
 * letter goes, 2 when others remain and 0 for an unknown letter.
 */
#include "device/adapter/DeviceRecordMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::wstring kStick = L"USB\\VID_0781&PID_5567\\4C530001";

} // namespace

TEST(DeviceRecordMap, LettersComeAndGoAndTheLastOneDeletesTheRecordAndRetiresItsHandle)
{
    DeviceRecordMap map;
    USBDeviceRecord* record = nullptr;
    ASSERT_EQ(map.AddVolume(kStick, L"\\\\?\\STORAGE#Volume#E", L'E', record), 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetInstanceId(), kStick);
    EXPECT_EQ(record->GetSerial(), L"4C530001");
    // The handle is taken while the record lives. Once the last letter is removed the pointer
    // dangles, and only the handle may still be used.
    const DeviceHandle handle = map.HandleOf(record);
    ASSERT_NE(handle, 0u);

    USBDeviceRecord* again = nullptr;
    EXPECT_EQ(map.AddVolume(kStick, L"\\\\?\\STORAGE#Volume#E", L'E', again), 0) << "a known letter";
    EXPECT_EQ(again, record);
    EXPECT_EQ(map.AddVolume(kStick, L"\\\\?\\STORAGE#Volume#F", L'F', again), 2) << "F after E";
    EXPECT_EQ(again, record);
    // A marker address that is never dereferenced; it shows that a refused letter leaves the
    // output parameter as it was.
    USBDeviceRecord* untouched = reinterpret_cast<USBDeviceRecord*>(0x1);
    EXPECT_EQ(map.AddVolume(kStick, L"\\\\?\\STORAGE#Volume#Z", 0, untouched), 0) << "letter 0";
    EXPECT_EQ(untouched, reinterpret_cast<USBDeviceRecord*>(0x1));
    EXPECT_EQ(map.FindInstanceIdByVolume(L'F').value_or(L""), kStick);
    EXPECT_FALSE(map.FindInstanceIdByVolume(L'Z').has_value());

    DeviceHandle removed = 0;
    EXPECT_EQ(map.RemoveVolume(L'E', removed), 2);
    EXPECT_EQ(removed, handle);
    EXPECT_EQ(map.FindRecord(handle), record);
    EXPECT_EQ(map.RemoveVolume(L'F', removed), 3);
    EXPECT_EQ(removed, handle) << "the removal events carry the former handle";
    EXPECT_EQ(map.FindRecord(handle), nullptr) << "a deleted record's handle names nothing";
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_FALSE(map.SetRecordIdentity(handle, 6, L"Zen", L"Stick"));
    EXPECT_EQ(map.RemoveVolume(L'F', removed), 0);

    // Handles are compared and not pointers, since the allocator may put the new record at the old
    // address.
    ASSERT_EQ(map.AddVolume(kStick, L"\\\\?\\STORAGE#Volume#E", L'E', record), 1) << "the stick comes back";
    EXPECT_NE(map.HandleOf(record), handle) << "a new record never takes an old handle";
    EXPECT_EQ(map.FindRecord(handle), nullptr);
    EXPECT_EQ(map.FindRecord(0), nullptr);
}

// The ids differ only in their last character, and ordinal order puts A before a before b,
// whatever the order of adding. Removing F deletes the record that the walk would visit next, so
// the cursor must not depend on that record. It has to go from A straight to b.
TEST(DeviceRecordMap, WalksInOrdinalOrderAndSkipsARecordDeletedDuringTheWalk)
{
    DeviceRecordMap map;
    USBDeviceRecord* record = nullptr;
    const std::wstring small = L"USB\\VID_0781&PID_5567\\a", capital = L"USB\\VID_0781&PID_5567\\A",
                       later = L"USB\\VID_0781&PID_5567\\b";
    map.AddVolume(later, L"p", L'G', record);
    map.AddVolume(small, L"p", L'F', record);
    map.AddVolume(capital, L"p", L'E', record);

    map.ResetCursor();
    std::vector<std::wstring> walked;
    USBDeviceRecord* first = map.NextRecord();
    ASSERT_NE(first, nullptr);
    walked.push_back(first->GetInstanceId());
    DeviceHandle removed = 0;
    ASSERT_EQ(map.RemoveVolume(L'F', removed), 3);
    while (USBDeviceRecord* next = map.NextRecord())
        walked.push_back(next->GetInstanceId());
    EXPECT_EQ(walked, (std::vector<std::wstring>{capital, later}));
    EXPECT_EQ(map.NextRecord(), nullptr);
}

TEST(DeviceRecordMap, IdentityGivesTheDisplayNameOfVendorAndProduct)
{
    struct Case {
        const wchar_t* vendor;
        const wchar_t* product;
        const wchar_t* name;
    };
    // The second case shows that an empty vendor leaves no leading space in the name. Each case
    // gets its own map, so the first identity cannot leak into the next.
    for (const Case& c : {Case{L"Zen", L"Stick One", L"Zen Stick One"}, Case{L"", L"Stick One", L"Stick One"}}) {
        DeviceRecordMap map;
        USBDeviceRecord* record = nullptr;
        map.AddVolume(kStick, L"p", L'E', record);
        ASSERT_TRUE(map.SetRecordIdentity(map.HandleOf(record), 7, c.vendor, c.product));
        EXPECT_EQ(record->GetDeviceName(), c.name);
        EXPECT_EQ(record->GetVendor(), c.vendor);
        EXPECT_EQ(record->GetProduct(), c.product);
        EXPECT_EQ(record->GetControllerType(), 7);
    }
}
