/*
 * Carries the manager from start to end: it finds the installed Outlook version, starts MAPI once
 * per process, settles the device and mapping folders, and loads and saves the manager state.
 * SetDeviceStorage has to come before Initialize if the state is to be loaded through that
 * storage. Close saves the state, and the destructor calls it before it deletes the objects the
 * manager owns. The process-wide flag g_mapiInitialised links the managers with ShutdownMapi and
 * MapiThreadScope, which start or stop MAPI only when it is set.
 */
#include "outlook/manager/MapiManager.h"

#include "outlook/mapi/MapiLoader.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace mmapi_utils {

namespace {

// Set by the first successful start of MAPI in the process, cleared by
// ShutdownMapi (both on the main thread). Worker threads read it when
// they start their own MAPI (MapiThreadScope), while the main thread
// waits for them.
bool g_mapiInitialised = false;

const wchar_t kOutlookServerKey[] = L"CLSID\\{0006F033-0000-0000-C000-000000000046}\\LocalServer32";
const char kMapiAppsKey[] = "SOFTWARE\\Microsoft\\Windows Messaging Subsystem\\MSMapiApps";
const char kMapiAppsValue[] = "Microsoft Outlook";
const char kOutlookClientKey[] = "Software\\Clients\\Mail\\Microsoft Outlook";
const char kDefaultComponentId[] = "{FF1D0740-D227-11D1-A4B0-006008AF820E}";
constexpr DWORD kServiceFileChars = 255;

// An empty folder stays empty, since a lone backslash would mean the root of the current drive.
std::wstring WithBackslash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

// The folder exists afterwards as far as one level of creation can make it.
void EnsureFolder(const std::wstring& folder)
{
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(folder.c_str(), nullptr);
}

// The running program's file, and where its name starts.
std::wstring ProgramPath(size_t* nameAt)
{
    std::vector<wchar_t> path(MAX_PATH);
    DWORD length = 0;
    // A result equal to the buffer size means the path was cut off, so the buffer is doubled and
    // the call repeated. A failure returns 0, which ends the loop with an empty path.
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    std::wstring text(path.data(), length);
    const size_t cut = text.find_last_of(L'\\');
    *nameAt = cut == std::wstring::npos ? 0 : cut + 1;
    return text;
}

// Drive and directory of the running program, with its backslash.
std::wstring ProgramFolder()
{
    size_t nameAt = 0;
    return ProgramPath(&nameAt).substr(0, nameAt);
}

// The program's file name with its extension.
std::wstring ProgramFileName()
{
    size_t nameAt = 0;
    return ProgramPath(&nameAt).substr(nameAt);
}

// A REG_MULTI_SZ value of the key, or empty when missing or of another type.
std::vector<char> ReadQualifiers(HKEY key, const char* name)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ ||
        size == 0)
        return {};
    // The two extra zero bytes lie beyond the size passed to the second query, so the list is
    // terminated even if the registry data is not.
    std::vector<char> value(size + 2, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return {};
    return value;
}

} // namespace

// The caller must pass the array zeroed, because the registry does not guarantee a terminator.
bool ReadOutlookServerPath(wchar_t path[131])
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kOutlookServerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    // In bytes: 130 characters, one fewer than the array holds, so the last element stays the
    // terminator. A longer value makes the query fail.
    DWORD size = 260;
    DWORD type = 0;
    const LONG read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && path[0];
}

