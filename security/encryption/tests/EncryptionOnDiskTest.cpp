// The encryption change over real data areas through the encryption engine:
// protect, change and remove leave the user's files as they were, the
// files the areas' filters keep plain untouched throughout.
#include "EncryptionTestSupport.h"

#include "core/security/DataEncryptionPassword.h"
#include "core/files/FileUtils.h"
#include "security/encryption/DataEncryptionChange.h"
#include "storage/filesystem/EncFileExtensionSetting.h"

#include <gtest/gtest.h>

#include <map>

// Each step starts from what the one before left: Change and Remove work only while the global
// password matches row 6, which Protect sets up, so a failed step ends the test. In between only
// sizes are checked for encrypted files; that their contents survived both passwords shows at the
// end, when Remove has made them plain again.
TEST(EncryptionOnDisk, ProtectChangeRemoveGiveTheOriginalFilesBack)
{
    LoadEnglishTexts();
    ScratchSettings rows;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the name is appended directly. The process
    // id keeps test processes running side by side out of each other's tree.
    const std::wstring root = std::wstring(temp) + L"zentavo-enc-disk-" + std::to_wstring(::GetCurrentProcessId());
    AreaDevice device(root);

    // Which files the engine encrypts, and which the filters keep plain.
    const std::map<std::wstring, bool> files = {
        {L"\\data\\My Documents\\letter.txt", true},      {L"\\data\\My Documents\\deep\\er\\photo.bin", true},
        {L"\\data\\My Folders\\Pair1\\notes.txt", true},  {L"\\data\\Browsing\\history.dat", true},
        {L"\\settings\\My Favorites\\links.url", true},   {L"\\settings\\My Favorites\\order.ini", false},
        {L"\\data\\OE\\Inbox.dbx", true},                 {L"\\data\\OE\\Backup.dsc", false},
        {L"\\data\\WinMail\\mail.eml", true},             {L"\\data\\Outlook\\store.pst", true},
        {L"\\data\\Outlook\\profile.xml", false},
    };
    std::map<std::wstring, std::string> original;
    int n = 0;
    for (const auto& [path, encrypted] : files) {
        // Sizes run from 1000 to 4330 bytes in the map's path order, with different remainders
        // modulo 16; mail.eml, at 3664, is an exact multiple.
        std::string bytes(1000 + 333 * n++, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + n) & 0xff);
        WriteBytes(root + path, bytes);
        original[root + path] = bytes;
    }

    CryptEngineAreas areas = AreaDevice::EngineAreas(rows.settings);
    std::vector<std::wstring> errors;
    DataEncryptionChange change(rows.settings, areas, [&](const std::wstring& text) { errors.push_back(text); },
                                // Plain names kept: the files are found where they were.
                                [] {});
    ClearDataEncryptionPassword();

    auto expectEncrypted = [&](const char* stage) {
        for (const auto& [path, encrypted] : files) {
            const std::string now = ReadBytes(root + path);
            // A 41-byte header, then whole AES blocks.
            const size_t plain = original[root + path].size();
            // The first test also keeps the unsigned size - 41 from wrapping on a short file. 1000
            // plain bytes allow only 1049 (41 + 1008); for 3664 both 3705 and 3721 pass, so a full
            // extra padding block is accepted but not required.
            if (encrypted)
                EXPECT_TRUE(now.size() > plain + 41 - 1 && (now.size() - 41) % 16 == 0 && now.size() <= plain + 41 + 16)
                    << stage << " " << std::string(path.begin(), path.end()) << " " << now.size();
            else
                EXPECT_EQ(now, original[root + path]) << stage;
        }
    };
    ASSERT_TRUE(change.Protect(L"first", L"")) << (errors.empty() ? "" : std::string(errors[0].begin(), errors[0].end()));
    expectEncrypted("protect");
    ASSERT_TRUE(change.Change(L"second", L"h"));
    expectEncrypted("change");
    EXPECT_STREQ(g_dataEncryptionPassword, L"second");
    EXPECT_TRUE(PasswordMatchesStored(L"second", rows.Row6()));
    ASSERT_TRUE(change.Remove());
    // The keys here are full paths, so a file left under another name would fail as well.
    for (const auto& [path, bytes] : original)
        EXPECT_EQ(ReadBytes(path), bytes) << std::string(path.begin(), path.end());
    EXPECT_TRUE(errors.empty());

    DeleteDirectoryTree(root.c_str(), nullptr, false);
}
