// The Manage Encrypted Data page over a device built with our own
// encryption: the folder tree, the encrypted files of the chosen folder,
// decrypting and encrypting working copies, Decrypt && Open through a file
// type of the prefix, and areas whose store cannot be read. With
// ZENTAVO_MED_DIR set the device stays in that folder for the outside
// check, which reads it with md5sum, openssl and the header reader.
#include "EncryptionTestSupport.h"

#include "core/environment/AppEnvironment.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "platform/framework/windows/MessageLoop.h"
#include "security/encryption/CManageEncryptedData.h"
#include "security/encryption/EncryptionPagesRes.h"
#include "security/encryption/PasswordVerifier.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "storage/filesystem/EncryptedFileSystem.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

// SetUp stores its verifier in row 6 and puts the password itself in memory. The page works on the
// encrypted data only while those two match.
const wchar_t kPassword[] = L"Secret-1";

bool Exists(const std::wstring& path)
{
    // True for folders as well as files; BuildDevice relies on that when it looks for its
    // originals folder.
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Narrow(const std::wstring& text)
{
    // Cuts each wide character down to one byte, so only ASCII text comes through unchanged. That
    // is enough for the names here.
    return std::string(text.begin(), text.end());
}

// The files of the device: folder below the data folder, plain name, and
// whether it is stored encrypted with the ".enc" name, encrypted under its
// plain name, or plain.
enum class Stored { EncName, PlainName, Plain };
struct DeviceFile {
    const wchar_t* folder;
    const wchar_t* name;
    Stored stored;
};
// The order matters: one test takes working.txt as kFiles[7], so a new entry belongs at the end.
// Names and folders also determine the contents that Contents makes.
const DeviceFile kFiles[] = {
    {L"My Documents", L"a.doc", Stored::EncName},
    {L"My Documents", L"b.xls", Stored::EncName},
    {L"My Documents", L"c.pdf", Stored::EncName},
    {L"My Documents", L"d.txt", Stored::EncName},
    {L"My Documents", L"e.bin", Stored::EncName},
    {L"My Documents", L"report.enc.txt", Stored::EncName},
    {L"My Documents", L"x.txt", Stored::PlainName},
    {L"My Documents", L"working.txt", Stored::Plain},
    {L"My Documents\\Letters", L"l.txt", Stored::EncName},
    {L"My Folders\\Projects", L"p.bin", Stored::EncName},
    {L"My Folders\\Projects", L"draft.txt", Stored::Plain},
};

} // namespace

