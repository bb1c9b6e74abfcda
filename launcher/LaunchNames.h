#pragma once
// What the launcher and the main program agree on: names that follow from the
// product word (the build constant ZENTAVO_LAUNCH_PRODUCT, "Zentavo" unless
// the build says otherwise), the launcher window's messages and its settings.
#include <windows.h>

#ifndef ZENTAVO_LAUNCH_PRODUCT
#define ZENTAVO_LAUNCH_PRODUCT L"Zentavo"
#endif

namespace launch {

constexpr wchar_t kProduct[] = ZENTAVO_LAUNCH_PRODUCT;
constexpr wchar_t kWindowClass[] = ZENTAVO_LAUNCH_PRODUCT L"Launch";
constexpr wchar_t kWindowTitle[] = ZENTAVO_LAUNCH_PRODUCT L" Launcher";
constexpr wchar_t kTrayTip[] = ZENTAVO_LAUNCH_PRODUCT L" Launch!";
constexpr wchar_t kMutexName[] = ZENTAVO_LAUNCH_PRODUCT L"_App_Mutex";
constexpr wchar_t kIniFileName[] = ZENTAVO_LAUNCH_PRODUCT L"Launch.ini";
constexpr wchar_t kProgramFile[] = ZENTAVO_LAUNCH_PRODUCT L".exe";
constexpr wchar_t kRunValue[] = ZENTAVO_LAUNCH_PRODUCT L"Launch";
constexpr wchar_t kCredentialsTitle[] = ZENTAVO_LAUNCH_PRODUCT L" Launch";
// The maker's folder under the user's application data, as narrow text.
constexpr char kMakerFolder[] = "Vrokmar";

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kServiceSection[] = L"Service";
constexpr wchar_t kAutoRunKey[] = L"AutoRun";
constexpr wchar_t kOneTouchSyncKey[] = L"OneTouchSync";
constexpr wchar_t kIoctlInstalledKey[] = L"PLIoctlInstalled";

constexpr wchar_t kIoctlServiceName[] = L"PLFlash DeviceIoControl Service";
constexpr wchar_t kIoctlInstaller[] = L"IoctlSetup.exe";

// Window messages of the launcher window. 1167 and 1168 flip an option
// whatever wParam and lParam say, and answer 1 (1168: -1 on failure).
constexpr UINT kTrayCallbackMessage = WM_USER + 142;
constexpr UINT kToggleAutoRunMessage = WM_USER + 143;
constexpr UINT kToggleOneTouchSyncMessage = WM_USER + 144;

} // namespace launch
