// The Outlook create-and-sync page, its tree and its two dialogs under Wine
// and Xvfb, on the MAPI stand-in with profiles made by olkfixture and the
// fake Outlook 2003 registered. Commands reach the page as posted button
// clicks; a thread answers the program's boxes and keeps their texts.
// olkcreate_checks runs two of these tests again to look at their files
// with sqlite3 and configparser and at their windows on screen.
#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageTable.h"
#include "outlook/manager/tests/ManagerTestSupport.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/mapi/tests/MapiTestSupport.h"
#include "outlook/pages/COlkFiltersDlg.h"
#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/COlkProfilePairDlg.h"
#include "outlook/pages/COlkSubCreateDlg.h"
#include "outlook/pages/COlkSyncSession.h"
#include "outlook/pages/OlkPagesRes.h"
#include "ui/messagebox/MessageBoxDlg.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace olkmanager::test;

namespace {

// Settings rows behind the pair dialog's two notices. They are read with a default of 1 and must
// hold 0 once the boxes' check marks were set.
constexpr int kRowOutlook2003Warning = 9;
constexpr int kRowPasswordNotice = 10;

// The folder of the running test program, without a closing backslash. The language library and
// olkfixture.exe are expected beside it.
std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\'));
}

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    return ::GetEnvironmentVariableW(name, value, MAX_PATH) ? value : L"";
}

// The name a backup profile carries in brackets, needed to build the expected profile name.
std::wstring ComputerName()
{
    wchar_t name[260] = {};
    DWORD length = 260;
    ::GetComputerNameW(name, &length);
    return name;
}

// Serves text ids from the language library that SetUp loads, so texts can be compared with the
// English wording.
class LanguageHost : public TestUiHost {
public:
    std::wstring GetString(UINT id) override { return CMultilangSupport::Instance().GetString(id); }
};

// Answers every box of the program with Enter (ticking its check box when
// asked) until it goes, and keeps the texts in the order they came.
class BoxRecorder {
public:
    explicit BoxRecorder(bool tick = false)
        : m_thread([this, tick] {
              // Remembers the box already recorded: Enter is pressed again every 200 ms while a
              // box stays, but its text must be kept once.
              HWND last = nullptr;
              while (!m_stop) {
                  const HWND box = FindOwnWindow(L"Zentavo");
                  if (!box || !::IsWindowVisible(box)) {
                      ::Sleep(20);
                      continue;
                  }
                  if (box != last) {
                      last = box;
                      if (auto* dialog = dynamic_cast<CMessageBoxDlg*>(fw::Window::FromHandle(box))) {
                          std::lock_guard lock(m_lock);
                          m_texts.push_back(dialog->GetText());
                      }
                      // Set before the first Enter, so the check mark is in place when the box
                      // closes and its state is read.
                      if (tick)
                          ::SendMessageW(::GetDlgItem(box, MB_RESULT_DONTSHOWAGAIN), BM_SETCHECK, BST_CHECKED, 0);
                  }
                  // Again while the box stays: a key that came too early is lost.
                  PressKey(box, VK_RETURN);
                  ::Sleep(200);
              }
              // The thread's last act. The destructor pumps until it sees this flag, so the join
              // that follows normally returns at once; a join without pumping could leave both
              // threads waiting for each other.
              m_done = true;
          })
    {
    }
    // Pumps while the thread ends: finding windows by caption asks this
    // thread's windows for their texts.
    ~BoxRecorder()
    {
        m_stop = true;
        PumpUntil([this] { return m_done.load(); }, 30000);
        m_thread.join();
    }
    std::vector<std::wstring> Texts()
    {
        // The thread may be adding a text at this moment, so callers get a copy made under the
        // lock.
        std::lock_guard lock(m_lock);
        return m_texts;
    }
    std::size_t Count() { return Texts().size(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::mutex m_lock;
    std::vector<std::wstring> m_texts;
    // Declared last because members are initialised in this order and the thread uses the flags,
    // the lock and the texts as soon as it starts.
    std::thread m_thread;
};

// Gives each test its own folders, settings and MAPI profiles. A test calls AddProfile before
// OpenPage, because OpenPage loads the session and fills the tree from the profiles found then.
// The asserts inside the helpers return from the helper alone, not from the test.
class OlkCreatePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMultilangSupport& language = CMultilangSupport::Instance();
        // The library stays loaded for the whole process, so later tests just select the language
        // again.
        if (!language.IsLanguageLoaded(kEnglish))
            language.LoadLanguageLibrary(kEnglish, (BinFolder() + L"\\LangENG.dll").c_str());
        language.SelectLanguage(kEnglish, true, true);
        // The checks name a folder to keep; the tests alone use a scratch one.
        keep = Variable(L"ZENTAVO_OLKCREATE_KEEP");
        if (keep.empty()) {
            wchar_t temp[MAX_PATH] = {};
            ::GetTempPathW(MAX_PATH, temp);
            // The process id keeps two runs at the same time out of each other's files.
            root = std::wstring(temp) + L"zolkcreate-" + std::to_wstring(::GetCurrentProcessId());
        } else {
            root = keep;
        }
        // Emptied in both cases, so a folder that is kept holds the files of the last test that
        // ran in it.
        DeleteTree(root + L"\\");
        // The empty name comes first and stands for the root itself. The Outlook folder under
        // device is left out on purpose of the list's use: the program has to create it.
        for (const wchar_t* folder : {L"", L"\\device", L"\\host", L"\\settings"})
            CreateDirectoryTree((root + folder).c_str(), false);
        // These variables send the program's paths into the root, so its device folder, temporary
        // files and Outlook settings stay inside the test's own tree.
        map.Set(L"QVX_HOST_TEMP_PATH", root + L"\\host");
        map.Set(L"g_szOlkPath", root + L"\\device\\Outlook");
        map.Set(L"g_szOlkIniFile", root + L"\\settings\\Outlook\\Outlook.ini");
        SetAppEnvironment(&map);
        settings.SetDependentFile((root + L"\\settings\\Zentavo.ini").c_str());
        settings.SetIndependentFile((root + L"\\settings\\Zentavo.ini").c_str());
        // Version 11 is Outlook 2003, the version the pair dialog's first notice speaks of.
        ASSERT_TRUE(outlook.Register(11));
        // Profiles a run that was stopped may have left behind.
        DeleteProfiles();
    }

