/*
 * Creates the device folders, then takes a manager through storage setup, initialisation and a
 * version query, and turns the first step that fails into a result. Once the manager exists each
 * way out releases it, and Close is called just on the paths where Initialize succeeded.
 */
#include "outlook/pages/OlkAvailability.h"

#include "core/environment/AppEnvironment.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/security/DeviceSecurity.h"
#include "outlook/proxy/COlkManagerProxy.h"
#include "storage/filesystem/EncFileExtensionSetting.h"

#include <windows.h>

namespace {

bool FolderExists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool EnsureDeviceFolder(const std::wstring& path)
{
    // CreateDirectoryW makes one level, so the parent must exist. Its result is ignored because
    // the check that follows decides, also when the folder appeared in the meantime.
    if (!FolderExists(path))
        ::CreateDirectoryW(path.c_str(), DeviceSecurity::Instance().GetAttributes(path.c_str()));
    return FolderExists(path);
}

} // namespace

bool EnsureOutlookDeviceFolders(const std::wstring& olkPath, std::wstring* folder, std::wstring* computerFolder)
{
    std::wstring outlook = olkPath;
    // Stopping at three characters keeps the backslash of a drive root such as E:\.
    while (outlook.size() > 3 && outlook.back() == L'\\')
        outlook.pop_back();
    if (outlook.empty() || !EnsureDeviceFolder(outlook))
        return false;
    wchar_t computer[260] = {};
    DWORD length = 260;
    if (!::GetComputerNameW(computer, &length))
        return false;
    const std::wstring perComputer = outlook + L"\\" + computer;
    if (!EnsureDeviceFolder(perComputer))
        return false;
    // The outputs are written once both folders exist; either pointer may be null.
    if (folder)
        *folder = outlook;
    if (computerFolder)
        *computerFolder = perComputer;
    return true;
}

OutlookAvailability ProbeOutlookAvailability()
{
    constexpr OutlookAvailability kNotUsable{false, 1};
    std::wstring folder, computerFolder;
    if (!EnsureOutlookDeviceFolders(GetAppEnvVariable(L"g_szOlkPath"), &folder, &computerFolder))
        return kNotUsable;
    IQJOlkSyncManager* manager = nullptr;
    if (CreateOlkManagerProxy(&manager) != 0 || !manager)
        return kNotUsable;
    const std::wstring temp = GetAppEnvVariable(L"QVX_HOST_TEMP_PATH");
    // Failure here gives state 0 instead of 1, so the caller asks again.
    if (!manager->SetDeviceStorage(temp.c_str(), g_dataEncryptionPassword, false, EncFileExtensionSetting::Get(),
                                   L".enc")) {
        manager->Release();
        return OutlookAvailability{false, 0};
    }
    if (manager->Initialize(folder.c_str(), computerFolder.c_str()) != 0) {
        manager->Release();
        return kNotUsable;
    }
    int version = 0;
    if (manager->GetOutlookVersion(&version) != 0) {
        manager->Close();
        manager->Release();
        return kNotUsable;
    }
    manager->Close();
    manager->Release();
    // Version 11, for example, gives state 4. Other versions are usable too, but with state 0.
    if (version >= 9 && version <= 12)
        return OutlookAvailability{true, version - 7};
    return OutlookAvailability{true, 0};
}