// A test calls BuildDevice first, then sets the ".enc" setting it wants, then calls OpenPage,
// which fills the lists from what is on the device at that moment. SetUp has by then installed the
// environment, the stored verifier and the password that the steps depend on.
class ManageEncryptedData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadEnglishTexts(); }

    void SetUp() override
    {
        // With the variable set, the tests of a run share this one folder and TearDown leaves it
        // in place. Otherwise each test gets a new folder under the temp path.
        if (const wchar_t* dir = _wgetenv(L"ZENTAVO_MED_DIR")) {
            root = dir;
            keep = true;
        } else {
            wchar_t temp[MAX_PATH] = {};
            ::GetTempPathW(MAX_PATH, temp);
            root = std::wstring(temp) + L"zentavo-med-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(++counter);
        }
        data = root + L"\\data";
        documents = data + L"\\My Documents";
        folders = data + L"\\My Folders";
        // Of the data areas only the documents and the synchronised folders get a path, so the
        // tree's area roots are just My Documents and My Folders.
        environment.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
        environment.Set(L"QVX_HOST_TEMP_PATH", root + L"\\host");
        environment.Set(L"QVX_DEVICE_DATA_PATH", data);
        environment.Set(L"g_szDocumentsPath", documents);
        environment.Set(L"g_szFolderSyncPath", folders);
        SetAppEnvironment(&environment);
        // The encrypted file system is given this folder when a store is opened, so it has to
        // exist before BuildDevice runs.
        CreateDirectoryTree((root + L"\\host").c_str(), false);
        // Row 6 takes the verifier and row 12 is switched on. The password goes into memory
        // separately, which lets later tests make the two disagree.
        scratch.Store(MakePasswordVerifier(kPassword), true);
        SetDataEncryptionPassword(kPassword);
        // Keeps caption and text of each box, since the tests tell Info from Error by the caption,
        // and answers OK so that no click waits for a user.
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& r) {
            std::lock_guard<std::mutex> lock(m_lock);
            boxes.push_back({r.caption ? r.caption : L"", r.text ? r.text : L""});
            return static_cast<int>(MB_RESULT_OK);
        });
        RECT rect{0, 0, 520, 400};
        ASSERT_TRUE(owner.Create(nullptr, L"Manage Encrypted Data test", WS_POPUP | WS_VISIBLE, rect, nullptr, 0));
        host.SetMainWindow(owner.Hwnd());
    }

    void TearDown() override
    {
        // The page closes while environment and password are still in place. The three resets
        // after it concern state of the whole process that the next test would otherwise inherit.
        ClosePage(page, owner);
        SetAppEnvironment(nullptr);
        ClearDataEncryptionPassword();
        EncFileExtensionSetting::Set(false);
        if (!keep)
            DeleteDirectoryTree(root.c_str(), nullptr, false);
    }

    static std::string Contents(const DeviceFile& file)
    {
        // Size and bytes follow from the entry alone, so a test can work out the expected contents
        // again at any time. For a.doc in My Documents that is 700 + 97 * (5 + 12) = 2349 bytes,
        // beginning 97, 128, 159.
        std::string bytes(700 + 97 * (std::wcslen(file.name) + std::wcslen(file.folder)), '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 31 + file.name[0]) & 0xff);
        return bytes;
    }

    // The plain name, whatever the file is called on the device; callers add ".enc" themselves
    // where they expect it.
    std::wstring PlainPath(const DeviceFile& file) const { return data + L"\\" + file.folder + L"\\" + file.name; }

    // Writes the files (and their originals for the outside check), then
    // encrypts them with the encrypted file system: first the ones that keep
    // their plain names, then with the ".enc" setting on the others. A kept
    // device of an earlier run is used as it is.
    void BuildDevice()
    {
        // The originals folder is the mark of a finished device. It can be there beforehand only
        // in a kept folder, because the temp folders are new for each test.
        if (Exists(root + L"\\originals"))
            return;
        for (const DeviceFile& file : kFiles) {
            WriteBytes(PlainPath(file), Contents(file));
            WriteBytes(root + L"\\originals\\" + file.name, Contents(file));
        }
        // Only the name has to look like an archive. The tests want its tree item, the two notice
        // rows and bytes that stay the same, and nothing ever unpacks it.
        WriteBytes(folders + L"\\Work.zip", "PK\x05\x06 not really an archive");
        WriteBytes(data + L"\\My Documents.zip", "PK\x05\x06 not really an archive");
        for (const bool encNames : {false, true}) {
            // The setting is global and has to be in place before the store opens and encrypts.
            // The pass with false takes only x.txt, the pass with true the EncName files; files
            // marked Plain match neither pass and stay as written.
            EncFileExtensionSetting::Set(encNames);
            for (const std::wstring& area : {documents, folders}) {
                // A new store for each area and pass, closed again at the end of the loop body.
                EncryptedFileSystem store;
                ASSERT_EQ(store.Open(area.c_str(), (root + L"\\host\\").c_str(), kPassword), S_OK);
                for (const DeviceFile& file : kFiles) {
                    const bool wanted = encNames ? file.stored == Stored::EncName : file.stored == Stored::PlainName;
                    // rfind from position 0 is a test for a prefix. The added backslash keeps a
                    // neighbour such as "My Documents.zip" from counting as part of the area,
                    // while files in subfolders such as Letters do belong to it.
                    if (wanted && PlainPath(file).rfind(area + L"\\", 0) == 0)
                        ASSERT_EQ(store.EncryptInPlace(PlainPath(file).c_str()), S_OK) << Narrow(file.name);
                }
            }
        }
        ASSERT_TRUE(Exists(documents + L"\\a.doc.enc"));
        ASSERT_TRUE(Exists(documents + L"\\x.txt"));
        // An ".enc" in the middle of a name does not count: the file still gets its own at the
        // end.
        ASSERT_TRUE(Exists(documents + L"\\report.enc.txt.enc"));
    }

    CManageEncryptedData& OpenPage()
    {
        // The page reads verifier and password while it fills its lists, so a test has to set both
        // before this call.
        page = std::make_unique<CManageEncryptedData>(owner.Hwnd(), scratch.settings);
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that
        // returns void.
        EXPECT_TRUE(page->Create());
        page->ShowWindow(SW_SHOW);
        page->RefreshIfDirty();
        return *page;
    }

    std::vector<std::wstring> EncryptedRows()
    {
        std::vector<std::wstring> rows;
        EncryptedFileListCtrl& list = page->EncryptedList();
        // Keeps the order of the list, so a position in the result is also the row number
        // SelectRows takes.
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(list.GetItemText(i, 0));
        return rows;
    }

    // Decrypted rows as "name|folder".
    std::set<std::wstring> DecryptedRows()
    {
        std::set<std::wstring> rows;
        DecryptedFileListCtrl& list = page->DecryptedList();
        // Column 0 holds the name and column 1 the folder. The result is a set, so the tests do
        // not depend on the order of this list.
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.insert(list.GetItemText(i, 0) + L"|" + list.GetItemText(i, 1));
        return rows;
    }

    // Every tree item as "path of names|first picture|expanded".
    std::set<std::wstring> TreeItems()
    {
        std::set<std::wstring> items;
        EncryptedFoldersTreeCtrl& tree = page->Tree();
        // Held in a std::function because the lambda calls itself. Each call goes through one
        // level of siblings and descends into each item's children; a null item ends the loop at
        // once, so empty trees and leaves need no case of their own.
        std::function<void(CTreeListItem*, const std::wstring&)> walk = [&](CTreeListItem* item,
                                                                              const std::wstring& prefix) {
            for (; item; item = tree.GetNextSiblingItem(item)) {
                const std::wstring name = prefix + tree.GetItemText(item, 0);
                items.insert(name + L"|" + std::to_wstring(item->images[0]) + L"|" +
                             (item->IsExpanded() ? L"open" : L"closed"));
                walk(tree.GetChildItem(item), name + L"\\");
            }
        };
        walk(tree.GetRootItem(), L"");
        return items;
    }

    // The top-level items in their order (a set of paths would hide a root
    // that is there twice).
    std::vector<std::wstring> RootNames()
    {
        std::vector<std::wstring> names;
        EncryptedFoldersTreeCtrl& tree = page->Tree();
        for (CTreeListItem* item = tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item))
            names.push_back(tree.GetItemText(item, 0));
        return names;
    }

    std::wstring SelectedName()
    {
        CTreeListItem* item = page->Tree().GetSelectedItem();
        return item ? page->Tree().GetItemText(item, 0) : L"<none>";
    }

    void SelectRows(std::initializer_list<int> rows)
    {
        EncryptedFileListCtrl& list = page->EncryptedList();
        // Clears the old selection first, so that exactly the given rows are selected; an empty
        // list of rows therefore selects nothing.
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, 0, LVIS_SELECTED);
        for (int row : rows)
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }

    void Click(UINT id)
    {
        // Sends the button's notification straight to the page, so its handler has finished when
        // Click returns.
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(page->GetDlgItem(id)));
    }

    std::vector<std::pair<std::wstring, std::wstring>> TakeBoxes()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(boxes, {});
    }

    // Counts up over the tests of the process and so gives each its own temp folder.
    static inline int counter = 0;
    TestUiHost host;
    ScratchSettings scratch;
    EnvironmentMap environment;
    fw::Window owner;
    std::unique_ptr<CManageEncryptedData> page;
    std::wstring root, data, documents, folders;
    // True when the device lies in the folder named by ZENTAVO_MED_DIR. TearDown then spares it,
    // and a test may find it as an earlier one left it.
    bool keep = false;
    std::vector<std::pair<std::wstring, std::wstring>> boxes;

