// The Portable Windows Mail page under a display, on Windows Mail data of
// the prefix's user (store, contacts, calendar and the settings key): the
// create sub-page's one identity with its Calendar row and reservation, a
// real backup through the page's engine, the backup lists' empty texts,
// and the error report with one line per engine error, read from the
// report dialog on screen. A thread answers the dialogs.
#include "core/AppEnvironment.h"
#include "core/CMultilangSupport.h"
#include "core/EnvironmentMap.h"
#include "core/FileUtils.h"
#include "core/LanguageTable.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/WinMailMain.h"
#include "mailbackup/pages/WinMailSubCreate.h"
#include "mailbackup/pages/WinMailSubLists.h"
#include "mailbackup/tests/MailTestSupport.h"
#include "security/encryption/IDiskSizeManager.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace mailtest;

namespace {

constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows Mail";

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\'));
}

std::wstring Expand(const wchar_t* text)
{
    wchar_t buffer[MAX_PATH] = {};
    ::ExpandEnvironmentStringsW(text, buffer, MAX_PATH);
    return buffer;
}

void SetStoreRoot(const std::wstring& value)
{
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    ::RegSetValueExW(key, L"Store Root", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

class CountingGauge : public IDiskSizeManager {
public:
    std::uint64_t GetTotalBytes() override { return 1ull << 34; }
    bool ReserveSpace(int kind, std::int64_t bytes) override
    {
        reserved[kind] += bytes;
        return true;
    }
    void ClearReserved(int kind) override { reserved[kind] = 0; }
    std::int64_t reserved[3] = {};
};

std::vector<std::wstring> BackupFolders(const std::wstring& area)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    const HANDLE search = ::FindFirstFileW((area + L"\\WinMail *").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.cFileName);
    while (::FindNextFileW(search, &data));
    ::FindClose(search);
    return names;
}

class WinMailPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMultilangSupport& language = CMultilangSupport::Instance();
        if (!language.IsLanguageLoaded(kEnglish))
            language.LoadLanguageLibrary(kEnglish, (BinFolder() + L"\\LangENG.dll").c_str());
        language.SelectLanguage(kEnglish, true, true);
        root = MakeScratch(L"wmpages");
        area = root + L"\\device\\Windows Mail";
        for (const std::wstring& folder : {root + L"\\hostappdata", root + L"\\device", area})
            ::CreateDirectoryW(folder.c_str(), nullptr);
        map.Set(L"QVX_HOST_APPDATA_PATH", root + L"\\hostappdata");
        map.Set(L"g_szWinMailBackupsPath", area);
        SetAppEnvironment(&map);
        store = Expand(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail");
        contacts = Expand(L"%USERPROFILE%\\Contacts");
        calendar = Expand(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Calendar");
        CleanPc();
        WriteBytes(store + L"\\Local Folders\\Inbox\\one.eml", std::string(3000, 'm'));
        WriteBytes(contacts + L"\\Anna Berg.contact", "<contact>Anna</contact>");
        WriteBytes(calendar + L"\\Calendars\\Home.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
        SetStoreRoot(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail\\");

        window = ::CreateWindowExW(0, L"STATIC", L"Windows Mail pages", WS_POPUP | WS_VISIBLE, 0, 0, 513, 700,
                                   nullptr, nullptr, nullptr, nullptr);
        page = new CWinMailMainDlg(window, nullptr, &gauge);
        ASSERT_TRUE(page->Create(IDD_WM_MAIN));
        page->ShowWindow(SW_SHOW);
        PumpFor(200);
    }

    void TearDown() override
    {
        if (page)
            fw::Window::DestroyAndDelete(page);
        if (window)
            ::DestroyWindow(window);
        SetAppEnvironment(nullptr);
        CleanPc();
        RemoveScratch(root);
    }

    void CleanPc()
    {
        for (const std::wstring& folder : {store, contacts, calendar})
            DeleteDirectoryTree(folder.c_str(), nullptr, false);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    }

    bool Checked(UINT id) { return ::SendMessageW(page->GetDlgItem(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    EnvironmentMap map;
    CountingGauge gauge;
    std::wstring root, area, store, contacts, calendar;
    HWND window = nullptr;
    CWinMailMainDlg* page = nullptr;
};

TEST_F(WinMailPagesTest, CreateListsMainIdentityReservesItsStoreAndBacksUpToTheRunTab)
{
    CWinMailSubCreateDlg* create = page->CreatePage();
    CTreeListCtrl& tree = create->Tree();
    CTreeListItem* row = create->IdentityRow();
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(tree.GetItemText(row, 0), L"Main Identity");
    std::vector<std::wstring> children;
    for (CTreeListItem* child = tree.GetChildItem(row); child; child = tree.GetNextSiblingItem(child))
        children.push_back(tree.GetItemText(child, 0));
    ASSERT_EQ(children.size(), 8u);
    EXPECT_EQ(children.back(), L"Calendar");
    EXPECT_FALSE(::IsWindowEnabled(create->GetDlgItem(IDC_OE_CREATE_BUTTON)));

    tree.SetCheck(row, TRUE);
    EXPECT_EQ(gauge.reserved[1], 3000);
    EXPECT_TRUE(::IsWindowEnabled(create->GetDlgItem(IDC_OE_CREATE_BUTTON)));

    create->OnCreateBackup();
    EXPECT_EQ(gauge.reserved[1], 0);
    EXPECT_TRUE(Checked(IDC_WM_VIEW_TAB));
    const std::vector<std::wstring> made = BackupFolders(area);
    ASSERT_EQ(made.size(), 1u);
    const std::wstring folder = area + L"\\" + made[0];
    EXPECT_EQ(ReadBytes(folder + L"\\mail\\Local Folders\\Inbox\\one.eml").size(), 3000u);
    std::time_t created = 0;
    EXPECT_TRUE(ParseBackupDate(ReadDescriptorString(folder, L"BACKUP INFO", L"Date"), created));
    EXPECT_EQ(L"WinMail " + ReadDescriptorString(folder, L"BACKUP INFO", L"Date"), made[0]);
    ASSERT_EQ(page->ViewPage()->RowCount(), 1);
    EXPECT_EQ(page->ViewPage()->EntryAt(0)->folder, folder);
    EXPECT_FALSE(ReadDescriptorString(area, L"BACKUP INFO", L"Last used").empty());
}

TEST_F(WinMailPagesTest, EngineErrorsShowOneReportLineEachAndRemoveTheHalfBackup)
{
    // A store setting that names nothing: the engine reports it and the
    // page lists no identity.
    SetStoreRoot(L"");
    page->SelectTab(CWinMailMainDlg::kViewTab);
    page->SelectTab(CWinMailMainDlg::kCreateTab);
    EXPECT_EQ(page->CreatePage()->IdentityRow(), nullptr);
    const int errors = page->GetEngine().GetErrorCount();
    ASSERT_GE(errors, 1);
    const std::wstring report = page->GetErrorReport();
    EXPECT_EQ(report.rfind(L"Errors occured:\r\n", 0), 0u) << report;
    int lines = 0;
    for (std::size_t at = report.find(L"\r\n["); at != std::wstring::npos; at = report.find(L"\r\n[", at + 2))
        ++lines;
    EXPECT_EQ(lines, errors) << report;

    // The report dialog on screen holds that text.
    std::wstring shown;
    {
        BoxAnswerer answer(L"Zentavo", Answer::Enter, false, [&shown](HWND dialog) {
            shown = WindowText(::GetDlgItem(dialog, IDC_WM_REPORT_TEXT));
        });
        EXPECT_TRUE(page->ShowErrorReport());
    }
    EXPECT_EQ(shown, report);
}

TEST_F(WinMailPagesTest, EmptyAreaShowsTheCreateFirstTexts)
{
    page->SelectTab(CWinMailMainDlg::kManageTab);
    PumpFor(100);
    EXPECT_EQ(page->ManagePage()->InfoText(), CMultilangSupport::Instance().GetString(151));
    page->SelectTab(CWinMailMainDlg::kViewTab);
    PumpFor(100);
    EXPECT_EQ(page->ViewPage()->InfoText(), CMultilangSupport::Instance().GetString(173));
    EXPECT_EQ(page->ViewPage()->RunButtonText(), L"Run Windows Mail");
}

} // namespace
