/*
 * Builds the fixtures the state tests share: a byte buffer turned into an open file, and a tree of
 * folder pairings. The tree is put together from the inside out, because a mapping is moved into
 * its parent and can't be reached through its own variable afterwards.
 */
#include "outlook/state/tests/OlkStateTestSupport.h"

#include <gtest/gtest.h>

win32::File OpenBytes(const TestFolder& folder, const std::vector<BYTE>& bytes, const wchar_t* name)
{
    WriteBytes(folder.Path(name), bytes);
    win32::File file;
    // EXPECT doesn't stop the test, so after a failed open the caller gets a file that isn't open.
    EXPECT_TRUE(file.OpenRead(folder.Path(name))) << ::GetLastError();
    return file;
}

std::unique_ptr<MEntryID> Id(std::initializer_list<BYTE> bytes)
{
    const std::vector<BYTE> data(bytes);
    return std::make_unique<MEntryID>(static_cast<std::int32_t>(data.size()), data.data());
}

SyncItemId Item(std::initializer_list<BYTE> bytes, std::uint32_t low, std::uint32_t high, std::uint32_t read)
{
    return SyncItemId{Id(bytes), low, high, read};
}

std::unique_ptr<MProfileFolderMappingList> SampleMappings()
{
    auto list = std::make_unique<MProfileFolderMappingList>();
    auto profile = std::make_unique<MProfileFolderMapping>(L"Outlook", L"Reisen");
    auto inbox = std::make_unique<MFolderMapping>(L"Store\\Inbox", Id({1, 2, 3}), L"Device\\Inbox", Id({4, 5}));
    inbox->SetSyncRule(1);
    // Time halves with the top bit set would turn negative if they were widened as signed numbers.
    inbox->AddItemPair(Item({9, 9}, 0x80000000, 0xFFFFFFFF, 1), Item({8}, 1, 2, 0));
    inbox->AddItemPair(Item({7}, 3, 4, 1), Item({6, 6, 6}, 5, 6, 1));
    inbox->SetHasChildMappings(true);
    // Middle level of three, with a device path but no device identifier.
    auto child = std::make_unique<MFolderMapping>(L"Store\\Inbox\\Sub", Id({0x11}), L"Device\\Sub", nullptr);
    child->SetHasChildMappings(true);
    auto grandchild = std::make_unique<MFolderMapping>(L"Store\\Inbox\\Sub\\Deep", Id({0x12}), L"D", Id({0x13}));
    grandchild->AddItemPair(Item({0x21}, 7, 8, 0), Item({0x22}, 9, 10, 1));
    child->AddChild(std::move(grandchild));
    inbox->AddChild(std::move(child));
    inbox->AddChild(std::make_unique<MFolderMapping>(L"Store\\Inbox\\A", Id({0x14}), L"", nullptr));
    profile->AddMapping(std::move(inbox));
    profile->AddMapping(std::make_unique<MFolderMapping>(L"Store\\Contacts", Id({0x30}), L"", nullptr));
    list->Add(std::move(profile));
    // A profile without a device name or mappings, the smallest entry of the list.
    list->Add(std::make_unique<MProfileFolderMapping>(L"Work", L""));
    return list;
}