// The mapisvc.inf of the MAPI library in use; the system directory (where
// no service file is read) when it cannot be found.
void FindMapiServiceFile(char* path, DWORD size)
{
    char system[MAX_PATH] = {};
    const UINT systemLength = GetSystemDirectoryA(system, MAX_PATH);
    // Here path is left as it came in; Initialize passes a zeroed buffer.
    if (systemLength == 0 || systemLength >= MAX_PATH)
        return;
    auto useSystemFolder = [&] { lstrcpynA(path, system, static_cast<int>(size)); };

    // mapistub.dll is asked first, and mapi32.dll only if the stub is missing or lacks the export.
    // getPath points into one of these libraries, so both stay loaded until the last lookup is
    // done.
    HMODULE stub = LoadLibraryA((std::string(system) + "\\mapistub.dll").c_str());
    auto getPath = stub ? reinterpret_cast<LPFGETCOMPONENTPATH>(
                              reinterpret_cast<void*>(GetProcAddress(stub, "FGetComponentPath")))
                        : nullptr;
    HMODULE mapi = nullptr;
    if (!getPath) {
        mapi = LoadLibraryA((std::string(system) + "\\mapi32.dll").c_str());
        if (mapi)
            getPath = reinterpret_cast<LPFGETCOMPONENTPATH>(
                reinterpret_cast<void*>(GetProcAddress(mapi, "FGetComponentPath")));
    }
    bool found = false;
    HKEY key = nullptr;
    if (getPath && RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOutlookClientKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char componentId[261] = {};
        DWORD idSize = 260;
        DWORD type = 0;
        // A missing, oversized or non-string id is replaced by the default component, so the
        // lookup can still go ahead.
        if (RegQueryValueExA(key, "MSIComponentID", nullptr, &type, reinterpret_cast<BYTE*>(componentId), &idSize) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            lstrcpynA(componentId, kDefaultComponentId, sizeof(componentId));
        std::vector<char> application = ReadQualifiers(key, "MSIApplicationLCID");
        std::vector<char> office = ReadQualifiers(key, "MSIOfficeLCID");
        RegCloseKey(key);
        // Each attempt writes to the same path buffer, and the first that returns a non-empty path
        // ends the search: application language, then Office language, then no qualifier. An empty
        // list is skipped because it has no data to pass.
        auto lookUp = [&](char* qualifier) { return getPath(componentId, qualifier, path, size, TRUE) && *path; };
        found = (!application.empty() && lookUp(application.data())) || (!office.empty() && lookUp(office.data())) ||
                lookUp(nullptr);
    }
    if (found) {
        // Only the directory of the found library is kept: D:\Mapi\1033\msmapi32.dll becomes
        // D:\Mapi\1033\mapisvc.inf.
        char drive[_MAX_DRIVE] = {};
        char directory[_MAX_DIR] = {};
        _splitpath(path, drive, directory, nullptr, nullptr);
        std::string made = std::string(drive) + directory + "mapisvc.inf";
        lstrcpynA(path, made.c_str(), static_cast<int>(size));
    } else {
        // Also overwrites anything a failed lookup left in path.
        useSystemFolder();
    }
    if (mapi)
        FreeLibrary(mapi);
    if (stub)
        FreeLibrary(stub);
}

// The program's name under MSMapiApps, so that MAPI takes it for a client;
// nothing is said when the key is missing or not writable.
void RegisterMapiClient()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMapiAppsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    // The program's file name, such as sync.exe, is the name of the value, and its data is the
    // client name.
    const std::string name = ToAnsi(ProgramFileName());
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kMapiAppsValue),
                   sizeof(kMapiAppsValue) - 1);
    RegCloseKey(key);
}

MapiManager::~MapiManager()
{
    // Taken before Close, which clears the flag; the decision to encrypt below needs the earlier
    // state.
    const bool wasInitialised = m_initialised;
    Close();
    delete m_folderMappings;
    m_folderMappings = nullptr;
    // The explorer works through the storage, so it must go first.
    delete m_explorer;
    m_explorer = nullptr;
    if (m_deviceStorage) {
        // Comes after Close has written the state file, so that the newly saved content is what
        // gets encrypted.
        if (wasInitialised)
            m_deviceStorage->EncryptFile(m_deviceFolder + kManagerStateFileName);
        delete m_deviceStorage;
        m_deviceStorage = nullptr;
    }
}

// The interface's destructor is protected, so holders end the manager through this call; the
// pointer is invalid afterwards.
void MapiManager::Release()
{
    delete this;
}

int MapiManager::GetOutlookVersion(int* version)
{
    if (!version)
        return -1;
    wchar_t path[131] = {};
    if (!ReadOutlookServerPath(path))
        return -1;
    DWORD handle = 0;
    const DWORD infoSize = GetFileVersionInfoSizeW(path, &handle);
    if (infoSize == 0)
        return -1;
    std::vector<BYTE> info(infoSize);
    if (!GetFileVersionInfoW(path, 0, infoSize, info.data()))
        return -1;
    void* translation = nullptr;
    UINT translationSize = 0;
    // Exactly one language and code page pair is accepted, two WORDs making 4 bytes.
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &translation, &translationSize) ||
        translationSize != 4)
        return -1;
    const WORD* pair = static_cast<const WORD*>(translation);
    wchar_t query[64] = {};
    // The pair 0x0409, 0x04b0 gives \StringFileInfo\040904b0\ProductVersion. _wtol then stops at
    // the first dot, so a product version of 11.0.5510 is reported as 11.
    swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", pair[0], pair[1]);
    void* text = nullptr;
    UINT textSize = 0;
    if (!VerQueryValueW(info.data(), query, &text, &textSize) || !text || textSize == 0)
        return -1;
    *version = static_cast<int>(_wtol(static_cast<const wchar_t*>(text)));
    return 0;
}

