// Drives the MAPI stand-in for the checks, through "mapi32.dll" as any
// program would:
//   hostsim_mapi_tool create NAME            a new profile
//   hostsim_mapi_tool default NAME           makes it the default profile
//   hostsim_mapi_tool pst NAME DISPLAY PATH  adds a "MSUPST MS" service on PATH
//   hostsim_mapi_tool delete NAME            deletes it (hidden while in use)
//   hostsim_mapi_tool list                   the profiles, one per line
//   hostsim_mapi_tool close-outlook          sends WM_CLOSE to the fake Outlook's window
// Exits with 0, or 1 and the failing call's result on standard error.
#include "hostsim/mapi/MapiClient.h"
#include "platform/mapi/MapiNames.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Entry points looked up at run time. wmain checks all five for null before calling any of them,
// so code past that check can use them freely.
struct Api {
    LPMAPIINITIALIZE initialize = nullptr;
    LPMAPIUNINITIALIZE uninitialize = nullptr;
    LPMAPIADMINPROFILES adminProfiles = nullptr;
    LPMAPIFREEBUFFER freeBuffer = nullptr;
    LPMAPIALLOCATEBUFFER allocateBuffer = nullptr;
};

// T must match the export's real signature, as nothing checks the cast. A name the module does not
// export gives null.
template <class T>
T Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Always returns 1, so a caller can report and set its exit code in one expression. The cast makes
// the signed HRESULT fit %08lX: E_FAIL prints as 0x80004005.
int Fail(const char* what, HRESULT hr)
{
    fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

// MAPI declares its string parameters as non-const LPTSTR and reads them as wide only under
// MAPI_UNICODE, so each call using this must pass that flag too.
LPTSTR Text(const wchar_t* text)
{
    return const_cast<LPTSTR>(text);
}

// Creates the service, finds its UID in the service table, then configures it by that UID, because
// CreateMsgService does not hand the UID back. Each step runs only while hr is S_OK, and cleanup
// runs on both paths.
int AddPersonalFolders(IProfAdmin* admin, LPMAPIALLOCATEBUFFER allocateBuffer, LPMAPIFREEBUFFER freeBuffer, const wchar_t* name, const wchar_t* display,
                       const wchar_t* path)
{
    IMsgServiceAdmin* services = nullptr;
    HRESULT hr = admin->AdminServices(Text(name), nullptr, 0, MAPI_UNICODE, &services);
    if (hr != S_OK)
        return Fail("AdminServices", hr);
    int result = 0;
    // Joining with L"" turns the macro's literal into a wide one, as MAPI_UNICODE requires.
    hr = services->CreateMsgService(Text(L"" MAPI_SERVICE_UNICODE_PST), Text(display), 0, MAPI_UNICODE);
    IMAPITable* table = nullptr;
    if (hr == S_OK)
        hr = services->GetMsgServiceTable(0, &table);
    SRowSet* rows = nullptr;
    if (hr == S_OK) {
        // With a single column requested, lpProps[0] of each row is the service UID.
        SizedSPropTagArray(1, columns) = {1, {PR_SERVICE_UID}};
        hr = table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
        if (hr == S_OK)
            hr = hostsim::mapi::client::QueryAllRows(table, allocateBuffer, freeBuffer, &rows);
        table->Release();
    }
    if (hr == S_OK && rows->cRows > 0) {
        // The last row is taken as the service just created: with three services in the profile,
        // index 2.
        const SPropValue& uid = rows->aRow[rows->cRows - 1].lpProps[0];
        SPropValue props[2] = {};
        props[0].ulPropTag = PR_PST_PATH_W;
        props[0].Value.lpszW = const_cast<wchar_t*>(path);
        props[1].ulPropTag = PR_DISPLAY_NAME_W;
        props[1].Value.lpszW = const_cast<wchar_t*>(display);
        hr = services->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(uid.Value.bin.lpb), 0, MAPI_UNICODE, 2, props);
    }
    // uid points into these rows, so they are freed only after ConfigureMsgService. Each row's
    // property array is its own allocation and goes before the row set that holds the pointer to
    // it.
    if (rows) {
        for (ULONG i = 0; i < rows->cRows; ++i)
            freeBuffer(rows->aRow[i].lpProps);
        freeBuffer(rows);
    }
    if (hr != S_OK)
        result = Fail("adding the personal folders service", hr);
    services->Release();
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    std::wstring command = argv[1];
    // Handled before mapi32.dll is loaded, since it needs no MAPI. The message is posted, not
    // sent, so exit code 0 means it was queued, not that the window has closed.
    if (command == L"close-outlook") {
        HWND window = FindWindowW(nullptr, L"Microsoft Outlook");
        return window && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }

    HMODULE module = LoadLibraryW(L"mapi32.dll");
    Api api;
    api.initialize = Entry<LPMAPIINITIALIZE>(module, "MAPIInitialize");
    api.uninitialize = Entry<LPMAPIUNINITIALIZE>(module, "MAPIUninitialize");
    api.adminProfiles = Entry<LPMAPIADMINPROFILES>(module, "MAPIAdminProfiles");
    api.freeBuffer = Entry<LPMAPIFREEBUFFER>(module, "MAPIFreeBuffer");
    api.allocateBuffer = Entry<LPMAPIALLOCATEBUFFER>(module, "MAPIAllocateBuffer");
    if (!api.initialize || !api.uninitialize || !api.adminProfiles || !api.freeBuffer || !api.allocateBuffer)
        return Fail("loading mapi32.dll", E_FAIL);
    HRESULT hr = api.initialize(nullptr);
    if (hr != S_OK)
        return Fail("MAPIInitialize", hr);
    IProfAdmin* admin = nullptr;
    hr = api.adminProfiles(MAPI_UNICODE, &admin);
    if (hr != S_OK)
        return Fail("MAPIAdminProfiles", hr);

    // Stays 2 when no branch matches, such as an unknown command or "create" without a name. argc
    // counts the program and the command, so one argument makes 3.
    int result = 2;
    if (command == L"create" && argc == 3) {
        hr = admin->CreateProfile(Text(argv[2]), nullptr, 0, MAPI_UNICODE);
        result = hr == S_OK ? 0 : Fail("CreateProfile", hr);
    } else if (command == L"default" && argc == 3) {
        hr = admin->SetDefaultProfile(Text(argv[2]), MAPI_UNICODE);
        result = hr == S_OK ? 0 : Fail("SetDefaultProfile", hr);
    } else if (command == L"delete" && argc == 3) {
        hr = admin->DeleteProfile(Text(argv[2]), MAPI_UNICODE);
        result = hr == S_OK ? 0 : Fail("DeleteProfile", hr);
    } else if (command == L"pst" && argc == 5) {
        result = AddPersonalFolders(admin, api.allocateBuffer, api.freeBuffer, argv[2], argv[3], argv[4]);
    } else if (command == L"list") {
        IMAPITable* table = nullptr;
        hr = admin->GetProfileTable(MAPI_UNICODE, &table);
        SRowSet* rows = nullptr;
        if (hr == S_OK) {
            hr = hostsim::mapi::client::QueryAllRows(table, api.allocateBuffer, api.freeBuffer, &rows);
            table->Release();
        }
        if (hr == S_OK) {
            for (ULONG i = 0; i < rows->cRows; ++i) {
                // No SetColumns call here, so this is the first column of the table's own default
                // set. The type is checked because a property the row lacks comes back as
                // PT_ERROR, with an error code where the pointer would be.
                const SPropValue& name = rows->aRow[i].lpProps[0];
                if (PROP_TYPE(name.ulPropTag) == PT_UNICODE)
                    wprintf(L"%ls\n", name.Value.lpszW);
                api.freeBuffer(rows->aRow[i].lpProps);
            }
            api.freeBuffer(rows);
            result = 0;
        } else {
            result = Fail("reading the profile table", hr);
        }
    }
    // The admin object belongs to MAPI and has to be released before MAPI is shut down.
    admin->Release();
    api.uninitialize();
    return result;
}