    void DeleteProfiles()
    {
        IProfAdmin* admin = nullptr;
        // Without the admin object the registry is still cleared below; just the DeleteProfile
        // calls are left out.
        if (GetMapi32Proxy()->MAPIAdminProfiles(MAPI_UNICODE, &admin) != S_OK)
            admin = nullptr;
        std::vector<std::wstring> names = {L"Outlook", L"Spare", L"First", L"Second", L"Third"};
        // Device profiles opened by a run that died stay listed.
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, MAPI_PROFILES_KEY_W, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            wchar_t name[256];
            // RegEnumKeyExW replaces size with the length of the name it found, so it is set back
            // to 256 for each turn. The names are collected first and deleted after the key is
            // closed, since deleting during the enumeration would shift the indexes and skip
            // entries.
            for (DWORD i = 0, size = 256; ::RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) ==
                                           ERROR_SUCCESS;
                 ++i, size = 256)
                if (std::wstring(name).find(L"(Zentavo device profile)") != std::wstring::npos)
                    names.push_back(name);
            ::RegCloseKey(key);
        }
        // Results are ignored: most runs have just some of these profiles, and deleting a missing
        // one does no harm to the rest.
        for (const std::wstring& name : names) {
            if (admin)
                admin->DeleteProfile(const_cast<LPTSTR>(name.c_str()), MAPI_UNICODE);
            // What the stand-in still keeps of a dead run's sessions.
            const std::wstring profile = std::wstring(MAPI_PROFILES_KEY_W) + L"\\" + name;
            ::RegDeleteTreeW(HKEY_CURRENT_USER, profile.c_str());
            ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Vrokmar\\Zentavo\\HostSim\\Mapi\\Sessions\\" + name).c_str());
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Vrokmar\\Zentavo\\HostSim\\Mapi\\Pending", name.c_str());
        }
        if (admin)
            admin->Release();
    }

    void TearDown() override
    {
        // The page goes first, while MAPI is still up for whatever its session holds; the profiles
        // are deleted after both have let go of them.
        ClosePage();
        ShutdownMapi();
        DeleteProfiles();
        // The environment was given the address of a member, which dies with the fixture.
        SetAppEnvironment(nullptr);
        if (keep.empty())
            DeleteTree(root + L"\\");
    }

    // A profile with a personal folders store of its own (made anew) and
    // the items of the lines.
    void AddProfile(const std::wstring& name, bool isDefault, const std::string& lines = std::string())
    {
        // One description file serves all profiles. Each call overwrites it, which works because
        // the tool has finished with it when RunAndWait returns.
        const std::wstring description = root + L"\\fixture.txt";
        // Copies character by character into narrow strings, so profile names and the root path
        // have to be plain ASCII.
        std::string pst(name.begin(), name.end());
        std::wstring folder = root;
        std::ofstream out(std::filesystem::path(description), std::ios::binary);
        out << "profile name=\"" << std::string(name.begin(), name.end()) << "\""
            << (isDefault ? " default=yes" : "") << "\n"
            << "store display=\"Personal Folders\" path=\"" << std::string(folder.begin(), folder.end()) << "\\"
            << pst << ".pst\"\n"
            << lines;
        // Closed before the tool starts, so that the whole text has left the stream's buffer and
        // can be read by another process.
        out.close();
        ASSERT_EQ(RunAndWait(L"\"" + BinFolder() + L"\\olkfixture.exe\" build \"" + description + L"\""), 0);
    }

    void OpenPage()
    {
        // A plain visible popup serves as the parent window of the page.
        window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 513, 700,
                                   nullptr, nullptr, nullptr, nullptr);
        // Counts the calls that report busy, not those that report the end of it. The page is
        // freed by ClosePage.
        page = new COlkMainDlg(window, &settings, nullptr, [this](bool busy) { busyCalls += busy ? 1 : 0; });
        ASSERT_TRUE(page->Create(IDD_OLK_MAIN));
        page->ShowWindow(SW_SHOW);
        create = page->CreatePage();
        ASSERT_NE(create, nullptr);
        // Asks for the load directly, so the session and the tree are ready when this returns.
        create->EnsureLoaded();
        ASSERT_NE(page->GetSession(), nullptr);
        PumpFor(100);
    }

    // Destroys the page before its parent, because destroying the parent first would take the
    // child windows along. The pointers are cleared, so a test may call this itself and TearDown
    // again later. After it, create must not be used until OpenPage has set it anew.
    void ClosePage()
    {
        if (page)
            fw::Window::DestroyAndDelete(page);
        page = nullptr;
        if (window)
            ::DestroyWindow(window);
        window = nullptr;
    }

    // A click on one of the page's buttons, as the user makes it; returns
    // once the command's boxes are answered and no progress dialog is up.
    void Click(UINT id, BoxRecorder& boxes, std::size_t boxesExpected)
    {
        // The click is posted, so its handler runs within the pumping below and this function can
        // go on watching the box count.
        const HWND button = create->GetDlgItem(id);
        ::PostMessageW(create->Hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        // The expected number is the recorder's total since it was made, not the boxes of this
        // click: a test with three syncs on one recorder passes 1, 2 and 3. The short pumping
        // afterwards lets the command finish what follows its last box.
        EXPECT_TRUE(PumpUntil([&] { return boxes.Count() >= boxesExpected; }, 120000));
        PumpFor(300);
    }

    // A null row stands for the top level, which gives the pair rows.
    std::vector<CTreeListItem*> Children(CTreeListItem* row)
    {
        std::vector<CTreeListItem*> rows;
        for (CTreeListItem* child = row ? Tree().GetChildItem(row) : Tree().GetRootItem(); child;
             child = Tree().GetNextSiblingItem(child))
            rows.push_back(child);
        return rows;
    }

    // Looks at direct children by the text of the first column. A null parent searches the pair
    // rows, so a missing store ends in null unless a pair has that very name.
    CTreeListItem* Named(CTreeListItem* parent, const wchar_t* name)
    {
        for (CTreeListItem* row : Children(parent))
            if (std::wstring(Tree().GetItemText(row, 0)) == name)
                return row;
        return nullptr;
    }

    // The folder row of the first pair's "Personal Folders" store.
    CTreeListItem* Folder(const wchar_t* name, int pair = 0)
    {
        const std::vector<CTreeListItem*> pairs = Children(nullptr);
        // Gives null for a pair that does not exist. Deeper folders such as Projects need a second
        // Named call on the row found here.
        return pair < static_cast<int>(pairs.size()) ? Named(Named(pairs[pair], L"Personal Folders"), name) : nullptr;
    }

    COlkSyncTree& Tree() { return create->Tree(); }

    std::wstring keep, root;
    LanguageHost host;
    EnvironmentMap map;
    AppConfiguration settings;
    OutlookRegistration outlook;
    HWND window = nullptr;
    COlkMainDlg* page = nullptr;
    // Obtained from the page by OpenPage, and not freed here.
    COlkSubCreateDlg* create = nullptr;
    int busyCalls = 0;
};

