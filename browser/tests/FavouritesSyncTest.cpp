// The merge as the favourites page runs it: on its worker thread under the
// progress dialog, between the Wine user's Favorites folder and
// "My Favorites\favourite.archive" on the demo device.
#include "browser/adapter/InternetExplorerAdapter.h"
#include "browser/sync/SyncBookmark.h"
#include "browser/tests/BrowserTestSupport.h"
#include "core/files/FileUtils.h"
#include "core/environment/ShellFolders.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace browsertest;

namespace {

class FavouritesSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GetFavoritesFolder(favorites));
        DeleteDirectoryTree(favorites.c_str(), nullptr, false);
        // The demo device's settings folder (E: of every test prefix), else a scratch folder.
        device = Exists(L"E:\\ZentavoSettings") ? L"E:\\ZentavoSettings" : MakeScratch(L"device");
        archive = device + L"\\My Favorites\\favourite.archive";
        DeleteDirectoryTree((device + L"\\My Favorites").c_str(), nullptr, false);
        CreateDirectoryTree(archive.c_str(), true);
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& request) {
            boxes.push_back(request.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        MessageBoxService::Instance().SetRunner(nullptr);
        DeleteDirectoryTree(favorites.c_str(), nullptr, false);
        DeleteDirectoryTree((device + L"\\My Favorites").c_str(), nullptr, false);
    }

    // One run under the dialog; answers whether the dialog ended as failed.
    bool RunRule(int rule, DWORD& exitCode)
    {
        IoProgressDlg dialog;
        dialog.SetWaitForWindow();
        SyncBookmark sync(&dialog);
        sync.LoadArchive(archive);
        sync.rule = rule;
        InternetExplorerAdapter adapter;
        auto thread = sync.Start(&adapter);
        EXPECT_NE(thread, nullptr);
        if (!thread)
            return true;
        dialog.RunModal(thread->Get(), FALSE);
        thread->Wait();
        thread->GetExitCode(exitCode);
        return dialog.HasFailed();
    }

    std::vector<std::string> Shortcuts() const
    {
        std::vector<std::string> names;
        Collect(favorites, "", names);
        std::sort(names.begin(), names.end());
        return names;
    }
    static void Collect(const std::wstring& folder, const std::string& prefix, std::vector<std::string>& out)
    {
        ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& data) {
            const std::wstring name = data.cFileName;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                Collect(folder + L"\\" + name, prefix + Narrow(name) + "/", out);
            else
                out.push_back(prefix + Narrow(name));
        });
    }

    TestUiHost host;
    std::wstring favorites, device, archive;
    std::vector<std::wstring> boxes;
};

} // namespace

TEST_F(FavouritesSync, EveryRuleUnderTheProgressDialog)
{
    WriteBytes(favorites + L"\\Pc only.url", "[InternetShortcut]\r\nURL=http://pc/\r\n");
    WriteBytes(favorites + L"\\Caf\u00e9\\Men\u00fc.url", "[InternetShortcut]\r\nURL=http://caf\xC3\xA9/\r\n");
    WriteBytes(favorites + L"\\desktop.ini", "[.ShellClassInfo]\r\n");
    DWORD code = 1;

    // 0: the PC's favourites go to the device.
    EXPECT_FALSE(RunRule(0, code));
    EXPECT_EQ(code, 0u);
    InternetExplorerAdapter reader(device);
    ASSERT_NE(reader.LoadArchive(archive), nullptr);
    EXPECT_EQ(InternetAdapter::CountBookmarks(reader.Tree()), 2u);

    // 2: an item only on the device reaches the PC.
    reader.Tree()->AddChild(File(L"Device only", L"http://device/"));
    reader.SaveArchive(archive);
    EXPECT_FALSE(RunRule(2, code));
    EXPECT_EQ(Shortcuts(), (std::vector<std::string>{"Caf\xC3\xA9/Men\xC3\xBC.url", "Device only.url",
                                                     "Pc only.url", "desktop.ini"}));

    // 3: device to PC, adding; 1: PC replaces the device.
    DeleteFileForce((favorites + L"\\Device only.url").c_str());
    EXPECT_FALSE(RunRule(3, code));
    EXPECT_TRUE(Exists(favorites + L"\\Device only.url"));
    DeleteFileForce((favorites + L"\\Device only.url").c_str());
    EXPECT_FALSE(RunRule(1, code));
    ASSERT_NE(reader.LoadArchive(archive), nullptr);
    EXPECT_EQ(InternetAdapter::CountBookmarks(reader.Tree()), 2u);

    // 4: the device replaces the PC's shortcuts; other files stay.
    reader.ExchangeTree(Folder(L"", {File(L"Only this", L"http://only/").release()}));
    reader.SaveArchive(archive);
    WriteBytes(favorites + L"\\Link.lnk", "L");
    EXPECT_FALSE(RunRule(4, code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Shortcuts(), (std::vector<std::string>{"Link.lnk", "Only this.url", "desktop.ini"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FavouritesSync, DamagedArchiveComesBackFromItsBackupAndAnUnreadableOneFailsRuleFour)
{
    WriteBytes(favorites + L"\\Kept.url", "[InternetShortcut]\r\nURL=http://kept/\r\n");
    DWORD code = 1;
    EXPECT_FALSE(RunRule(0, code));
    EXPECT_FALSE(RunRule(0, code));  // the second save keeps the first as ".bak"
    const std::string good = ReadBytes(archive);
    WriteBytes(archive, good.substr(0, good.size() - 3));

    DeleteFileForce((favorites + L"\\Kept.url").c_str());
    EXPECT_FALSE(RunRule(3, code));
    EXPECT_TRUE(Exists(favorites + L"\\Kept.url"));
    EXPECT_EQ(ReadBytes(archive), good);
    EXPECT_EQ(ReadBytes(archive + L".corrupted"), good.substr(0, good.size() - 3));

    // Damaged with no backup: rule 4 fails, reports, and clears nothing.
    WriteBytes(archive, good.substr(0, 10));
    DeleteFileForce((archive + L".bak").c_str());
    EXPECT_TRUE(RunRule(4, code));
    EXPECT_EQ(code, static_cast<DWORD>(-1));
    EXPECT_TRUE(Exists(favorites + L"\\Kept.url"));
    ASSERT_EQ(boxes.size(), 1u);
    // Without a language service the box names the program's code, 514.
    EXPECT_NE(boxes[0].find(L"0x00000202"), std::wstring::npos) << Narrow(boxes[0]);
}
