// Device security attributes and the shell folders of Internet Explorer.
#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "core/environment/ShellFolders.h"
#include "core/tests/CoreTestSupport.h"
#include "platform/win32/RegKey.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class DeviceLetters {
public:
    explicit DeviceLetters(wchar_t data)
    {
        DeviceSecurity::Instance().SetDataDriveLetter(data);
    }
    ~DeviceLetters()
    {
        DeviceSecurity::Instance().SetDataDriveLetter(L'_');
        DeviceSecurity::Instance().SetProgramDriveLetter(L'_');
    }
};

} // namespace

TEST(DeviceSecurity, DescriptorAndLetters)
{
    auto& security = DeviceSecurity::Instance();
    ASSERT_TRUE(security.IsValid());
    EXPECT_EQ(security.GetDataDriveLetter(), L'_');
    EXPECT_FALSE(DeviceSecurity::IsAclVolume(L""));
    EXPECT_FALSE(DeviceSecurity::IsAclVolume(nullptr));
    EXPECT_EQ(security.GetAttributes(L"E:\\x"), nullptr);   // no letters set yet
    DeviceLetters letters(L'E');
    SECURITY_ATTRIBUTES* attributes = security.GetAttributes(L"E:\\x");
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_TRUE(attributes->bInheritHandle);
    EXPECT_EQ(security.GetAttributes(L"C:\\x"), nullptr);
    EXPECT_EQ(security.GetAttributes(L"e:\\x"), nullptr);   // letters compare exactly
    EXPECT_EQ(GetReservedDeviceSpaceKB(), 20480u);
}

// Files made on the device are created with the device attributes, files on
// C: with none. Wine keeps no DACL of its own but turns a NULL DACL into
// full access for everyone in the file's mode, which the check script reads;
// with ZENTAVO_CORE_EXPORT set the files stay in C:\<name> and E:\<name>.
TEST(DeviceSecurity, CreatedFilesOnDeviceAndHost)
{
    DeviceLetters letters(L'E');
    wchar_t exportName[128] = {};
    const bool keep = GetEnvironmentVariableW(L"ZENTAVO_CORE_EXPORT", exportName, 128) > 0;
    std::unique_ptr<ScratchFolder> deviceScratch, hostScratch;
    std::wstring device, host;
    if (keep) {
        device = std::wstring(L"E:\\") + exportName;
        host = std::wstring(L"C:\\") + exportName;
    } else {
        deviceScratch = std::make_unique<ScratchFolder>(L"E:\\");
        hostScratch = std::make_unique<ScratchFolder>();
        device = deviceScratch->Path();
        host = hostScratch->Path();
    }
    const std::wstring onDevice = device + L"\\Security\\my.ini";
    const std::wstring onHost = host + L"\\Security\\my.ini";
    CreateDirectoryTree(onDevice.c_str(), true);
    CreateDirectoryTree(onHost.c_str(), true);
    ASSERT_TRUE(WriteIniString(L"S", L"k", L"v", onDevice.c_str()));
    ASSERT_TRUE(WriteIniString(L"S", L"k", L"v", onHost.c_str()));
    ASSERT_TRUE(CopyFileWithTimes(onHost.c_str(), (device + L"\\Security\\copy.ini").c_str(), false, nullptr));
    ASSERT_TRUE(CopyFileWithTimes(onHost.c_str(), (host + L"\\Security\\copy.ini").c_str(), false, nullptr));
    EXPECT_EQ(DeviceSecurity::Instance().ApplyNullDacl(onHost.c_str()), static_cast<DWORD>(ERROR_SUCCESS));
}

// The privacy feature reads the four folders, changes them and puts them
// back; a value that was missing must be missing again afterwards.
TEST(ShellFolders, RoundTripRestoresMissingValues)
{
    const wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    win32::RegKey shell;
    ASSERT_TRUE(shell.Create(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS));
    std::wstring savedHistory;
    const bool hadHistory = shell.QueryString(L"History", savedHistory);
    shell.DeleteValue(L"History");

    std::wstring favorites, history = L"before", cookies, cache;
    EXPECT_TRUE(GetIeShellFolders(favorites, history, cookies, cache));
    EXPECT_EQ(history, L"");
    EXPECT_TRUE(SetIeShellFolders(L"E:\\Fav", L"E:\\History", L"E:\\Cookies", L"E:\\Cache"));
    std::wstring stored;
    ASSERT_TRUE(shell.QueryString(L"History", stored));
    EXPECT_EQ(stored, L"E:\\History");
    std::wstring folder;
    EXPECT_TRUE(GetFavoritesFolder(folder));
    EXPECT_EQ(folder, L"E:\\Fav");

    EXPECT_TRUE(SetIeShellFolders(favorites.c_str(), history.c_str(), cookies.c_str(), cache.c_str()));
    EXPECT_FALSE(shell.QueryString(L"History", stored));
    std::wstring favoritesAfter;
    ASSERT_TRUE(shell.QueryString(L"Favorites", favoritesAfter) || favorites.empty());
    EXPECT_EQ(favoritesAfter, favorites);
    if (hadHistory)
        shell.SetString(L"History", savedHistory, REG_EXPAND_SZ);
}

// What the privacy feature does around a browser session: read the folders,
// point them at the device, put them back. The check script reads the key
// with Wine's reg before and after.
TEST(ShellFolders, PrivacyRoundTripLeavesTheKeyAsItWas)
{
    const wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const wchar_t* names[] = {L"Favorites", L"History", L"Cookies", L"Cache"};
    auto snapshot = [&] {
        win32::RegKey shell;
        std::vector<std::wstring> values;
        shell.Open(HKEY_CURRENT_USER, key, KEY_READ);
        for (const wchar_t* name : names) {
            std::wstring value;
            values.push_back(shell.QueryString(name, value) ? value : L"<absent>");
        }
        return values;
    };
    const auto before = snapshot();
    std::wstring favorites, history, cookies, cache;
    ASSERT_TRUE(GetIeShellFolders(favorites, history, cookies, cache));
    ASSERT_TRUE(SetIeShellFolders(L"E:\\Safe browsing\\Favorites", L"E:\\Safe browsing\\History",
                                  L"E:\\Safe browsing\\Cookies", L"E:\\Safe browsing\\Cache"));
    EXPECT_EQ(snapshot()[1], L"E:\\Safe browsing\\History");
    ASSERT_TRUE(SetIeShellFolders(favorites.c_str(), history.c_str(), cookies.c_str(), cache.c_str()));
    EXPECT_EQ(snapshot(), before);
}