private:
    std::mutex m_lock;
};

TEST_F(ManageEncryptedData, TreeRootsFoldersArchivesAndSelectFolder)
{
    BuildDevice();
    EncFileExtensionSetting::Set(true);
    OpenPage();
    // Picture 0 marks folders and 4 marks archives. Work.zip lies inside an area and hangs below
    // My Folders, while My Documents.zip lies beside the areas and becomes a root of its own. The
    // files that are no archives do not appear in the tree.
    const std::set<std::wstring> expected = {
        L"My Documents|0|closed",          L"My Documents\\Letters|0|closed", L"My Folders|0|closed",
        L"My Folders\\Projects|0|closed",  L"My Folders\\Work.zip|4|open",   L"My Documents.zip|4|open",
    };
    EXPECT_EQ(TreeItems(), expected);
    EXPECT_EQ(SelectedName(), L"My Documents");
    // Opening the page already selects the first root and lists its folder.
    EXPECT_EQ(page->EncryptedList().CurrentFolder(), documents);

    // With and without the leading backslash: the same item, its files shown.
    for (const wchar_t* path : {L"My Folders\\Projects", L"\\My Folders\\Projects", L"\\\\My Folders\\Projects"}) {
        // Moves the selection away before each spelling. Otherwise the second and third would pass
        // even if they did nothing, as the first has already selected the folder.
        page->SelectEncryptedFolder(L"My Documents");
        page->SelectEncryptedFolder(path);
        CTreeListItem* item = page->Tree().GetSelectedItem();
        ASSERT_NE(item, nullptr) << Narrow(path);
        EXPECT_EQ(page->Tree().PathOf(item), folders + L"\\Projects") << Narrow(path);
        EXPECT_EQ(EncryptedRows(), std::vector<std::wstring>{L"p.bin"}) << Narrow(path);
        EXPECT_EQ(::GetFocus(), page->Tree().Hwnd());
    }
    // An unknown component leaves the last item found, collapsed.
    page->SelectEncryptedFolder(L"My Documents\\Nope\\Letters");
    // Letters does exist directly under My Documents, but the search ends at "Nope" and does not
    // skip over it.
    EXPECT_EQ(SelectedName(), L"My Documents");
    EXPECT_FALSE(page->Tree().GetSelectedItem()->IsExpanded());
    page->SelectEncryptedFolder(L"My Documents\\Letters");
    EXPECT_EQ(SelectedName(), L"Letters");
    // The path leads through the parent, which has to be open for the selected item to be visible.
    EXPECT_TRUE(page->Tree().GetParentItem(page->Tree().GetSelectedItem())->IsExpanded());

    // F5 rebuilds, wherever the focus is on the page: a new folder appears.
    ::CreateDirectoryW((documents + L"\\New").c_str(), nullptr);
    ::PostMessageW(page->DecryptedList().Hwnd(), WM_KEYDOWN, VK_F5, 0);
    // The key was posted to one of the lists, so it travels through the message loop as a real key
    // press would; nothing happens until the loop is pumped here.
    fw::PumpPendingMessages();
    EXPECT_TRUE(TreeItems().count(L"My Documents\\New|0|closed"));
    ::RemoveDirectoryW((documents + L"\\New").c_str());
    // This time the key is sent to the page itself, and the rebuild has to drop a folder that is
    // gone.
    page->SendMessage(WM_KEYDOWN, VK_F5, 0);
    EXPECT_FALSE(TreeItems().count(L"My Documents\\New|0|closed"));
    // Each rebuild put every root back once: none stays behind twice.
    EXPECT_EQ(RootNames(), (std::vector<std::wstring>{L"My Documents", L"My Folders", L"My Documents.zip"}));
}