// Makes the lines for count messages, Bulk0 up to count - 1, with 2000 characters of body each.
// The cancelling test depends on a sync that lasts longer than its helper thread needs to find the
// progress dialog.
std::string BulkMail(const char* folder, int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += std::string("mail folder=") + folder + " subject=Bulk" + std::to_string(i) + " body=\"" +
                 std::string(2000, 'x') + "\"\n";
    return lines;
}

// The first line makes Projects below Inbox. Until the first sync that folder has no device side,
// which gives the tree one exported folder among synchronized ones.
const char kOutlookItems[] =
    "folder path=Inbox\\Projects class=IPF.Note\n"
    "contact folder=Contacts name=\"Ann Archer\" email=ann@example.org\n"
    "appointment folder=Calendar subject=Review start=2026-03-01T09:30 end=2026-03-01T10:00\n"
    "mail folder=Inbox subject=Figures body=\"See the notes\" read=yes\n"
    "mail folder=Inbox\\Projects subject=Plan body=Draft\n";

TEST(OlkSyncTreeRules, PicturesAndRulesMapBothWaysAndDefaultsFollowTheSides)
{
    const struct {
        int rule, picture;
    } table[] = {{kOlkRuleExport, 0}, {kOlkRuleImport, 1}, {kOlkRuleExportRefresh, 3}, {kOlkRuleImportRefresh, 4},
                 {kOlkRuleSynchronize, 5}, {kOlkRuleNone, 6}, {kOlkRuleDiffer, 7}};
    for (const auto& row : table) {
        EXPECT_EQ(RuleToImage(row.rule), row.picture) << row.rule;
        EXPECT_EQ(ImageToRule(row.picture), row.rule) << row.picture;
    }
    // Rule 2 is Import and meets the Import entry first, giving 1. Picture 2 has just its own
    // entry, so this value does not map back to where it came from.
    EXPECT_EQ(RuleToImage(2), 1);
    EXPECT_EQ(ImageToRule(2), 2);
    // A value outside the table passes through unchanged.
    EXPECT_EQ(RuleToImage(42), 42);
    // Just the addresses count; the function compares them with null.
    int a = 0, b = 0;
    EXPECT_EQ(DefaultFolderRule(&a, &b), kOlkRuleSynchronize);
    EXPECT_EQ(DefaultFolderRule(&a, nullptr), kOlkRuleExport);
    EXPECT_EQ(DefaultFolderRule(nullptr, &b), kOlkRuleImport);
}

