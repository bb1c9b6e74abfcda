#include "StoreTestSupport.h"

#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"
#include "core/tests/ScratchFiles.h"
#include "FaultingCalls.h"
#include "storage/CryptAlgorithm.h"
#include "storage/CryptPtr.h"
#include "storage/CryptResult.h"
#include "storage/EncryptedFileHeader.h"
#include "storage/engine/CryptEngine.h"
#include "storage/filesystem/DataPasswordCheck.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "storage/filesystem/FileSystemManager.h"
#include "storage/zip/ZipWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

using namespace store_test;

namespace {

bool HasHeader(const std::wstring& path)
{
    const std::string data = ReadAll(path);
    EncryptedFileHeader header{};
    if (data.size() < sizeof(header))
        return false;
    std::memcpy(&header, data.data(), sizeof(header));
    return header.headerSize == 41 && std::memcmp(header.marker, "----", 4) == 0;
}

class CryptEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMultilangSupport::Instance().LoadLanguageLibrary(kEnglish, (BinFolder() + L"\\LangENG.dll").c_str());
        ::CreateDirectoryW((tree / L"host").c_str(), nullptr);
        map.Set(L"QVX_HOST_TEMP_PATH", tree / L"host");
        map.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
        map.Set(L"QVX_DEVICE_DATA_PATH", tree / L"data");
        map.Set(L"g_szDocumentsPath", tree / L"data\\My Documents");
        map.Set(L"g_szOutlookExpressBackupsPath", tree / L"oe");
        SetAppEnvironment(&map);
        EncFileExtensionSetting::Set(false);
    }
    void TearDown() override
    {
        SetAppEnvironment(nullptr);
        EncFileExtensionSetting::Set(false);
        DataPasswordCheck::Set({});
    }

    CryptEngine Engine(bool passwordIsStored = true, bool useEncNames = false)
    {
        return CryptEngine([] { return std::make_unique<ModalDialog>(); },
                           [passwordIsStored](const wchar_t*) { return passwordIsStored; }, useEncNames);
    }

    // "My Documents.zip" in the data folder with a.txt and sub\\b.bin from
    // tree\\src, its entries under the zip password (or none).
    bool MakeDocumentsArchive(const wchar_t* password)
    {
        const std::wstring archive = tree / L"data\\My Documents.zip";
        const std::wstring src = tree / L"src";
        if (!WriteAll(src + L"\\a.txt", "alpha") || !WriteAll(src + L"\\sub\\b.bin", Pattern(40000, 5)))
            return false;
        CreateDirectoryTree(archive.c_str(), true);
        ZipWrapper zip;
        zip.SetRootPath(src);
        if (!zip.Open(archive) || !zip.SetPassword(password) || !zip.AddFolder(src, nullptr))
            return false;
        zip.CloseNormally();
        return true;
    }

    ScratchTree tree;
    EnvironmentMap map;
};

} // namespace

TEST(CryptEngineRules, ExtensionFilter)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* filter;
        bool excluded;
    };
    const Case cases[] = {
        {L"X:\\oe\\backup.dsc2", L"dsc;dsc2", true},
        {L"X:\\oe\\Backup.DSC2", L"dsc;dsc2", true},
        {L"X:\\oe\\a.dsc", L"dsc;dsc2", true},
        {L"X:\\oe\\a.sc", L"dsc;dsc2", false},
        {L"X:\\oe\\mail.dbx", L"dsc;dsc2", false},
        {L"X:\\oe\\noext", L"dsc;dsc2", true},
        {L"X:\\oe\\dot.", L"dsc", true},
        {L"X:\\o.e\\noext", L"dsc", true},
        {L"X:\\oe\\a.txt", L"", false},
        {L"X:\\oe\\noext", L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CryptEngine::IsExcluded(c.path, c.filter), c.excluded)
            << std::string(c.path, c.path + std::wcslen(c.path));
}

