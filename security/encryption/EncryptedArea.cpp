/*
 * Ties the two ways of reaching encrypted files to one password check. Open tests
 * g_dataEncryptionPassword before it opens a folder as a store for listing, while MakeEngine
 * passes the same check into the engine that changes single files. The other functions give the
 * lists their texts, work folder and icon indexes.
 */
#include "security/encryption/EncryptedArea.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "storage/filesystem/FileSystemManager.h"
#include "ui/progress/IoProgressDlg.h"

#include <shellapi.h>

namespace EncryptedArea {

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

std::wstring WorkFolder()
{
    return GetAppEnvVariable(L"QVX_HOST_TEMP_PATH") + L"\\Encrypt";
}

bool PasswordVerified(const PasswordCheck& check)
{
    // An empty password is refused before the check runs, and an unset check counts as a refusal.
    return g_dataEncryptionPassword[0] != L'\0' && check && check(g_dataEncryptionPassword);
}

EncryptedFileSystem* Open(FileSystemManager& manager, const std::wstring& folder, const PasswordCheck& check)
{
    if (folder.empty() || !PasswordVerified(check))
        return nullptr;
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    const std::wstring work = WorkFolder();
    if (FAILED(manager.OpenEncrypted(true, folder.c_str(), g_dataEncryptionPassword, work.c_str())))
        return nullptr;
    // The store comes out of the caller's manager, so keep that manager alive while the store is
    // in use.
    return static_cast<EncryptedFileSystem*>(manager.GetFileSystem(1));
}

std::unique_ptr<CryptEngine> MakeEngine(const PasswordCheck& check)
{
    return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); },
                                         [check](const wchar_t* password) {
                                             // The check is captured by copy because the engine
                                             // outlives this call.
                                             return password && *password && check && check(password);
                                         },
                                         EncFileExtensionSetting::Get());
}

int SystemImageIndex(const std::wstring& path, bool byName)
{
    SHFILEINFOW info{};
    // With SHGFI_USEFILEATTRIBUTES the shell goes by the name alone, so the file need not exist.
    const UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (byName ? SHGFI_USEFILEATTRIBUTES : 0);
    if (!::SHGetFileInfoW(path.c_str(), byName ? FILE_ATTRIBUTE_NORMAL : 0, &info, sizeof(info), flags))
        return -1;
    return info.iIcon;
}

} // namespace EncryptedArea