TEST(OlkFilterInput, SizesAreReadInMegabytesAndOnlyAbove0AndBelow4096Pass)
{
    // The byte counts are the megabytes times 1048576: 3 << 19 is 1572864, or 1.5 MB, and 4095.5
    // MB is 4294443008. At 4096 MB the product would be 2 to the power of 32, one more than a
    // DWORD can hold.
    const struct {
        const wchar_t* text;
        bool valid;
        DWORD bytes;
    } table[] = {
        {L"1.5", true, 3u << 19},  {L"2.5", true, 5u << 19}, {L"1", true, 1u << 20}, {L"4095.5", true, 4294443008u},
        {L"0", false, 0},          {L"abc", false, 0},       {L"-1", false, 0},      {L"5000", false, 0},
        {L"4096", false, 0},       {L"", false, 0},          {L"nan", false, 0},
    };
    for (const auto& row : table) {
        // Starts at 7, a value no valid row expects, so a parse that succeeds without writing its
        // result is noticed.
        DWORD bytes = 7;
        EXPECT_EQ(ParseFilterMegabytes(row.text, bytes), row.valid) << row.text;
        if (row.valid)
            EXPECT_EQ(bytes, row.bytes) << row.text;
    }
    EXPECT_EQ(FormatFilterMegabytes(1048576), L"1.00");
    EXPECT_EQ(FormatFilterMegabytes(0), L"0.00");
    // A date goes to local time and back to the same UTC second.
    FILETIME utc{};
    // The third field is the day of the week, which SystemTimeToFileTime ignores; the day of the
    // month is the 5 after it.
    SYSTEMTIME moment{2026, 3, 0, 5, 14, 30, 15, 0};
    ASSERT_TRUE(::SystemTimeToFileTime(&moment, &utc));
    SYSTEMTIME local{};
    ASSERT_TRUE(FilterDateToLocal(utc, local));
    FILETIME back{};
    ASSERT_TRUE(LocalToFilterDate(local, back));
    EXPECT_EQ(::CompareFileTime(&utc, &back), 0);
}

