/*
 * Points the registry value that names Outlook's program at a copied executable and puts the old
 * value back, and supplies the file, storage, window and folder helpers the manager tests share.
 * OutlookRegistration reads the value once when constructed, Register and Unregister may then
 * change it repeatedly, and the destructor restores what was read first or deletes the key.
 * Register depends on BuildFolder to find the executable it copies. The folder helpers work on
 * stores that are already open and hand back pointers the caller does not release.
 */
#include "outlook/manager/tests/ManagerTestSupport.h"

#include "outlook/manager/MapiManager.h"
#include "outlook/mapi/MMsgStoreInfo.h"

#include <objbase.h>

#include <fstream>
#include <vector>

namespace olkmanager::test {

namespace {

const wchar_t kServerKey[] = L"CLSID\\{0006F033-0000-0000-C000-000000000046}\\LocalServer32";

// On failure the output string is left untouched, so the caller must go by the result.
bool ReadServer(std::wstring* path)
{
    wchar_t buffer[MAX_PATH] = {};
    // The size is in bytes and leaves room for one closing character: with MAX_PATH 260 that is
    // 520 - 2 = 518.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, kServerKey, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return false;
    *path = buffer;
    return true;
}

bool WriteServer(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // REG_SZ data counts its terminator, in bytes: a path of 3 characters is written as 8 bytes.
    const LONG result = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

} // namespace

std::wstring BuildFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text = path;
    text = text.substr(0, text.find_last_of(L'\\'));   // build\bin
    // Cuts a second time and keeps the backslash, so that names can be appended:
    // C:\w\build\bin\t.exe becomes C:\w\build\bin, then C:\w\build\.
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

OutlookRegistration::OutlookRegistration()
{
    m_hadBefore = ReadServer(&m_before);
}

OutlookRegistration::~OutlookRegistration()
{
    if (m_hadBefore)
        WriteServer(m_before);
    else
        Unregister();
}

bool OutlookRegistration::Register(int major)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"zolkmgr-outlook";
    // The results are ignored because both folders may remain from an earlier run; if one really
    // cannot be made, the copy below fails.
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\" + std::to_wstring(major);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring target = folder + L"\\OUTLOOK.EXE";
    const std::wstring source = BuildFolder() + L"outlook\\" + std::to_wstring(major) + L"\\OUTLOOK.EXE";
    // The registry is changed only after the copy succeeded, so a failed Register leaves the
    // previous registration in force.
    return CopyFileW(source.c_str(), target.c_str(), FALSE) && WriteServer(target);
}

void OutlookRegistration::Unregister()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kServerKey);
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Contents(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

void Write(const std::wstring& path, const std::string& data)
{
    // The temporary stream closes at the end of the statement, so the data is in the file before
    // the caller goes on.
    std::ofstream(path.c_str(), std::ios::binary) << data;
}

void DeleteTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Following these two entries would recurse into the same folder again or climb into
            // its parent.
            if (name == L"." || name == L"..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(folder + name + L"\\");
            else
                DeleteFileW((folder + name).c_str());
        } while (FindNextFileW(find, &data));
        // The search handle keeps the folder in use, so it is closed before the folder is removed.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

bool WriteCollectionFile(const std::wstring& path, ULONG size)
{
    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage)))
        return false;
    IStream* stream = nullptr;
    bool written = false;
    if (SUCCEEDED(storage->CreateStream(L"__CollDataStm", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                        &stream))) {
        std::vector<BYTE> bytes(size);
        // The pattern repeats after 256 bytes: in a stream of 300, the last byte is 299 - 256 =
        // 43.
        for (ULONG i = 0; i < size; ++i)
            bytes[i] = static_cast<BYTE>(i);
        ULONG count = 0;
        written = SUCCEEDED(stream->Write(bytes.data(), size, &count)) && count == size;
        stream->Release();
    }
    storage->Release();
    return written;
}

bool CloseOutlook()
{
    HWND window = nullptr;
    for (int i = 0; i < 300 && !(window = FindWindowW(nullptr, L"Microsoft Outlook")); ++i)
        Sleep(100);
    if (!window)
        return false;
    // Posting returns without waiting for the window, hence the second wait, again 300 times 100
    // ms, for the process to go.
    PostMessageW(window, WM_CLOSE, 0, 0);
    for (int i = 0; i < 300; ++i) {
        if (!mmapi_utils::FindRunningProcess(L"Outlook.exe"))
            return true;
        Sleep(100);
    }
    return false;
}

IQJOlkFolder* ChildNamed(IQJOlkFolder* parent, const wchar_t* name)
{
    // The comparison minds case, the first match wins, and a null parent gives null, so lookups
    // can be chained.
    for (int i = 0; parent && i < parent->GetChildCount(); ++i)
        if (wcscmp(parent->GetChild(i)->GetName(), name) == 0)
            return parent->GetChild(i);
    return nullptr;
}

IQJOlkFolder* MakeFolderIn(IQJOlkMsgStoreInfo* store, const wchar_t* name)
{
    auto* own = dynamic_cast<MMsgStoreInfo*>(store);
    if (!own || !own->GetSession() || !own->GetEntryID())
        return nullptr;
    IMsgStore* mapiStore = nullptr;
    if (FAILED(own->GetSession()->OpenMsgStore(
            0, own->GetEntryID()->GetSize(), reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(own->GetEntryID()->GetData())),
            nullptr, MAPI_BEST_ACCESS, &mapiStore)))
        return nullptr;
    // The store opened here serves just this call and is released right after it.
    IQJOlkFolder* made = own->EnsureFolderPath(nullptr, name, static_cast<MFolder*>(own->GetRootFolder()), mapiStore);
    mapiStore->Release();
    return made;
}

} // namespace olkmanager::test