TEST_F(ManageEncryptedData, WithoutMyDocumentsMyFoldersIsSelected)
{
    BuildDevice();
    // Under its new name the folder is no area any more, so the tree leaves it out. It is moved
    // back at the end because a kept device is used again by the next test.
    ASSERT_TRUE(::MoveFileW(documents.c_str(), (documents + L"-away").c_str()));
    OpenPage();
    const std::set<std::wstring> expected = {L"My Folders|0|closed", L"My Folders\\Projects|0|closed",
                                             L"My Folders\\Work.zip|4|open", L"My Documents.zip|4|open"};
    EXPECT_EQ(TreeItems(), expected);
    EXPECT_EQ(SelectedName(), L"My Folders");
    EXPECT_EQ(page->EncryptedList().CurrentFolder(), folders);
    ::MoveFileW((documents + L"-away").c_str(), documents.c_str());
}

TEST_F(ManageEncryptedData, EncryptedRowsNamesAndArchiveNotices)
{
    BuildDevice();
    EncFileExtensionSetting::Set(true);
    OpenPage();
    // Sorted; ".enc" cut only at the end; the plain working copy not listed.
    const std::vector<std::wstring> expected = {L"a.doc", L"b.xls", L"c.pdf", L"d.txt",
                                                L"e.bin", L"report.enc.txt", L"x.txt"};
    EXPECT_EQ(EncryptedRows(), expected);
    // Only a whole ".enc" at the very end is cut. A name consisting of nothing else becomes empty,
    // and "enc" without the dot stays.
    EXPECT_EQ(EncryptedFileListCtrl::StripEncExtension(L"a.doc.enc"), L"a.doc");
    EXPECT_EQ(EncryptedFileListCtrl::StripEncExtension(L"report.enc.txt"), L"report.enc.txt");
    EXPECT_EQ(EncryptedFileListCtrl::StripEncExtension(L".enc"), L"");
    EXPECT_EQ(EncryptedFileListCtrl::StripEncExtension(L"x.enc"), L"x");
    EXPECT_EQ(EncryptedFileListCtrl::StripEncExtension(L"enc"), L"enc");

    // The archive: two notice rows; Decrypt Selected on them does nothing.
    for (const wchar_t* archive : {L"My Folders\\Work.zip", L"My Documents.zip"}) {
        const std::wstring archivePath =
            archive == std::wstring(L"My Documents.zip") ? data + L"\\My Documents.zip" : folders + L"\\Work.zip";
        const std::string before = ReadBytes(archivePath);
        EncryptedFoldersTreeCtrl& tree = page->Tree();
        CTreeListItem* item = nullptr;
        // Looks through the roots and one level below them. A root matches by its own name, a
        // child by "root\child", and the !item conditions end both loops at the first match.
        for (CTreeListItem* root = tree.GetRootItem(); root && !item; root = tree.GetNextSiblingItem(root)) {
            if (std::wstring(archive) == tree.GetItemText(root, 0))
                item = root;
            for (CTreeListItem* child = tree.GetChildItem(root); child && !item; child = tree.GetNextSiblingItem(child))
                if (std::wstring(archive) == std::wstring(tree.GetItemText(root, 0)) + L"\\" + tree.GetItemText(child, 0))
                    item = child;
        }
        ASSERT_NE(item, nullptr) << Narrow(archive);
        tree.SelectItem(item, 0, TRUE);
        const std::vector<std::wstring> notices = {L"This data/profile is compressed",
                                                   L"and can therefore not be displayed here."};
        EXPECT_EQ(EncryptedRows(), notices) << Narrow(archive);
        // Both rows are selected, so the click gets past the hint for an empty selection. That no
        // box appears shows the notice rows being passed over silently.
        SelectRows({0, 1});
        Click(IDC_MED_DECRYPT);
        EXPECT_EQ(EncryptedRows(), notices);
        EXPECT_TRUE(TakeBoxes().empty());
        // Still just the two working copies BuildDevice left plain; the archive has added nothing.
        EXPECT_EQ(DecryptedRows().size(), 2u);
        EXPECT_EQ(ReadBytes(archivePath), before);
    }
}