TEST_F(OlkCreatePageTest, FirstShowingCreatesTheBackupAndTheSyncMakesTheStoresEqual)
{
    AddProfile(L"Outlook", true, kOutlookItems);
    OpenPage();
    COlkSyncSession* session = page->GetSession();
    // The backup's name is made of the computer's name in brackets and the profile's name, as the
    // session must have formed it.
    const std::wstring backup = L"Backup of (" + ComputerName() + L")Outlook";
    // With a single computer profile the first load makes its backup without being asked; the
    // tests with two or three profiles expect none.
    ASSERT_EQ(session->GetDeviceProfiles()->GetCount(), 1);
    EXPECT_EQ(session->GetDeviceProfiles()->GetAt(0)->GetName(), backup);
    EXPECT_TRUE(Exists(root + L"\\device\\Outlook\\privpstg.ppi"));
    EXPECT_GT(busyCalls, 0);

    // One pair, its store, the folders of both sides with their pictures.
    const std::vector<CTreeListItem*> pairs = Children(nullptr);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(std::wstring(Tree().GetItemText(pairs[0], 0)), L"Outlook <-> " + backup);
    // Every heading shows whole ("Size on PC", not "ize on PC"): its text,
    // in a column wider than the text in the tree's font.
    {
        HDC dc = ::GetDC(nullptr);
        // The old font is selected back before the DC is released, since the tree's font is still
        // in use by the tree.
        const HGDIOBJ old = ::SelectObject(dc, Tree().GetFont());
        for (int column = 0; column < Tree().GetColumnCount(); ++column) {
            const std::wstring heading = Tree().GetColumnText(column);
            // The heading ids run from 479 to 482 in column order, so the column number can be
            // added to the first.
            EXPECT_EQ(heading, CMultilangSupport::Instance().GetString(479 + column));
            SIZE extent{};
            ::GetTextExtentPoint32W(dc, heading.c_str(), static_cast<int>(heading.size()), &extent);
            // Needs more than the bare text width plus 2 pixels, so the heading also has a little
            // room at its sides.
            EXPECT_GT(Tree().Column(column).GetWidth(), extent.cx + 2) << column;
        }
        ::SelectObject(dc, old);
        ::ReleaseDC(nullptr, dc);
    }
    ASSERT_NE(Named(pairs[0], L"Personal Folders"), nullptr);
    CTreeListItem* inbox = Folder(L"Inbox");
    ASSERT_NE(inbox, nullptr);
    int image = -1, expanded = -1;
    inbox->GetImages(&image, &expanded);
    EXPECT_EQ(image, 4);
    CTreeListItem* projects = Named(inbox, L"Projects");
    ASSERT_NE(projects, nullptr);
    // Projects is on the computer only: exported; the pair's rules differ.
    projects->GetImages(&image, &expanded);
    // Picture 12 marks a folder on the computer alone; after the sync below the same folder shows
    // 11.
    EXPECT_EQ(image, 12);
    EXPECT_EQ(Tree().GetRulePicture(projects), kRulePictureExport);
    EXPECT_EQ(std::wstring(Tree().GetItemText(projects, 2)), L"n/a");
    EXPECT_EQ(Tree().GetCheck(inbox), 1);
    EXPECT_EQ(Tree().GetRulePicture(inbox), kRulePictureSynchronize);
    EXPECT_EQ(Tree().GetRulePicture(inbox), kRulePictureSynchronize);
    // Inbox is at Synchronize and Projects below it at Export, so Inbox counts as Differ, and that
    // passes through the store to the pair.
    EXPECT_EQ(Tree().GetRulePicture(pairs[0]), kRulePictureDiffer);
    EXPECT_EQ(Tree().GetCheck(pairs[0]), 2);
    const std::wstring size = Tree().GetItemText(inbox, 1);
    // Compares just the ending, since the amount depends on how the store counts its items.
    EXPECT_EQ(size.substr(size.size() - 3), L" KB");

    // A second first showing loads nothing again.
    create->EnsureLoaded();
    EXPECT_EQ(session->GetDeviceProfiles()->GetCount(), 1);

    BoxRecorder boxes;
    // The sync reports its result in one box, so the click is over when the recorder has one text.
    Click(IDC_OLK_SYNC_SELECTED, boxes, 1);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], L"Synchronized 1 profile pairs.");
    const std::wstring last = GetOutlookLastSyncText();
    // Checks the shape and not the moment: a text like dd-mmm-yyyy hh:mm:ss has 20 characters,
    // with a hyphen at 2, a space at 11 and a colon at 14.
    ASSERT_EQ(last.size(), 20u) << last;
    EXPECT_EQ(last[2], L'-');
    EXPECT_EQ(last[11], L' ');
    EXPECT_EQ(last.substr(14, 1), L":");
    // The tree was rebuilt from the session: Projects now lives on both
    // sides (olkcreate_checks compares the two stores' items).
    ASSERT_NE(Folder(L"Inbox"), nullptr);
    // The earlier pointer belongs to a row of the old tree, so the folder is looked up again
    // before it is used.
    projects = Named(Folder(L"Inbox"), L"Projects");
    ASSERT_NE(projects, nullptr);
    projects->GetImages(&image, &expanded);
    EXPECT_EQ(image, 11);
}

TEST_F(OlkCreatePageTest, CancellingTheSecondOfThreePairsStopsThereAndStillRecordsTheFirst)
{
    // No profile is marked as default, and each gets 120 messages to copy.
    for (const wchar_t* name : {L"First", L"Second", L"Third"})
        AddProfile(name, false, BulkMail("Inbox", 120));
    OpenPage();
    COlkSyncSession* session = page->GetSession();
    // Three computer profiles: nothing was paired by itself.
    EXPECT_EQ(session->GetDeviceProfiles()->GetCount(), 0);
    EXPECT_EQ(GetOutlookLastSyncText(), L"");
    IQJOlkProfileList* computers = session->GetComputerProfiles();
    // A null device profile asks for a new backup, so this gives three pairs.
    for (const wchar_t* name : {L"First", L"Second", L"Third"})
        create->CreatePair(computers->FindByName(name), nullptr);
    const std::vector<CTreeListItem*> pairs = Children(nullptr);
    ASSERT_EQ(pairs.size(), 3u);
    // The texts are copied now because the sync rebuilds the tree and the row pointers do not
    // outlive that.
    std::vector<std::wstring> texts;
    for (CTreeListItem* row : pairs)
        texts.push_back(Tree().GetItemText(row, 0));
    // The second pair's progress dialog is cancelled as soon as it shows.
    const std::wstring second = texts[1];
    // A row "Second <-> Backup" becomes the caption "Synchronizing Second - Backup"; the 5 skips
    // the separator with its two spaces. Taking the text of the second row makes the test
    // independent of the order in which the pairs are listed.
    const std::wstring caption = L"Synchronizing " + second.substr(0, second.find(L" <-> ")) + L" - " +
                                 second.substr(second.find(L" <-> ") + 5);
    // Started before the click, because the dialog exists just while its pair is running. It posts
    // the cancel button's command, so this thread is not held up by the handler.
    std::thread canceller([caption] {
        const HWND progress = WaitForOwnWindow(caption, 60000);
        if (progress)
            ::PostMessageW(progress, WM_COMMAND, MAKEWPARAM(IDC_PROGRESS_CANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(progress, IDC_PROGRESS_CANCEL)));
    });
    BoxRecorder boxes;
    // Two boxes are due: one for the cancelled pair and one with the total.
    Click(IDC_OLK_SYNC_SELECTED, boxes, 2);
    canceller.join();
    const std::vector<std::wstring> shown = boxes.Texts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], L"Synchronization canceled [" + second + L"].");
    EXPECT_EQ(shown[1], L"Synchronized 1 profile pairs.");
    EXPECT_NE(GetOutlookLastSyncText(), L"");
    // "1 profile pairs": the third pair, after the cancelled one, was not
    // run. The tree is built again with all three.
    EXPECT_EQ(Children(nullptr).size(), 3u);
}

