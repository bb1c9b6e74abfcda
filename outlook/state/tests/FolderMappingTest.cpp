/*
 * Checks folder mappings in memory and the mappings file on disk. The memory tests look at which
 * mapping or pair a call finds, replaces or removes, and who owns it afterwards. The file test
 * writes sample mappings, then feeds the reader cut, altered and missing files and compares its
 * result code with the list it hands out.
 */
#include "outlook/state/MappingsFile.h"
#include "outlook/state/StateFile.h"
#include "outlook/state/tests/OlkStateTestSupport.h"

#include <gtest/gtest.h>

// Asking again for the same two folders returns the existing mapping, while asking for the same
// computer folder with another device folder drops the old mapping with its item pairs and adds a
// new one.
TEST(MProfileFolderMapping, AnotherDeviceFolderDropsTheOldMappingAndItsPairs)
{
    MProfileFolderMapping profile(L"Outlook", L"Reisen");
    const auto computer = Id({1}), device = Id({2}), otherDevice = Id({3}), otherComputer = Id({4});
    MFolderMapping* first = profile.FindOrAddMapping(L"S\\Inbox", computer.get(), L"D\\Inbox", device.get());
    first->AddItemPair(Item({10}), Item({11}));
    // Shares device identifier 2 with the first mapping but has another computer folder, so it
    // must survive the replacement below.
    MFolderMapping* unrelated = profile.FindOrAddMapping(L"S\\Sent", otherComputer.get(), L"D\\Sent", device.get());
    EXPECT_EQ(profile.FindOrAddMapping(L"S\\Inbox", computer.get(), L"D\\Inbox", device.get()), first);
    EXPECT_EQ(profile.GetMappingCount(), 2);

    MFolderMapping* second = profile.FindOrAddMapping(L"S\\Inbox", computer.get(), L"D\\Other", otherDevice.get());
    ASSERT_EQ(profile.GetMappingCount(), 2);
    // The old entry left index 0, so the unrelated mapping moves up and the new one stands at the
    // end.
    EXPECT_EQ(profile.GetMapping(0), unrelated);
    EXPECT_EQ(profile.GetMapping(1), second);
    std::wstring path;
    MEntryID* id = nullptr;
    second->GetDeviceFolder(path, &id);
    EXPECT_EQ(path, L"D\\Other");
    EXPECT_TRUE(MEntryID::Same(id, otherDevice.get()));
    EXPECT_NE(id, otherDevice.get()) << "the mapping keeps a copy";
    EXPECT_TRUE(second->GetItemPairs().empty());
}

// Indexes run from 0 to 44 here, so 45 and -1 are both refused with -3 and removed stays null. A
// successful call passes ownership of the very same object to the caller, and the later entries
// close the gap: 44 remain, and index 44 is past the end.
TEST(MProfileFolderMapping, RemoveMappingHandsTheMappingBack)
{
    MProfileFolderMapping profile(L"a", L"b");
    for (int i = 0; i < 45; ++i)   // past two reserve steps
        profile.AddMapping(std::make_unique<MFolderMapping>(std::to_wstring(i), Id({BYTE(i)}), L"", nullptr));
    std::unique_ptr<MFolderMapping> removed;
    EXPECT_EQ(profile.RemoveMapping(45, removed), -3);
    EXPECT_EQ(profile.RemoveMapping(-1, removed), -3);
    EXPECT_EQ(removed, nullptr);
    EXPECT_EQ(profile.GetMappingCount(), 45);
    MFolderMapping* second = profile.GetMapping(1);
    EXPECT_EQ(profile.RemoveMapping(1, removed), 0);
    EXPECT_EQ(removed.get(), second);
    EXPECT_EQ(profile.GetMappingCount(), 44);
    EXPECT_EQ(profile.GetMapping(44), nullptr);
}

// Two pairs share the computer identifier 0A 01, so a lookup or a removal by it takes only the
// first one. The times 1 to 4 tell the four items apart: the device lookup yields 2 before the
// removal and 4 after it. The shorter identifier 0A must not match.
TEST(MFolderMapping, ItemLookupsCompareBytesAndFindTheFirstPair)
{
    MFolderMapping mapping(L"S\\Inbox", Id({1}), L"D\\Inbox", Id({2}));
    mapping.AddItemPair(Item({0xA, 1}, 1), Item({0xB}, 2));
    mapping.AddItemPair(Item({0xA, 1}, 3), Item({0xC}, 4));
    EXPECT_EQ(mapping.FindDeviceItem(nullptr), nullptr);
    EXPECT_EQ(mapping.FindDeviceItem(Id({0xA}).get()), nullptr);
    ASSERT_NE(mapping.FindDeviceItem(Id({0xA, 1}).get()), nullptr);
    EXPECT_EQ(mapping.FindDeviceItem(Id({0xA, 1}).get())->modificationTimeLow, 2u);
    EXPECT_EQ(mapping.FindComputerItem(Id({0xC}).get())->modificationTimeLow, 3u);
    mapping.RemoveByComputerItem(Id({0xA, 1}).get());
    ASSERT_EQ(mapping.GetItemPairs().size(), 1u);
    EXPECT_EQ(mapping.FindDeviceItem(Id({0xA, 1}).get())->modificationTimeLow, 4u);
    mapping.RemoveByDeviceItem(Id({0xD}).get());
    EXPECT_EQ(mapping.GetItemPairs().size(), 1u);
}