TEST_F(ManageEncryptedData, DecryptRowsTwoAndFive)
{
    BuildDevice();
    EncFileExtensionSetting::Set(true);
    OpenPage();
    // The list covers both areas with their subfolders, not just the folder chosen in the tree.
    EXPECT_EQ(DecryptedRows(), (std::set<std::wstring>{L"working.txt|" + documents,
                                                       L"draft.txt|" + folders + L"\\Projects"}));
    EXPECT_TRUE(page->HasDecryptedFiles());
    // Rows 2 and 5 are c.pdf and report.enc.txt. They are apart on purpose: once row 2 is removed,
    // the old row 5 stands at 4 and x.txt at 5, so working with stale numbers would decrypt the
    // wrong file.
    SelectRows({2, 5});
    Click(IDC_MED_DECRYPT);
    EXPECT_TRUE(TakeBoxes().empty());
    const std::vector<std::wstring> left = {L"a.doc", L"b.xls", L"d.txt", L"e.bin", L"x.txt"};
    EXPECT_EQ(EncryptedRows(), left);
    EXPECT_EQ(DecryptedRows(), (std::set<std::wstring>{L"working.txt|" + documents,
                                                       L"draft.txt|" + folders + L"\\Projects",
                                                       L"c.pdf|" + documents, L"report.enc.txt|" + documents}));
    for (const DeviceFile& file : kFiles)
        if (file.name == std::wstring(L"c.pdf") || file.name == std::wstring(L"report.enc.txt")) {
            // The plain file has its first contents again and the ".enc" file is gone, so the file
            // was replaced and not copied.
            EXPECT_EQ(ReadBytes(PlainPath(file)), Contents(file)) << Narrow(file.name);
            EXPECT_FALSE(Exists(PlainPath(file) + L".enc"));
        }
    // Nothing selected any more: the hint.
    SelectRows({});
    Click(IDC_MED_DECRYPT);
    const auto shown = TakeBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, L"Info");
    EXPECT_EQ(shown[0].second, L"Select some items to decrypt");
}