// The Outlook Express area keeps its backups plain and encrypts the rest
// (a leftover working file goes); a decryption under a password the stored one refuses touches nothing.
TEST_F(CryptEngineTest, AreaRoundTripWithFilterAndPasswordCheck)
{
    const std::wstring oe = tree / L"oe";
    const std::map<std::wstring, std::string> files = {
        {L"backup.dsc2", "keep"},        {L"Old.DSC2", "keep too"}, {L"a.dsc", "also kept"},
        {L"mail.dbx", Pattern(70000, 2)}, {L"sub\\b.dbx", "inner"},      {L"noext", "plain"},
    };
    for (const auto& [name, content] : files)
        ASSERT_TRUE(WriteAll(oe + L"\\" + name, content));
    // The working file of a write cut off by a killed run.
    const std::wstring leftover = oe + L"\\sub\\b.dbx.0a1b2c3d4e5f.ztmp";
    ASSERT_TRUE(WriteAll(leftover, "cut"));
    CryptEngine engine = Engine();
    ASSERT_TRUE(engine.EncryptOutlookExpress(L"secret"));
    EXPECT_FALSE(PathExists(leftover));
    for (const auto& [name, content] : files) {
        const bool encrypted = name == L"mail.dbx" || name == L"sub\\b.dbx";
        EXPECT_EQ(HasHeader(oe + L"\\" + name), encrypted) << std::string(name.begin(), name.end());
        if (!encrypted)
            EXPECT_EQ(ReadAll(oe + L"\\" + name), content);
    }
    const std::string cipher = ReadAll(oe + L"\\mail.dbx");

    CryptEngine refused = Engine(false);
    EXPECT_FALSE(refused.DecryptOutlookExpress(L"wrong"));
    EXPECT_EQ(refused.GetResultCode(), CryptResult::kPasswordMismatch);
    EXPECT_NE(std::wstring(refused.GetResultText()).find(L"Password is empty or does not match."),
              std::wstring::npos);
    EXPECT_EQ(ReadAll(oe + L"\\mail.dbx"), cipher);

    ASSERT_TRUE(engine.DecryptOutlookExpress(L"secret"));
    for (const auto& [name, content] : files)
        EXPECT_EQ(ReadAll(oe + L"\\" + name), content);
}