TEST_F(OlkCreatePageTest, AnUncheckedAndAnExportFolderKeepTheirStateThroughRebuildsAndSyncs)
{
    AddProfile(L"Outlook", true, kOutlookItems);
    OpenPage();
    BoxRecorder boxes;
    // The first sync brings both sides level, so the folders changed below exist on the computer
    // and on the device.
    Click(IDC_OLK_SYNC_SELECTED, boxes, 1);
    ASSERT_TRUE(Folder(L"Notes") && Folder(L"Contacts") && Folder(L"Inbox"));

    // Notes left out, Contacts exported only.
    Tree().SetCheck(Folder(L"Notes"), FALSE);
    // Export chosen in the rule drop-down, third of its choices.
    CTreeListItem* contacts = Folder(L"Contacts");
    // The choice applies to the selected row and not to the row the drop-down was opened for, so
    // the selection has to be set first.
    Tree().SelectItem(contacts, COlkSyncTree::kRuleColumn, TRUE);
    Tree().ShowRuleCombo(contacts, Tree().GetCellTextRect(contacts, COlkSyncTree::kRuleColumn));
    ASSERT_NE(Tree().RuleCombo(), nullptr);
    // Counting from 0, the choices are Synchronize, Import, Export, so index 2 is Export.
    Tree().ChooseRule(2);
    // The drop-down is closed by a posted message. Until that has been pumped its window still
    // exists and RuleCombo is not null.
    PumpFor(100);
    EXPECT_EQ(Tree().RuleCombo(), nullptr);
    // Contacts is now at Export and Inbox at Synchronize, so their store shows Differ.
    EXPECT_EQ(Tree().GetRulePicture(Named(Children(nullptr)[0], L"Personal Folders")), kRulePictureDiffer);
    Click(IDC_OLK_SYNC_SELECTED, boxes, 2);
    // The first pass sees the tree as the sync left it, the second as hiding and showing the page
    // rebuilt it.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(Tree().GetCheck(Folder(L"Notes")), 0);
        EXPECT_EQ(Tree().GetRulePicture(Folder(L"Contacts")), kRulePictureExport);
        EXPECT_EQ(Tree().GetCheck(Folder(L"Contacts")), 1);
        EXPECT_EQ(Tree().GetCheck(Folder(L"Inbox")), 1);
        EXPECT_EQ(Tree().GetRulePicture(Folder(L"Inbox")), kRulePictureSynchronize);
        // Leaving the page and coming back builds the tree anew.
        create->ShowWindow(SW_HIDE);
        EXPECT_EQ(Tree().GetRootItem(), nullptr);
        create->ShowWindow(SW_SHOW);
    }

    // A note added on the computer stays there: the next sync leaves the
    // unchecked folder alone.
    const std::wstring script = root + L"\\note.txt";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the tool reads it.
    std::ofstream(std::filesystem::path(script), std::ios::binary)
        << "mail folder=Notes subject=Later body=\"" << std::string(4000, 'n') << "\"\n";
    // Column 2 holds the size on the device. It is taken before the page closes and must be the
    // same after the last sync.
    const std::wstring before = Tree().GetItemText(Folder(L"Notes"), 2);
    // The page and MAPI let go of the profile before another process changes it, and OpenPage then
    // reads the changed store.
    ClosePage();
    ShutdownMapi();
    ASSERT_EQ(RunAndWait(L"\"" + BinFolder() + L"\\olkfixture.exe\" apply Outlook \"" + script + L"\""), 0);
    OpenPage();
    // The new body of 4000 characters adds more than 3 KB on the computer, enough to show although
    // sizes are rounded to whole KB.
    EXPECT_NE(std::wstring(Tree().GetItemText(Folder(L"Notes"), 1)), std::wstring(Tree().GetItemText(Folder(L"Notes"), 2)));
    Click(IDC_OLK_SYNC_SELECTED, boxes, 3);
    EXPECT_EQ(Tree().GetCheck(Folder(L"Notes")), 0);
    EXPECT_EQ(std::wstring(Tree().GetItemText(Folder(L"Notes"), 2)), before);
}