TEST_F(ManageEncryptedData, EncryptAllPutsEveryWorkingCopyBack)
{
    BuildDevice();
    EncFileExtensionSetting::Set(true);
    OpenPage();
    // In a kept device the test before this one has already decrypted the two files. The rows have
    // moved up there, and 2 and 5 would hit others.
    if (!keep) {
        SelectRows({2, 5});
        Click(IDC_MED_DECRYPT);
    }
    // The two files that were never encrypted and the two decrypted just now.
    ASSERT_EQ(DecryptedRows().size(), 4u);
    Click(IDC_MED_ENCRYPT_ALL);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(DecryptedRows().empty());
    EXPECT_FALSE(page->HasDecryptedFiles());
    // The files of the folder shown come back into the encrypted list.
    std::vector<std::wstring> rows = EncryptedRows();
    // Sorted first, because the test does not lay down where in the list the returning files are
    // put.
    std::sort(rows.begin(), rows.end());
    // working.txt is new here, as Encrypt All also takes files that were plain from the start.
    // draft.txt is missing because it lies in another folder.
    const std::vector<std::wstring> all = {L"a.doc", L"b.xls", L"c.pdf", L"d.txt", L"e.bin",
                                           L"report.enc.txt", L"working.txt", L"x.txt"};
    EXPECT_EQ(rows, all);
    for (const wchar_t* name : {L"working.txt", L"c.pdf", L"report.enc.txt"})
        EXPECT_TRUE(Exists(documents + L"\\" + name + L".enc")) << Narrow(name);
    // Encrypt All reaches beyond the folder shown: this file lies in the other area.
    EXPECT_TRUE(Exists(folders + L"\\Projects\\draft.txt.enc"));
    // Refreshed from the device, the decrypted list stays empty.
    Click(IDC_MED_REFRESH);
    // After reading the device again, the list is empty because no plain file is left, not merely
    // because its rows were removed.
    EXPECT_TRUE(DecryptedRows().empty());
    // Encrypt All on an empty list: message 713.
    Click(IDC_MED_ENCRYPT_ALL);
    const auto shown = TakeBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, L"Info");
    EXPECT_EQ(shown[0].second, L"Select some items to encrypt.");
}