// A file that cannot be replaced fails its step alone: it stays plain and
// whole, the others are encrypted, and the error names it.
TEST_F(CryptEngineTest, LockedFileFailsAloneAndStaysWhole)
{
    const std::wstring folder = tree / L"docs";
    ASSERT_TRUE(WriteAll(folder + L"\\a.txt", "first"));
    ASSERT_TRUE(WriteAll(folder + L"\\locked.txt", "held open"));
    ASSERT_TRUE(WriteAll(folder + L"\\z.txt", "last"));
    HANDLE lock = ::CreateFileW((folder + L"\\locked.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    CryptEngine engine = Engine();
    EXPECT_FALSE(engine.EncryptFolder(folder.c_str(), L"secret", L""));
    ::CloseHandle(lock);
    EXPECT_EQ(ReadAll(folder + L"\\locked.txt"), "held open");
    EXPECT_TRUE(HasHeader(folder + L"\\a.txt"));
    EXPECT_TRUE(HasHeader(folder + L"\\z.txt"));
    EXPECT_NE(std::wstring(engine.GetResultText()).find(folder + L"\\locked.txt"), std::wstring::npos);
    ASSERT_TRUE(engine.DecryptFolder(folder.c_str(), L"secret"));
    EXPECT_EQ(ReadAll(folder + L"\\a.txt"), "first");
    EXPECT_EQ(ReadAll(folder + L"\\z.txt"), "last");
    EXPECT_EQ(ReadAll(folder + L"\\locked.txt"), "held open");
}

// My Documents as an archive is re-packed with the password and back; a
// re-pack that cannot read the entries leaves the archive as it was.
TEST_F(CryptEngineTest, MyDocumentsArchiveIsRepacked)
{
    const std::wstring archive = tree / L"data\\My Documents.zip";
    const std::wstring src = tree / L"src";
    ASSERT_TRUE(MakeDocumentsArchive(nullptr));
    auto extracts = [&](const wchar_t* password) {
        ZipWrapper zip;
        const std::wstring out = tree / L"out";
        DeleteDirectoryTree(out.c_str(), nullptr, false);
        if (!zip.Open(archive))
            return false;
        zip.SetPassword(password);
        const bool all = zip.ExtractAll(out, nullptr);
        zip.CloseNormally();
        return all && ReadAll(out + L"\\a.txt") == "alpha" &&
               ReadAll(out + L"\\sub\\b.bin") == ReadAll(src + L"\\sub\\b.bin");
    };
    CryptEngine engine = Engine();
    ASSERT_TRUE(engine.EncryptMyDocuments(L"secret"));
    EXPECT_TRUE(extracts(L"secret"));
    EXPECT_FALSE(extracts(nullptr));
    const std::string encrypted = ReadAll(archive);

    // Decrypting with a zip password that does not open the entries.
    EXPECT_FALSE(engine.DecryptMyDocuments(L"other"));
    EXPECT_EQ(ReadAll(archive), encrypted);
    EXPECT_NE(std::wstring(engine.GetResultText()).find(archive), std::wstring::npos);

    ASSERT_TRUE(engine.DecryptMyDocuments(L"secret"));
    EXPECT_TRUE(extracts(nullptr));
    EXPECT_FALSE(PathExists(archive + L".repack.ztmp"));
}

// One file, with ".enc" names: already encrypted and plain files need no
// work; a plain name whose file has gone decrypts its ".enc" file.
TEST_F(CryptEngineTest, SingleFilesWithEncNames)
{
    EncFileExtensionSetting::Set(true);
    const std::wstring file = tree / L"docs\\report.txt";
    ASSERT_TRUE(WriteAll(file, "report"));
    CryptEngine engine = Engine(true, true);
    EXPECT_TRUE(engine.DecryptFile(file.c_str(), L"secret"));
    EXPECT_EQ(ReadAll(file), "report");
    ASSERT_TRUE(engine.EncryptFile(file.c_str(), L"secret"));
    EXPECT_FALSE(PathExists(file));
    EXPECT_TRUE(HasHeader(file + L".enc"));
    const std::string cipher = ReadAll(file + L".enc");
    EXPECT_TRUE(engine.EncryptFile((file + L".enc").c_str(), L"secret"));
    EXPECT_EQ(ReadAll(file + L".enc"), cipher);
    ASSERT_TRUE(engine.DecryptFile(file.c_str(), L"secret"));
    EXPECT_EQ(ReadAll(file), "report");
    EXPECT_FALSE(PathExists(file + L".enc"));
}

// Under the program's password check, an engine made without a check of its
// own refuses a password the check turns down before anything is touched
// (areas, folders, single files, encryption too), and so does the encrypted
// store itself: every file stays byte for byte. The right password still
// decrypts everything.
TEST_F(CryptEngineTest, ProgramCheckRefusesAWrongPasswordAndTouchesNothing)
{
    for (const bool encNames : {false, true}) {
        SCOPED_TRACE(encNames ? "with .enc names" : "plain names");
        EncFileExtensionSetting::Set(encNames);
        DataPasswordCheck::Set({});
        const std::wstring oe = tree / L"oe", docs = tree / L"docs";
        DeleteDirectoryTree(oe.c_str(), nullptr, false);
        DeleteDirectoryTree(docs.c_str(), nullptr, false);
        const std::map<std::wstring, std::string> plain = {
            {L"mail.dbx", Pattern(5000, 3)}, {L"sub\\b.dbx", "inner"}, {L"backup.dsc2", "kept plain"}};
        for (const auto& [name, content] : plain) {
            ASSERT_TRUE(WriteAll(oe + L"\\" + name, content));
            ASSERT_TRUE(WriteAll(docs + L"\\" + name, content));
        }
        CryptEngine setup = Engine(true, encNames);
        ASSERT_TRUE(setup.EncryptOutlookExpress(L"secret"));
        ASSERT_TRUE(setup.EncryptFolder(docs.c_str(), L"secret", L""));
        ASSERT_TRUE(WriteAll(docs + L"\\new.txt", "not encrypted yet"));
        const std::map<std::wstring, std::string> before[] = {scratch::ReadTree(oe), scratch::ReadTree(docs)};
        ASSERT_TRUE(HasHeader(docs + (encNames ? L"\\mail.dbx.enc" : L"\\mail.dbx")));

        DataPasswordCheck::Set([](const wchar_t* password) { return std::wcscmp(password, L"secret") == 0; });
        CryptEngine engine([] { return std::make_unique<ModalDialog>(); }, nullptr, encNames);
        const std::wstring one = docs + L"\\mail.dbx", fresh = docs + L"\\new.txt";
        const struct {
            const char* what;
            std::function<bool()> run;
        } refused[] = {
            {"area", [&] { return engine.DecryptOutlookExpress(L"wrong"); }},
            {"folder", [&] { return engine.DecryptFolder(docs.c_str(), L"wrong"); }},
            {"file", [&] { return engine.DecryptFile(one.c_str(), L"wrong"); }},
            {"encrypt file", [&] { return engine.EncryptFile(fresh.c_str(), L"wrong"); }},
            {"encrypt folder", [&] { return engine.EncryptFolder(docs.c_str(), L"wrong", L""); }},
        };
        for (const auto& operation : refused) {
            EXPECT_FALSE(operation.run()) << operation.what;
            EXPECT_EQ(engine.GetResultCode(), CryptResult::kPasswordMismatch) << operation.what;
        }
        FileSystemManager manager;
        EXPECT_EQ(manager.OpenEncrypted(true, docs.c_str(), L"wrong", (tree / L"host").c_str()),
                  CryptResult::kPasswordMismatch);
        EXPECT_EQ(scratch::ReadTree(oe), before[0]);
        EXPECT_EQ(scratch::ReadTree(docs), before[1]);

        ASSERT_TRUE(engine.DecryptOutlookExpress(L"secret"));
        ASSERT_TRUE(engine.DecryptFolder(docs.c_str(), L"secret"));
        for (const auto& [name, content] : plain) {
            EXPECT_EQ(ReadAll(oe + L"\\" + name), content);
            EXPECT_EQ(ReadAll(docs + L"\\" + name), content);
        }
    }
}

TEST_F(CryptEngineTest, ResultTexts)
{
    CryptEngine engine = Engine();
    EXPECT_STREQ(engine.GetResultText(), L"Error occurred during a crypt operation.");
    // A folder that cannot be listed (a file stands in its place) records a
    // Windows error.
    const std::wstring notFolder = tree / L"file";
    ASSERT_TRUE(WriteAll(notFolder, "a file"));
    EXPECT_FALSE(engine.EncryptFolder(notFolder.c_str(), L"secret", nullptr));
    const std::wstring text = engine.GetResultText();
    EXPECT_EQ(text.find(L"An error occurred while encrypting data at:\n" + notFolder + L"\nError (0x8007"), 0u)
        << std::string(text.begin(), text.end());
}

namespace {

// What a file of an area holds, whatever form a run left it in: the plain
// file, or its encrypted form (under its name or "<name>.enc") decrypted.
// "<missing>" when neither is there, "<unreadable>" when the encrypted form
// does not decrypt whole.
std::string Recovered(const std::wstring& path, const std::wstring& scratch)
{
    for (const std::wstring& stored : {path, path + L".enc"}) {
        if (!PathExists(stored))
            continue;
        if (!HasHeader(stored))
            return ReadAll(stored);
        ICrypt* raw = nullptr;
        if (FAILED(CryptAlgorithm().CreateCrypt(&raw)))
            return "<no cipher>";
        CryptPtr cipher(raw);
        cipher->SetPassword(L"secret");
        const std::wstring out = scratch + L"\\recovered";
        ::DeleteFileW(out.c_str());
        if (FAILED(cipher->DecryptFile(stored.c_str(), out.c_str())))
            return "<unreadable>";
        return ReadAll(out);
    }
    return "<missing>";
}

// The entries of a zip archive extracted with the password (or none).
std::map<std::wstring, std::string> ArchiveContents(const std::wstring& archive, const wchar_t* password,
                                                    const std::wstring& scratch)
{
    std::map<std::wstring, std::string> contents;
    const std::wstring out = scratch + L"\\unzipped";
    DeleteDirectoryTree(out.c_str(), nullptr, false);
    ZipWrapper zip;
    if (!zip.Open(archive))
        return contents;
    zip.SetPassword(password);
    const bool all = zip.ExtractAll(out, nullptr);
    zip.CloseNormally();
    if (!all)
        return contents;
    for (const wchar_t* name : {L"a.txt", L"sub\\b.bin"})
        contents[name] = ReadAll(out + L"\\" + name);
    return contents;
}

// The files below the folder, by relative path.
std::set<std::wstring> FilesBelow(const std::wstring& folder, const std::wstring& relative = L"")
{
    std::set<std::wstring> files;
    for (const std::wstring& name : ListHost(relative.empty() ? folder : folder + L"\\" + relative)) {
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if (name.back() == L'\\')
            files.merge(FilesBelow(folder, path.substr(0, path.size() - 1)));
        else
            files.insert(path);
    }
    return files;
}

const wchar_t* KindName(FaultKind kind)
{
    return kind == FaultKind::Write ? L"write" : kind == FaultKind::Rename ? L"rename" : L"delete";
}

} // namespace

// My Folders holds a folder of files (encrypted one by one) and an archive
// (re-packed). The Nth write, rename or delete of an encryption or a
// decryption fails, for every N the run makes: every file and the archive
// are still there, whole, in the old or the new form, a run that reports
// success has done all, and a run without failure then ends the work.
// With and without ".enc" names.
TEST_F(CryptEngineTest, FailureAtEachStepOfAnAreaRunLosesNothing)
{
    const std::wstring root = tree / L"data\\My Folders";
    map.Set(L"g_szFolderSyncPath", root);
    const std::map<std::wstring, std::string> files = {
        {L"Work\\a.txt", "alpha"},
        {L"Work\\big.bin", Pattern(9000, 3)},
        {L"Work\\deep\\c.txt", "gamma"},
        {L"Work\\empty.txt", ""},
    };
    const std::map<std::wstring, std::string> entries = {{L"a.txt", "in the archive"},
                                                         {L"sub\\b.bin", Pattern(5000, 4)}};
    const std::wstring archive = root + L"\\Reports.zip";
    const std::wstring scratch = tree / L"scratch";
    ::CreateDirectoryW(scratch.c_str(), nullptr);
    auto makeArea = [&] {
        DeleteDirectoryTree(root.c_str(), nullptr, false);
        for (const auto& [name, content] : files)
            ASSERT_TRUE(WriteAll(root + L"\\" + name, content));
        const std::wstring src = tree / L"src";
        for (const auto& [name, content] : entries)
            ASSERT_TRUE(WriteAll(src + L"\\" + name, content));
        ZipWrapper zip;
        zip.SetRootPath(src);
        ASSERT_TRUE(zip.Open(archive));
        ASSERT_TRUE(zip.AddFolder(src, nullptr));
        zip.CloseNormally();
    };
    // Every file and the archive hold what they held, in one form or the
    // other; true when all is in the form the run makes.
    auto checkArea = [&](const std::string& what, bool encrypting, bool encNames) {
        bool done = true;
        for (const auto& [name, content] : files) {
            const std::wstring path = root + L"\\" + name;
            EXPECT_EQ(Recovered(path, scratch), content) << what;
            const std::wstring stored = encNames && encrypting ? path + L".enc" : path;
            done = done && PathExists(stored) && HasHeader(stored) == encrypting;
        }
        const auto withPassword = ArchiveContents(archive, L"secret", scratch);
        const auto without = ArchiveContents(archive, nullptr, scratch);
        EXPECT_TRUE(withPassword == entries || without == entries) << what;
        return done && (encrypting ? withPassword : without) == entries;
    };

    for (const bool encNames : {false, true}) {
        EncFileExtensionSetting::Set(encNames);
        for (const bool encrypting : {true, false}) {
            for (const FaultKind kind : {FaultKind::Write, FaultKind::Rename, FaultKind::Delete}) {
                // The names change by renames and deletes; the writes are the
                // same with ".enc" names.
                if (encNames && kind == FaultKind::Write)
                    continue;
                std::string resultText;
                auto run = [&] {
                    CryptEngine engine = Engine(true, encNames);
                    const bool done =
                        encrypting ? engine.EncryptMyFolders(L"secret") : engine.DecryptMyFolders(L"secret");
                    const std::wstring text = engine.GetResultText();
                    resultText.assign(text.begin(), text.end());
                    return done;
                };
                auto prepare = [&] {
                    makeArea();
                    if (!encrypting) {
                        ASSERT_TRUE(Engine(true, encNames).EncryptMyFolders(L"secret"));
                    }
                };
                // The number of such calls in a run without failure.
                prepare();
                int total = 0;
                {
                    FaultingCalls faults;
                    faults.Arm(kind, 0);
                    ASSERT_TRUE(run());
                    total = faults.Calls();
                }
                ASSERT_GT(total, 0) << encrypting;
                for (int n = 1; n <= total; ++n) {
                    const std::wstring label = std::wstring(encrypting ? L"encrypt" : L"decrypt") +
                                               (encNames ? L" .enc " : L" ") + KindName(kind) + L" " +
                                               std::to_wstring(n) + L" of " + std::to_wstring(total);
                    const std::string what(label.begin(), label.end());
                    prepare();
                    bool succeeded = false;
                    {
                        FaultingCalls faults;
                        faults.Arm(kind, n);
                        succeeded = run();
                        EXPECT_TRUE(faults.Fired()) << what;
                    }
                    // A run that says it succeeded has done all of its work.
                    const bool done = checkArea(what, encrypting, encNames);
                    EXPECT_TRUE(done || !succeeded) << what << ": reported as done";
                    // Run again without failures, the work ends, with no
                    // leftover of the failed run.
                    ASSERT_TRUE(run()) << what << ": " << resultText;
                    EXPECT_TRUE(checkArea(what + " again", encrypting, encNames)) << what;
                    std::set<std::wstring> expected = {L"Reports.zip"};
                    for (const auto& [name, content] : files)
                        expected.insert(encNames && encrypting ? name + L".enc" : name);
                    EXPECT_EQ(FilesBelow(root), expected) << what;
                }
            }
        }
    }
}

// A fresh device has no folder for an area it never used: each area, with
// its folder (and the folders above it) missing, is an empty area in both
// directions, and nothing is created for it.
TEST_F(CryptEngineTest, MissingAreaFoldersAreEmptyAreas)
{
    EncFileExtensionSetting::Set(true);
    map.Set(L"g_szFolderSyncPath", tree / L"data\\My Folders");
    map.Set(L"g_szSafeBrowsingOutputPath", tree / L"settings\\Safe browsing");
    map.Set(L"QVX_DEVICE_APP_SETTINGS_PATH", tree / L"settings");
    map.Set(L"g_szWinMailBackupsPath", tree / L"settings\\Windows Mail");
    map.Set(L"g_szOutlookExpressBackupsPath", tree / L"settings\\Outlook Express");
    map.Set(L"g_szOlkPath", tree / L"data\\Outlook");
    CryptEngine engine = Engine(true, true);
    using Run = bool (CryptEngine::*)(LPCWSTR);
    const struct {
        const char* area;
        Run encrypt, decrypt;
    } areas[] = {
        {"My Documents", &CryptEngine::EncryptMyDocuments, &CryptEngine::DecryptMyDocuments},
        {"My Folders", &CryptEngine::EncryptMyFolders, &CryptEngine::DecryptMyFolders},
        {"browsing", &CryptEngine::EncryptNoTraceBrowsing, &CryptEngine::DecryptNoTraceBrowsing},
        {"Outlook Express", &CryptEngine::EncryptOutlookExpress, &CryptEngine::DecryptOutlookExpress},
        {"Windows Mail", &CryptEngine::EncryptWindowsMail, &CryptEngine::DecryptWindowsMail},
        {"Outlook", &CryptEngine::EncryptOutlook, &CryptEngine::DecryptOutlook},
    };
    for (const auto& area : areas) {
        EXPECT_TRUE((engine.*area.encrypt)(L"secret")) << area.area << ": " << engine.GetResultCode();
        EXPECT_TRUE((engine.*area.decrypt)(L"secret")) << area.area << ": " << engine.GetResultCode();
    }
    EXPECT_FALSE(PathExists(tree / L"data"));
    EXPECT_FALSE(PathExists(tree / L"settings"));
}

// With ".enc" names a run cut off between writing one name and deleting the
// other leaves both. The next run keeps the form it makes and removes the
// other once both hold the same data; two files that differ are a clash
// that fails by name and keeps both. A user's own file ending in ".enc" is
// judged by its header: encrypted (as "<name>.enc") and decrypted back
// under its own name.
TEST_F(CryptEngineTest, EncNamePairsFromACutRunAndUserEncFiles)
{
    EncFileExtensionSetting::Set(true);
    const std::wstring folder = tree / L"docs";
    CryptEngine engine = Engine(true, true);
    auto encryptedCopyOf = [&](const std::wstring& name, const std::string& content) {
        const std::wstring scratch = tree / L"scratch";
        DeleteDirectoryTree(scratch.c_str(), nullptr, false);
        EXPECT_TRUE(WriteAll(scratch + L"\\" + name, content));
        EXPECT_TRUE(engine.EncryptFolder(scratch.c_str(), L"secret", L""));
        return ReadAll(scratch + L"\\" + name + L".enc");
    };
    const std::string cipherA = encryptedCopyOf(L"a.txt", "alpha");
    const std::string cipherB = encryptedCopyOf(L"b.txt", "beta");
    const std::string cipherOther = encryptedCopyOf(L"c.txt", "not what c.txt holds");

    for (const bool encrypting : {true, false}) {
        SCOPED_TRACE(encrypting ? "encrypting" : "decrypting");
        DeleteDirectoryTree(folder.c_str(), nullptr, false);
        // Pairs left by a cut run: the plain and the encrypted form of a.
        ASSERT_TRUE(WriteAll(folder + L"\\a.txt", "alpha"));
        ASSERT_TRUE(WriteAll(folder + L"\\a.txt.enc", cipherA));
        ASSERT_TRUE(WriteAll(folder + L"\\sub\\b.txt", "beta"));
        ASSERT_TRUE(WriteAll(folder + L"\\sub\\b.txt.enc", cipherB));
        // A user's own plain file with ".enc" at the end of its name.
        ASSERT_TRUE(WriteAll(folder + L"\\notes.enc", "my own notes"));
        if (encrypting) {
            ASSERT_TRUE(engine.EncryptFolder(folder.c_str(), L"secret", L""));
            EXPECT_EQ(FilesBelow(folder),
                      (std::set<std::wstring>{L"a.txt.enc", L"sub\\b.txt.enc", L"notes.enc.enc"}));
            EXPECT_EQ(ReadAll(folder + L"\\a.txt.enc"), cipherA);
            EXPECT_TRUE(HasHeader(folder + L"\\notes.enc.enc"));
        } else {
            ASSERT_TRUE(engine.DecryptFolder(folder.c_str(), L"secret"));
            EXPECT_EQ(FilesBelow(folder), (std::set<std::wstring>{L"a.txt", L"sub\\b.txt", L"notes.enc"}));
            EXPECT_EQ(ReadAll(folder + L"\\notes.enc"), "my own notes");
        }
        ASSERT_TRUE(engine.DecryptFolder(folder.c_str(), L"secret"));
        EXPECT_EQ(ReadAll(folder + L"\\a.txt"), "alpha");
        EXPECT_EQ(ReadAll(folder + L"\\sub\\b.txt"), "beta");
        EXPECT_EQ(ReadAll(folder + L"\\notes.enc"), "my own notes");

        // Two files that differ: no pair, both stay and the run names them.
        DeleteDirectoryTree(folder.c_str(), nullptr, false);
        ASSERT_TRUE(WriteAll(folder + L"\\c.txt", "what c.txt holds"));
        ASSERT_TRUE(WriteAll(folder + L"\\c.txt.enc", cipherOther));
        ASSERT_TRUE(WriteAll(folder + L"\\d.txt", "delta"));
        const bool done = encrypting ? engine.EncryptFolder(folder.c_str(), L"secret", L"")
                                     : engine.DecryptFolder(folder.c_str(), L"secret");
        EXPECT_FALSE(done);
        EXPECT_EQ(engine.GetResultCode(), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
        EXPECT_NE(std::wstring(engine.GetResultText()).find(folder + L"\\c.txt"), std::wstring::npos);
        EXPECT_EQ(ReadAll(folder + L"\\c.txt"), "what c.txt holds");
        EXPECT_EQ(ReadAll(folder + L"\\c.txt.enc"), cipherOther);
        // The others went on.
        EXPECT_EQ(PathExists(folder + L"\\d.txt.enc"), encrypting);
    }
}

// My Documents.zip whose entries are encrypted under another password is
// not "already encrypted": the run fails and names the archive, which stays
// as it was.
TEST_F(CryptEngineTest, ArchiveUnderAnotherPasswordIsReportedByName)
{
    const std::wstring archive = tree / L"data\\My Documents.zip";
    ASSERT_TRUE(MakeDocumentsArchive(L"other"));
    const std::string before = ReadAll(archive);
    CryptEngine engine = Engine();
    EXPECT_FALSE(engine.EncryptMyDocuments(L"secret"));
    EXPECT_EQ(engine.GetResultCode(), CryptResult::kPasswordMismatch);
    const std::wstring text = engine.GetResultText();
    EXPECT_NE(text.find(archive), std::wstring::npos) << std::string(text.begin(), text.end());
    EXPECT_EQ(ReadAll(archive), before);
    // Under its own password it counts as done.
    EXPECT_TRUE(engine.EncryptMyDocuments(L"other"));
    EXPECT_EQ(ReadAll(archive), before);
}