TEST_F(OlkCreatePageTest, FiltersDialogShowsTheSessionsFiltersAndRefusesABadSize)
{
    AddProfile(L"Outlook", true);
    OpenPage();
    OlkFilterSettings filters;
    // One megabyte, which the edit field must show as 1.00; the attachment limit stays 0 and its
    // field disabled.
    filters.maxMessageBytes = 1048576;
    page->GetSession()->SetFilters(filters);

    std::wstring sizeShown, attachmentShown, refusal;
    // Each starts as the opposite of what is expected, so a check also fails when the helper
    // thread never reached the dialog.
    bool attachmentEnabled = true, dateChecked = true, afterChecked = false, stayed = false;
    // OnDefineFilters does not return until the dialog is closed, so the user's part has to run on
    // a second thread.
    std::thread user([&] {
        const HWND dialog = WaitForOwnWindow(L"Filters", 20000);
        if (!dialog)
            return;
        sizeShown = WindowText(::GetDlgItem(dialog, IDC_OLK_FILTER_SIZE_EDIT));
        attachmentShown = WindowText(::GetDlgItem(dialog, IDC_OLK_FILTER_ATTACHMENT_EDIT));
        attachmentEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDC_OLK_FILTER_ATTACHMENT_EDIT));
        dateChecked = ::SendMessageW(::GetDlgItem(dialog, IDC_OLK_FILTER_DATE), BM_GETCHECK, 0, 0) == BST_CHECKED;
        afterChecked = ::SendMessageW(::GetDlgItem(dialog, IDC_OLK_FILTER_AFTER), BM_GETCHECK, 0, 0) == BST_CHECKED;
        ::SetDlgItemTextW(dialog, IDC_OLK_FILTER_SIZE_EDIT, L"5000");
        {
            // Made before OK is posted, so it is already waiting when the box with the refusal
            // appears.
            BoxAnswerer answer(L"Zentavo", Answer::Enter, false, [&](HWND box) {
                if (auto* shown = dynamic_cast<CMessageBoxDlg*>(fw::Window::FromHandle(box)))
                    refusal = shown->GetText();
            });
            ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
        ::Sleep(300);
        // A dialog that had accepted 5000 would be gone by now.
        stayed = ::IsWindowVisible(dialog) != FALSE;
        ::SetDlgItemTextW(dialog, IDC_OLK_FILTER_SIZE_EDIT, L"2.5");
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    create->OnDefineFilters();
    // The thread writes the variables compared below, so they are read after it has ended.
    user.join();
    EXPECT_EQ(sizeShown, L"1.00");
    EXPECT_EQ(attachmentShown, L"0.00");
    EXPECT_FALSE(attachmentEnabled);
    EXPECT_FALSE(dateChecked);
    EXPECT_TRUE(afterChecked);
    EXPECT_EQ(refusal, L"Not all specified filters are valid. Please try again.");
    EXPECT_TRUE(stayed);
    // The result went to the session and through it to the manager.
    EXPECT_EQ(page->GetSession()->GetFilters().maxMessageBytes, 5u << 19);
    EXPECT_EQ(page->GetSession()->GetManager()->GetMaxMessageSize(), 5u << 19);
    EXPECT_EQ(page->GetSession()->GetFilters().maxAttachmentBytes, 0u);
}

TEST_F(OlkCreatePageTest, PairDialogPreselectsTheDefaultWarnsOnceAndRefusesWhenAllArePaired)
{
    AddProfile(L"Outlook", true);
    AddProfile(L"Spare", false);
    OpenPage();
    // Two profiles: no backup was made by itself.
    EXPECT_EQ(page->GetSession()->GetDeviceProfiles()->GetCount(), 0);

    // Runs the dialog once, with a second thread that notes both preselected texts and then
    // presses a button. The strings may be read after this returns, because the thread is joined
    // before that.
    auto runDialog = [&](bool pressOk, std::wstring& computer, std::wstring& device) {
        COlkProfilePairDlg dialog;
        dialog.SetMainPage(page);
        std::thread user([&] {
            const HWND window = WaitForOwnWindow(L"Define profile pair", 20000);
            if (!window)
                return;
            const HWND combo = ::GetDlgItem(window, IDC_OLK_PAIR_COMPUTER_COMBO);
            const LRESULT at = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
            wchar_t text[256] = {};
            // Without a selection the text stays empty, which the comparisons would then show.
            if (at != CB_ERR)
                ::SendMessageW(combo, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
            computer = text;
            const HWND other = ::GetDlgItem(window, IDC_OLK_PAIR_DEVICE_COMBO);
            const LRESULT deviceAt = ::SendMessageW(other, CB_GETCURSEL, 0, 0);
            wchar_t deviceText[256] = {};
            if (deviceAt != CB_ERR)
                ::SendMessageW(other, CB_GETLBTEXT, deviceAt, reinterpret_cast<LPARAM>(deviceText));
            device = deviceText;
            ::PostMessageW(window, WM_COMMAND, pressOk ? IDOK : IDCANCEL, 0);
        });
        const INT_PTR result = dialog.DoModal();
        user.join();
        // The dialog just hands over the two profiles; the pair is made here, as long as the
        // dialog object still exists.
        if (result == IDOK)
            create->CreatePair(dialog.GetComputerProfile(), dialog.GetDeviceProfile());
        return result;
    };

    std::wstring computer, device;
    {
        // Ticks the check box of each notice, which is what keeps the second run below free of
        // boxes.
        BoxRecorder boxes(true);
        EXPECT_EQ(runDialog(true, computer, device), IDOK);
        PumpFor(200);
        const std::vector<std::wstring> shown = boxes.Texts();
        ASSERT_EQ(shown.size(), 2u);
        // Searching backwards from position 0 can match just at the start, so this tests how the
        // text begins.
        EXPECT_EQ(shown[0].rfind(L"The backup of your Outlook 2003 Profile", 0), 0u) << shown[0];
        EXPECT_EQ(shown[1].rfind(L"If you plan to send / receive e-mails", 0), 0u) << shown[1];
    }
    EXPECT_EQ(computer, L"Outlook");
    EXPECT_EQ(device, L"<New backup>");
    EXPECT_EQ(settings.ReadSettingInt(kRowOutlook2003Warning, 1), 0);
    EXPECT_EQ(settings.ReadSettingInt(kRowPasswordNotice, 1), 0);
    // Looks the backup up from its computer profile, which shows that the pair was registered in
    // the session and not just added to the tree.
    EXPECT_NE(page->GetSession()->FindDeviceProfile(page->GetSession()->GetComputerProfiles()->FindByName(L"Outlook")),
              nullptr);

    // The other profile: preselected as the only one; the ticked boxes no
    // longer show.
    {
        // A recorder without ticking: a notice that came up again would still be answered and then
        // be counted.
        BoxRecorder boxes;
        EXPECT_EQ(runDialog(true, computer, device), IDOK);
        PumpFor(200);
        EXPECT_TRUE(boxes.Texts().empty());
    }
    EXPECT_EQ(computer, L"Spare");
    EXPECT_EQ(Children(nullptr).size(), 2u);

    // Every profile has its backup now: text 452 and Cancel at once.
    {
        // No thread presses a button this time, so DoModal returns just because the dialog cancels
        // itself once its box has been answered.
        BoxRecorder boxes;
        COlkProfilePairDlg dialog;
        dialog.SetMainPage(page);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], L"All Outlook profiles on your computer already have backups on the device. There "
                                    L"are no profile pairs you can define.");
        EXPECT_EQ(dialog.GetComputerProfile(), nullptr);
    }
}

