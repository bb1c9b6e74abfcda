/*
 * Chooses the folder a page is first written to and, on a device with more than a public area,
 * copies the finished file into that area. The low three security flag bits steer both steps:
 * PageFolder turns them into a folder and the copy flag, CopyPageToPublicRoot into a target area.
 * A logout made for the copy is followed by a login attempt before the copy's result is returned.
 */
#include "security/lostfound/PublicRootCopy.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "device/facade/IUSBAdapter.h"
#include "security/device/CLoginDlg.h"
#include "security/device/DeviceJob.h"
#include "ui/messagebox/MessageBoxService.h"

namespace {

constexpr UINT kStringError = 102;
constexpr UINT kStringReloginFailed = 770;
constexpr UINT kPictureInfo = 332;
constexpr uint32_t kCapNoLogoutForCopy = 0x4000;
constexpr uint32_t kCapCopyToArea = 0x10;
constexpr int kArea1 = 1, kArea4 = 4;

// The empty password only opens a device that stores none; any other asks
// the owner for it.
bool LogInAgain(IUSBAdapter& adapter, IoProgressDlg& progress, HWND owner, UINT lineStringId)
{
    if (adapter.GetSecurityFlags() & kSecNoPassword)
        return RunDeviceJob(progress, (adapter.GetCapabilities() & kCapAsyncLogin) != 0, lineStringId,
                            [&adapter] { return adapter.Login(L""); });
    // Any other way out of the dialog, cancelling included, counts as not logged in.
    CLoginDlg login(owner);
    return login.DoModal() == CLoginDlg::kLoggedIn;
}

} // namespace

std::wstring PageFolder(IUSBAdapter* adapter, bool& copy)
{
    // Set before the first return, so the caller's variable is defined on all paths.
    copy = false;
    // The U3 variant runs with the U3 platform's connection string set.
    if (!GetAppEnvVariable(L"U3_DAPI_CONNECT_STRING").empty())
        return GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH");
    // Without an adapter the device is treated as public-only.
    const uint32_t areas = adapter ? adapter->GetSecurityFlags() & 7 : kSecPublicArea;
    if (areas != kSecPublicArea) {
        copy = true;
        return GetAppEnvVariable(L"QVX_HOST_TEMP_PATH");
    }
    return GetAppEnvVariable(L"QVX_DEVICE_EXE_LETTER");
}

bool IsReadableFile(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

void ShowLostFoundBox(UINT captionId, const std::wstring& text)
{
    ShowAppMessageBox(CMultilangSupport::Instance().GetString(captionId).c_str(), text.c_str(), MB_BTN_OK,
                      kPictureInfo, 0, nullptr, 0);
}

bool CopyPageToPublicRoot(IUSBAdapter* adapter, IoProgressDlg& progress, HWND owner, const std::wstring& source,
                          const wchar_t* fileName, UINT lineStringId)
{
    if (!adapter)
        return false;
    // The mask drops unrelated bits, so flags 3 with kSecNoPassword added still select area 1.
    const uint32_t areas = adapter->GetSecurityFlags() & 7;
    int target = 0;
    if (areas == 7)
        target = kArea4;
    else if (areas == 3)
        target = kArea1;
    else
        return false;
    const uint32_t capabilities = adapter->GetCapabilities();
    bool loggedOut = false;
    // If the logout fails, loggedOut stays false: the copy is still tried, but no login follows.
    if (!(capabilities & kCapNoLogoutForCopy) && areas == 3)
        loggedOut = RunDeviceJob(progress, (capabilities & kCapAsyncLogout) != 0, lineStringId,
                                 [adapter] { return adapter->Logout(); });
    bool copied = false;
    if (!(capabilities & kCapCopyToArea)) {
        // A letter of 0 means no drive to copy to and leaves copied false.
        if (const wchar_t letter = adapter->GetAreaDriveLetter1(0)) {
            const std::wstring destination = std::wstring(1, letter) + L":\\" + fileName;
            copied = ::CopyFileW(source.c_str(), destination.c_str(), FALSE) != FALSE;
        }
    } else {
        copied = adapter->CopyFileToArea(source.c_str(), target);
    }
    // Runs after a failed copy too, and its outcome does not alter the returned result.
    if (loggedOut && !LogInAgain(*adapter, progress, owner, lineStringId))
        ShowLostFoundBox(kStringError, CMultilangSupport::Instance().GetString(kStringReloginFailed));
    return copied;
}