// Returns 0 after a full start, -1 when MAPI is incomplete or does not start, and -4 without an
// Outlook version. A repeated call on a running manager only changes the folders and returns 1;
// the state is not loaded again.
int MapiManager::Initialize(const wchar_t* deviceFolder, const wchar_t* mappingFolder)
{
    if (m_initialised) {
        SetManagerFolders(deviceFolder, mappingFolder);
        return 1;
    }
    Mapi32Proxy* mapi = GetMapi32Proxy();
    if (!mapi->HasAllEntryPoints())
        return -1;
    if (GetOutlookVersion(&m_outlookVersion) != 0)
        return -4;
    // From version 11 on, the manager works in Unicode.
    if (m_outlookVersion >= 11)
        m_unicode = true;
    RegisterMapiClient();
    // Only version 9 needs the display name from the service file; Internet E-mail stands in when
    // the entry is missing.
    if (m_outlookVersion == 9) {
        char serviceFile[kServiceFileChars] = {};
        FindMapiServiceFile(serviceFile, kServiceFileChars);
        char name[kServiceFileChars] = {};
        GetPrivateProfileStringA("IMAIL", "PR_DISPLAY_NAME", "Internet E-mail", name, kServiceFileChars, serviceFile);
        m_imailDisplayName = name;
    }
    // A second manager in the process skips the call, so the single MAPIUninitialize in
    // ShutdownMapi balances it.
    if (!g_mapiInitialised) {
        MAPIINIT_0 init{0, MAPI_MULTITHREAD_NOTIFICATIONS};
        if (FAILED(mapi->MAPIInitialize(&init)))
            return -1;
    }
    g_mapiInitialised = true;
    m_initialised = true;
    // Must come before the load, which reads from m_deviceFolder.
    SetManagerFolders(deviceFolder, mappingFolder);
    m_settings.LoadManagerState(m_deviceFolder, m_deviceStorage);
    return 0;
}

void MapiManager::SetManagerFolders(const wchar_t* deviceFolder, const wchar_t* mappingFolder)
{
    m_deviceFolder = WithBackslash(deviceFolder && *deviceFolder ? deviceFolder : ProgramFolder());
    // The device folder is created first because EnsureFolder makes one level only, and the
    // default mapping folder lies inside it.
    EnsureFolder(m_deviceFolder);
    if (mappingFolder && *mappingFolder) {
        m_mappingFolder = WithBackslash(mappingFolder);
    } else {
        wchar_t computer[MAX_PATH + 1] = {};
        DWORD length = MAX_PATH;
        GetComputerNameW(computer, &length);
        m_mappingFolder = WithBackslash(m_deviceFolder + computer);
    }
    EnsureFolder(m_mappingFolder);
}

bool MapiManager::SetDeviceStorage(const wchar_t* folder, const wchar_t* password, bool strongCipher,
                                   bool useExtension, const wchar_t* extension)
{
    // The explorer works through the storage: it goes (encrypting its
    // files through the old one) before the storage is replaced.
    delete m_explorer;
    m_explorer = nullptr;
    delete m_deviceStorage;
    m_deviceStorage = new (std::nothrow) MDeviceStorage();
    if (!m_deviceStorage)
        return false;
    // The new storage stays in place even when Init returns false.
    return m_deviceStorage->Init(folder, password, strongCipher, useExtension, extension);
}

// Returns 0 in every case that returns. If DeactivateProfile throws, the call ends there: the
// state is not saved and m_initialised keeps its value.
int MapiManager::Close()
{
    try {
        DeactivateProfile();
    } catch (...) {
        return 0;
    }
    m_settings.SaveManagerState(m_deviceFolder, m_deviceStorage);
    m_initialised = false;
    return 0;
}

// Made on first use and then shared until SetDeviceStorage or the destructor deletes it; null when
// memory runs out, so callers must test the result.
MPrivateProfileExplorer* MapiManager::Explorer()
{
    if (!m_explorer)
        m_explorer = new (std::nothrow)
            MPrivateProfileExplorer(m_deviceFolder.c_str(), m_deviceStorage, m_outlookVersion);
    return m_explorer;
}

} // namespace mmapi_utils

int CreateMapiManager(IQJOlkSyncManager** out)
{
    if (!out)
        return -1;
    *out = new (std::nothrow) mmapi_utils::MapiManager();
    return *out ? 0 : -1;
}

void ShutdownMapi()
{
    if (!mmapi_utils::g_mapiInitialised)
        return;
    try {
        GetMapi32Proxy()->MAPIUninitialize();
    } catch (...) {
    }
    // Cleared even when the call above threw, so a second ShutdownMapi does nothing and later
    // thread scopes leave MAPI alone.
    mmapi_utils::g_mapiInitialised = false;
}

MapiThreadScope::MapiThreadScope()
{
    if (!mmapi_utils::g_mapiInitialised)
        return;
    try {
        // The result is kept so that the destructor undoes only a start that succeeded; an
        // unmatched MAPIUninitialize would upset MAPI's count of users.
        m_initialised = SUCCEEDED(GetMapi32Proxy()->MAPIInitialize(nullptr));
    } catch (...) {
        m_initialised = false;
    }
}

MapiThreadScope::~MapiThreadScope()
{
    if (!m_initialised)
        return;
    // An exception leaving a destructor would end the program, so it is swallowed here.
    try {
        GetMapi32Proxy()->MAPIUninitialize();
    } catch (...) {
    }
}