// Shown for olkcreate_checks: the page with a pair in its tree, then the
// filters dialog, then the profile-pair dialog, each offered to the check
// in turn.
TEST_F(OlkCreatePageTest, Screens)
{
    const std::wstring shot = Variable(L"ZENTAVO_OLKCREATE_SHOT");
    if (shot.empty())
        GTEST_SKIP() << "run by olkcreate_checks";
    AddProfile(L"Outlook", true, kOutlookItems);
    AddProfile(L"Spare", false);
    OpenPage();
    // Spare stays unpaired, so the pair dialog shown further down still has a profile to offer and
    // does not cancel itself at once.
    create->CreatePair(page->GetSession()->GetComputerProfiles()->FindByName(L"Outlook"), nullptr);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(300);
    OfferWindowToCheck(create->Hwnd(), L"ZENTAVO_OLKCREATE_SHOT", L"create");
    for (const auto& [name, caption] : {std::pair{L"filters", L"Filters"}, std::pair{L"pair", L"Define profile pair"}}) {
        // The two names are copied into captures of their own, because C++17 does not allow a
        // lambda to capture structured bindings directly.
        std::thread shower([name = name, caption = caption] {
            const HWND dialog = WaitForOwnWindow(caption, 20000);
            if (!dialog)
                return;
            // Comes before the cancel, so the dialog is still on screen while the check looks at
            // it.
            OfferWindowToCheck(dialog, L"ZENTAVO_OLKCREATE_SHOT", name);
            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        // Both ways block this thread until the dialog is cancelled from the other one, so a
        // single dialog is up at a time.
        if (std::wstring(name) == L"filters") {
            create->OnDefineFilters();
        } else {
            COlkProfilePairDlg dialog;
            dialog.SetMainPage(page);
            dialog.DoModal();
        }
        shower.join();
    }
}

} // namespace
