/*
 * Supplies what happens when an optional page hook is empty, prepares a no-trace engine and wraps
 * text lookup and check buttons. A hook that is set decides alone; otherwise the engine is built
 * with the stored extension setting, and the drive and paths come from the application's
 * environment variables.
 */
#include "browser/pages/BrowserPageHooks.h"

#include "browser/safe/SafeInternet.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "ui/host/AppUiHost.h"
#include "ui/progress/IoProgressDlg.h"

std::unique_ptr<CryptEngine> BrowserPageHooks::MakeCryptEngine() const
{
    if (makeCryptEngine)
        return makeCryptEngine();
    return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); }, nullptr,
                                         EncFileExtensionSetting::Get());
}

bool BrowserPageHooks::DataDriveFreeSpace(ULONGLONG& freeBytes) const
{
    if (freeSpace)
        return freeSpace(freeBytes);
    const std::wstring letter = GetAppEnvVariable(L"QVX_DEVICE_DATA_LETTER");
    if (letter.empty())
        return false;
    // Only the first character counts, so both "E" and "E:" become "E:\".
    const std::wstring root = letter.substr(0, 1) + L":\\";
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr))
        return false;
    // Written only on success; the failing returns above leave the caller's value untouched.
    freeBytes = available.QuadPart;
    return true;
}

void PrepareSafeInternet(ISafeInternet& engine)
{
    const std::wstring program = GetAppEnvVariable(L"QVX_HOST_EXEC_PATH");
    const std::wstring output = GetAppEnvVariable(L"g_szSafeBrowsingOutputPath");
    engine.SetPaths(program.c_str(), output.c_str());
    engine.SetMultilang(&CMultilangSupport::Instance());
}

std::wstring BrowserPageText(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

bool IsButtonChecked(HWND dialog, UINT id)
{
    // The indeterminate state of a three-state button counts as not checked.
    return ::SendMessageW(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckButton(HWND dialog, UINT id, bool checked)
{
    ::SendMessageW(::GetDlgItem(dialog, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