TEST_F(ManageEncryptedData, UnreadableStoreListsNothingOfItsArea)
{
    BuildDevice();
    EncFileExtensionSetting::Set(true);
    // One notice for each area, with the area's folder in the second column where a file's folder
    // would stand.
    const std::set<std::wstring> notices = {L"The encrypted data here could not be read.|" + documents,
                                            L"The encrypted data here could not be read.|" + folders};
    // No password, a wrong one (which would turn every file it decrypts into
    // garbage), and the right one without a stored verifier.
    const struct {
        const wchar_t* password;
        // False stores an empty row 6. Even the right password cannot be confirmed then, and the
        // page treats it like a wrong one.
        bool verifier;
    } cases[] = {{L"", true}, {L"Wrong-1", true}, {kPassword, false}};
    for (const auto& c : cases) {
        // Verifier and password are set before the page opens, since the lists are filled then.
        scratch.Store(c.verifier ? MakePasswordVerifier(kPassword) : L"", true);
        SetDataEncryptionPassword(c.password);
        OpenPage();
        EXPECT_EQ(DecryptedRows(), notices) << Narrow(c.password);
        // The notice rows must not be taken for working copies that still wait to be encrypted.
        EXPECT_FALSE(page->HasDecryptedFiles());
        EXPECT_EQ(EncryptedRows(), std::vector<std::wstring>{L"The encrypted data here could not be read."});
        // Neither list acts on its notice rows.
        SelectRows({0});
        Click(IDC_MED_DECRYPT);
        Click(IDC_MED_ENCRYPT_ALL);
        const auto shown = TakeBoxes();
        // One box for two clicks: Decrypt on the notice row stays silent, and Encrypt All finds
        // nothing it could encrypt and says so.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].second, L"Select some items to encrypt.");
        // Each case needs a page filled from the start, and the window has to go before its object
        // does.
        page->DestroyWindow();
        page.reset();
    }
    for (const DeviceFile& file : kFiles)
        if (file.stored == Stored::EncName)
            EXPECT_TRUE(Exists(PlainPath(file) + L".enc")) << Narrow(file.name);
}

TEST_F(ManageEncryptedData, ListsListedUnderTheRightPasswordActOnlyUnderIt)
{
    // The password changes under a filled page: neither list decrypts or
    // encrypts under one the stored verifier does not take.
    BuildDevice();
    EncFileExtensionSetting::Set(true);
    // The lists are filled under the right password. The changes below do not refresh the page, so
    // the password has to be checked again when a button is clicked.
    OpenPage();
    const std::string encrypted = ReadBytes(documents + L"\\a.doc.enc");
    for (const wchar_t* password : {L"Wrong-1", L""}) {
        SetDataEncryptionPassword(password);
        SelectRows({0});
        Click(IDC_MED_DECRYPT);
        auto shown = TakeBoxes();
        ASSERT_EQ(shown.size(), 1u) << Narrow(password);
        // An Error this time and not the Info hint: the selected row is a real file, and only the
        // password is turned down.
        EXPECT_EQ(shown[0].first, L"Error");
        EXPECT_EQ(ReadBytes(documents + L"\\a.doc.enc"), encrypted);
        EXPECT_FALSE(Exists(documents + L"\\a.doc"));
        // The row stays where it was, so the list still matches the device after the refusal.
        EXPECT_EQ(EncryptedRows().front(), L"a.doc");
        Click(IDC_MED_ENCRYPT_ALL);
        shown = TakeBoxes();
        ASSERT_EQ(shown.size(), 1u) << Narrow(password);
        EXPECT_EQ(shown[0].first, L"Error");
        // kFiles[7] is working.txt, which must still hold its plain contents.
        EXPECT_EQ(ReadBytes(documents + L"\\working.txt"), Contents(kFiles[7]));
        EXPECT_TRUE(page->HasDecryptedFiles());
    }
}

