// A fake OUTLOOK.EXE: logs on to the default MAPI profile through
// "mapi32.dll", writes the display names of the stores it sees to the file
// that HKCU\Software\Vrokmar\Zentavo\HostSim\Outlook StoresFile names (one
// per line, UTF-8; "logon failed 0x..." when the logon fails), keeps the
// session until its window gets WM_CLOSE, then logs off. Its version
// resource says which Outlook it plays.
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/windows/MessageMap.h"
#include "platform/framework/windows/Window.h"
#include "hostsim/mapi/MapiClient.h"
#include "platform/mapi/MapiNames.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t kHostSimKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim\\Outlook";

class OutlookWindow : public fw::Window {
private:
    // Ends fw::RunMessageLoop in wWinMain, which then goes on to log off. Without it the process
    // would outlive its window and keep the session.
    void OnDestroy() { PostQuitMessage(0); }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(OutlookWindow, fw::Window)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

std::wstring StoresFile()
{
    wchar_t buffer[MAX_PATH] = {};
    // Counted in bytes, leaving the last element zero: 260 characters give 520 - 2 = 518. A longer
    // value makes the call fail, which yields an empty path, and WriteLines then writes nothing.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, kHostSimKey, L"StoresFile", RRF_RT_REG_SZ, nullptr, buffer, &size)
        != ERROR_SUCCESS)
        return {};
    return buffer;
}

std::string Utf8(const wchar_t* text)
{
    // A length of -1 includes the terminator in the count: "é" gives 3, so the string gets 2 bytes
    // and the second call's null lands on the string's own terminator. A count of 0 (failure) or 1
    // (empty text) returns an empty string.
    int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(count > 0 ? count - 1 : 0, '\0');
    if (count > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), count, nullptr, nullptr);
    return out;
}

// Written beside the file and renamed over it, so a reader sees all or nothing.
void WriteLines(const std::wstring& path, const std::vector<std::string>& lines)
{
    if (path.empty())
        return;
    std::wstring temporary = path + L".part";
    // Binary mode keeps "\n" as one byte instead of CR LF.
    FILE* file = _wfopen(temporary.c_str(), L"wb");
    if (!file)
        return;
    for (const std::string& line : lines)
        fprintf(file, "%s\n", line.c_str());
    // Closing flushes the data and lets go of the file, both needed before the rename.
    fclose(file);
    MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

template <class T>
T Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    std::vector<std::string> lines;
    HMODULE mapi = LoadLibraryW(L"mapi32.dll");
    auto initialize = Entry<LPMAPIINITIALIZE>(mapi, "MAPIInitialize");
    auto uninitialize = Entry<LPMAPIUNINITIALIZE>(mapi, "MAPIUninitialize");
    auto logon = Entry<LPMAPILOGONEX>(mapi, "MAPILogonEx");
    auto freeBuffer = Entry<LPMAPIFREEBUFFER>(mapi, "MAPIFreeBuffer");
    auto allocateBuffer = Entry<LPMAPIALLOCATEBUFFER>(mapi, "MAPIAllocateBuffer");
    IMAPISession* session = nullptr;
    // Stands until the logon sets it, so a missing export or a failed MAPIInitialize is also
    // reported as a failed logon.
    HRESULT hr = MAPI_E_NOT_FOUND;
    if (initialize && uninitialize && logon && freeBuffer && allocateBuffer && initialize(nullptr) == S_OK) {
        // The default flag replaces a profile name, and MAPI_NEW_SESSION asks for a session of its
        // own rather than a shared one. No UI flag is passed, so no dialog can block the run.
        hr = logon(0, nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, &session);
        if (hr == S_OK) {
            IMAPITable* table = nullptr;
            // Failures from here on do not touch hr: the logon still counts as good and the file
            // simply has no lines.
            if (session->GetMsgStoresTable(MAPI_UNICODE, &table) == S_OK) {
                SizedSPropTagArray(1, columns) = {1, {PR_DISPLAY_NAME_W}};
                SRowSet* rows = nullptr;
                if (table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0) == S_OK
                    && hostsim::mapi::client::QueryAllRows(table, allocateBuffer, freeBuffer, &rows) == S_OK) {
                    for (ULONG i = 0; i < rows->cRows; ++i) {
                        const SPropValue& value = rows->aRow[i].lpProps[0];
                        // A store without a display name yields PT_ERROR here and is left out.
                        if (PROP_TYPE(value.ulPropTag) == PT_UNICODE)
                            lines.push_back(Utf8(value.Value.lpszW));
                        freeBuffer(rows->aRow[i].lpProps);
                    }
                    freeBuffer(rows);
                }
                table->Release();
            }
        }
    }
    if (hr != S_OK) {
        char text[40];
        snprintf(text, sizeof(text), "logon failed 0x%08lX", static_cast<unsigned long>(hr));
        lines.push_back(text);
    }

    OutlookWindow window;
    if (window.CreateEx(0, nullptr, L"Microsoft Outlook", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400,
                        300, nullptr, nullptr)) {
        // Written only once the window exists, so whoever sees the file can already find the
        // window by its title. The loop also runs after a failed logon, until the window is
        // closed.
        WriteLines(StoresFile(), lines);
        fw::RunMessageLoop();
    }
    // Null unless the logon succeeded. Logoff ends the session and Release then drops the object,
    // both before MAPI is uninitialized.
    if (session) {
        session->Logoff(0, 0, 0);
        session->Release();
    }
    if (initialize && uninitialize && hr != MAPI_E_NOT_FOUND)
        uninitialize();
    return hr == S_OK ? 0 : 1;
}