// A child with an empty path, no identifier or an empty identifier is dropped. Two children with
// the same path leave one, and its device path shows that the later one replaced the earlier.
TEST(MFolderMapping, ChildrenNeedPathAndIdentifierAndReplaceTheirNamesake)
{
    MFolderMapping parent(L"S", Id({1}), L"D", nullptr);
    parent.AddChild(std::make_unique<MFolderMapping>(L"", Id({2}), L"", nullptr));
    parent.AddChild(std::make_unique<MFolderMapping>(L"S\\x", nullptr, L"", nullptr));
    parent.AddChild(std::make_unique<MFolderMapping>(L"S\\y", std::make_unique<MEntryID>(), L"", nullptr));
    EXPECT_TRUE(parent.GetChildren().empty());
    parent.AddChild(std::make_unique<MFolderMapping>(L"S\\x", Id({3}), L"first", nullptr));
    parent.AddChild(std::make_unique<MFolderMapping>(L"S\\x", Id({4}), L"second", nullptr));
    ASSERT_EQ(parent.GetChildren().size(), 1u);
    std::wstring path;
    parent.GetChildren().begin()->second->GetDeviceFolder(path, nullptr);
    EXPECT_EQ(path, L"second");
}

// Every cut of a written file is damaged and hands back no list; flipped
// bits never crash the reader, and a count made huge fails before anything
// is allocated. A missing file is told from a damaged one.
TEST(MappingsFile, CutAndFlippedFilesFailWithoutCrashing)
{
    TestFolder folder;
    const std::wstring path = folder.Path(kMappingsFileName);
    ASSERT_EQ(WriteMappingsFile(path, *SampleMappings()), 0);
    const std::vector<BYTE> good = ReadBytes(path);
    std::unique_ptr<MProfileFolderMappingList> list;
    ASSERT_EQ(ReadMappingsFile(path, list), 0);
    // Writing the list just read must give the same bytes, which shows that reading lost nothing
    // the writer stores.
    ASSERT_EQ(WriteMappingsFile(folder.Path(L"again"), *list), 0);
    EXPECT_EQ(ReadBytes(folder.Path(L"again")), good);

    const std::wstring damaged = folder.Path(L"damaged");
    for (std::size_t size = 0; size < good.size(); ++size) {
        WriteBytes(damaged, std::vector<BYTE>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        // A list is put in beforehand so that the null check shows the reader cleared it.
        list = std::make_unique<MProfileFolderMappingList>();
        EXPECT_EQ(ReadMappingsFile(damaged, list), kStateFileDamaged) << size;
        EXPECT_EQ(list, nullptr);
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::vector<BYTE> flipped = good;
        flipped[at] ^= at % 2 ? 0x80 : 0x01;   // the top bit of every other byte, the low bit of the rest
        WriteBytes(damaged, flipped);
        const int result = ReadMappingsFile(damaged, list);
        // A flipped bit can still leave a well-formed file, so 0 is allowed, but only together
        // with a list.
        EXPECT_TRUE(result == 0 || result == kStateFileDamaged) << at;
        EXPECT_EQ(list != nullptr, result == 0);
    }
    std::vector<BYTE> huge = good;
    // The count follows the 13 signature bytes at offsets 13 to 16, low byte first, so this makes
    // it at least 0x7F000000, over two billion.
    huge[16] = 0x7F;   // the top byte of the number of profile mappings
    WriteBytes(damaged, huge);
    EXPECT_EQ(ReadMappingsFile(damaged, list), kStateFileDamaged);
    EXPECT_EQ(ReadMappingsFile(folder.Path(L"missing"), list), kStateFileMissing);
    // Here the folder itself is absent, which Windows reports as path not found;
    // IsMissingFileError accepts that too.
    EXPECT_EQ(ReadMappingsFile(folder.Path(L"no folder\\x"), list), kStateFileMissing);
}