TEST_F(ManageEncryptedData, DecryptAndOpenStartsTheFileTypesProgram)
{
    BuildDevice();
    const std::wstring record = root + L"\\opened.txt";
    // The blank in the name tests that the path reaches the program as one argument, which the
    // quotes around %1 in the command provide for.
    const std::wstring file = documents + L"\\open me.zmedrec";
    WriteBytes(file, "recorded");
    {
        // The inner block closes the store before the page opens the same area.
        EncFileExtensionSetting::Set(true);
        EncryptedFileSystem store;
        ASSERT_EQ(store.Open(documents.c_str(), (root + L"\\host\\").c_str(), kPassword), S_OK);
        ASSERT_EQ(store.EncryptInPlace(file.c_str()), S_OK);
    }
    // The prefix's file type .zmedrec opens with the recorder.
    const std::wstring command = L"\"" + TestBinDir() + L"\\med_open_recorder.exe\" \"%1\"";
    // RegSetKeyValueW creates the key if it is missing. The size is in bytes and includes the
    // terminator, which sizeof of the wide literal already counts.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.zmedrec", nullptr, REG_SZ,
                                L"ZentavoMedRecord", sizeof(L"ZentavoMedRecord")),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\ZentavoMedRecord\\shell\\open\\command",
                                nullptr, REG_SZ, command.c_str(),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::SetEnvironmentVariableW(L"ZENTAVO_OPEN_RECORD", record.c_str());
    OpenPage();
    const std::vector<std::wstring> rows = EncryptedRows();
    // Found by name, because its row depends on how the list sorts it among the other files.
    const auto at = std::find(rows.begin(), rows.end(), L"open me.zmedrec");
    ASSERT_NE(at, rows.end());
    SelectRows({static_cast<int>(at - rows.begin())});
    Click(IDC_MED_DECRYPT_OPEN);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(ReadBytes(file), "recorded");
    // The recorder is a separate process and may still be writing when its file first appears. The
    // line end shows that the whole path is there; messages are pumped meanwhile, for thirty
    // seconds at most.
    EXPECT_TRUE(PumpUntil([&] { return ReadBytes(record).find('\n') != std::string::npos; }, 30000));
    std::string seen = ReadBytes(record);
    while (!seen.empty() && (seen.back() == '\n' || seen.back() == '\r'))
        seen.pop_back();
    const std::string expected = Narrow(file);
    // Compared without regard to letter case, since the path may come back written differently and
    // still name the same file.
    EXPECT_EQ(_stricmp(seen.c_str(), expected.c_str()), 0) << seen;
    ::SetEnvironmentVariableW(L"ZENTAVO_OPEN_RECORD", nullptr);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.zmedrec");
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\ZentavoMedRecord");
}

// Checks nothing by itself: it brings the page into a state worth showing and holds it there for
// an outside program.
TEST_F(ManageEncryptedData, HeldForTheScreenshot)
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_SCREEN_DIR");
    if (!dir)
        GTEST_SKIP() << "only for the screenshot check";
    BuildDevice();
    EncFileExtensionSetting::Set(true);
    OpenPage();
    SelectRows({2, 5});
    Click(IDC_MED_DECRYPT);
    ::SetWindowPos(owner.Hwnd(), HWND_TOP, 0, 0, 512, 346, SWP_SHOWWINDOW);
    ::SetWindowPos(page->Hwnd(), nullptr, 0, 0, 512, 346, SWP_NOZORDER);
    ::SetForegroundWindow(owner.Hwnd());
    ::RedrawWindow(owner.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // Gives the windows time to finish painting before their place is reported.
    PumpFor(500);
    RECT r{};
    ::GetWindowRect(page->Hwnd(), &r);
    const std::wstring folder = dir;
    if (FILE* file = _wfopen((folder + L"\\page.txt").c_str(), L"w")) {
        // Screen coordinates of the page as left, top, right and bottom, so the outside program
        // knows which part of the screen to take.
        std::fprintf(file, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        std::fclose(file);
    }
    const std::wstring go = folder + L"\\page.go";
    // The file page.go ends the wait early, otherwise thirty seconds do. Pumping keeps the page
    // painted in the meantime, and the result is not checked because running out of time is no
    // failure here.
    PumpUntil([&] { return Exists(go); }, 30000);
}
