// Registers a fake OUTLOOK.EXE where programs look for Outlook's program:
//   hostsim_outlook_register PATH   sets HKCR CLSID\{0006F033-...}\LocalServer32 to PATH
//   hostsim_outlook_register /u     removes that registration
// Prints the path registered before, so that a test can put it back.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

const wchar_t kClassKey[] = L"CLSID\\{0006F033-0000-0000-C000-000000000046}";
const wchar_t kServerKey[] = L"CLSID\\{0006F033-0000-0000-C000-000000000046}\\LocalServer32";

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        fwprintf(stderr, L"usage: hostsim_outlook_register PATH | /u\n");
        return 2;
    }
    wchar_t before[MAX_PATH] = {};
    DWORD size = sizeof(before) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, kServerKey, nullptr, RRF_RT_REG_SZ, nullptr, before, &size) == ERROR_SUCCESS)
        wprintf(L"%ls\n", before);
    if (wcscmp(argv[1], L"/u") == 0) {
        LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey);
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND ? 0 : 1;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return 1;
    LONG result = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[1]),
                                 static_cast<DWORD>((wcslen(argv[1]) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? 0 : 1;
}
