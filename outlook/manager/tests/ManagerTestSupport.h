#pragma once
// Shared by the manager tests and the manager tool: a fake OUTLOOK.EXE of
// the build registered as Outlook's program (what was there before put back
// when the registration goes), and the stand-in's test controls.
#include "outlook/mapi/OlkObjects.h"

#include <windows.h>

#include <string>

namespace olkmanager::test {

// The build folder, from the running program's place in build\bin.
std::wstring BuildFolder();

class OutlookRegistration {
public:
    OutlookRegistration();
    ~OutlookRegistration();
    OutlookRegistration(const OutlookRegistration&) = delete;
    OutlookRegistration& operator=(const OutlookRegistration&) = delete;
    // The fake Outlook of that major version (9, 10 or 11), copied to a short
    // path of the temporary folder; false when it cannot be registered.
    bool Register(int major);
    // No LocalServer32 value at all.
    void Unregister();

private:
    std::wstring m_before;
    bool m_hadBefore = false;
};

bool Exists(const std::wstring& path);
// A file's bytes, or "<missing>".
std::string Contents(const std::wstring& path);
void Write(const std::wstring& path, const std::string& data);
// Deletes a folder (given with its backslash) and everything below it.
void DeleteTree(const std::wstring& folder);

// A structured storage file with the stream "__CollDataStm" of that many
// bytes 0, 1, 2, ...; false when it cannot be made.
bool WriteCollectionFile(const std::wstring& path, ULONG size);
// Waits (up to 30 s) for the fake Outlook's window, closes it and waits for
// its process to end; false when it never showed or never ended.
bool CloseOutlook();

// The child folder of that name, or null.
IQJOlkFolder* ChildNamed(IQJOlkFolder* parent, const wchar_t* name);
// A folder made below the IPM subtree of an opened store through the
// store's own session; null when it cannot be made.
IQJOlkFolder* MakeFolderIn(IQJOlkMsgStoreInfo* store, const wchar_t* name);

// A control of the MAPI stand-in by its export name; null elsewhere.
template <class T>
T MapiControl(const char* name)
{
    HMODULE mapi = GetModuleHandleW(L"mapi32.dll");
    return mapi ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(mapi, name))) : nullptr;
}

} // namespace olkmanager::test
