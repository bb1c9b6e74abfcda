// A device profile run with the computer's Outlook: a computer profile of
// its name over the device's personal folders files, made the default, with
// its accounts, Outlook values and side files, and Outlook started; and the
// way back.
#include "outlook/manager/MapiManager.h"

#include "core/security/DeviceSecurity.h"
#include "core/processes/Kernel32Optional.h"
#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/state/MAccountPOP3.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <functional>
#include <new>

namespace mmapi_utils {

namespace {

constexpr ULONG kLogonFlags = 0x28032;
// Carries the plain account name when WriteOmiAccounts configures an IMAIL service; the display
// name beside it has the service name in front as well.
constexpr ULONG kPropImailAccountName = PROP_TAG(PT_STRING8, 0x661F);

// Relative to HKEY_CURRENT_USER. The profile name is appended directly, so this ends with a
// backslash, and the section names below start with one: for a profile "Work" the parts join to
// "...\Profiles\Work\9375CFF0...".
const char kProfilesKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\";
const char kOutlookTodaySection[] = "\\0a0d020000000000c000000000000046";
const char kProfileNameSection[] = "\\3517490d76624c419a828607e2a54604";
const char kCollectionSection[] = "\\8503020000000000c000000000000046";
const char kAccountsSection[] = "\\9375CFF0413111d3B88A00104B2A6676";
const char kOmiKey[] = "Software\\Microsoft\\Office\\Outlook\\OMI Account Manager";
const char kOmiAccountsKey[] = "Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts";
const char kPop3Clsid[] = "{ED475411-B0D6-11D2-8C3B-00104B2A6676}";
// Looks like a class id but is the name of a value in the accounts section; its data is the list
// of account numbers as consecutive DWORDs.
const char kAccountOrderValue[] = "{ED475418-B0D6-11D2-8C3B-00104B2A6676}";
const char kOutlookToday[] = "IPF.TodaysOutlook";
const wchar_t kOutlookProcess[] = L"Outlook.exe";

// Closes its key at the end of the scope, which covers the early returns and the continue
// statements in the account loops. Use one object for one open call: a second open into the same
// member would lose the first handle, and a copy would close the handle twice.
struct KeyCloser {
    HKEY key = nullptr;
    ~KeyCloser()
    {
        if (key)
            RegCloseKey(key);
    }
};

// Opens the key when it exists and otherwise creates it along with missing parents, so callers
// need not create the sections of a new profile first.
bool CreateKey(const std::string& path, REGSAM rights, HKEY* key)
{
    return RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, rights, nullptr, key, nullptr) ==
           ERROR_SUCCESS;
}

// Best effort: a failure to create the key or write the value is not reported. The size is in
// bytes, and the caller decides whether a string's terminator is counted.
void SetValue(const std::string& keyPath, const char* name, DWORD type, const void* data, DWORD size)
{
    KeyCloser key;
    if (CreateKey(keyPath, KEY_SET_VALUE, &key.key))
        RegSetValueExA(key.key, name, 0, type, static_cast<const BYTE*>(data), size);
}

// Eight lowercase hex digits with leading zeros: 1 gives "00000001" and 10 gives "0000000a".
std::string Subkey(DWORD number)
{
    char name[16] = {};
    wsprintfA(name, "%08x", number);
    return name;
}

// The Outlook folder of the user's application data, with its backslash;
// made when missing.
std::wstring OutlookFolder()
{
    wchar_t appData[MAX_PATH] = {};
    // An empty result tells the callers to leave out the copying or moving of side files.
    if (!SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, TRUE))
        return {};
    std::wstring folder = appData;
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    folder += L"Microsoft";
    // CreateDirectoryW makes one level per call, so "Microsoft" has to come before "Outlook". The
    // results are ignored because both folders usually exist already.
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\Outlook";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\";
}

// Runs what Outlook's LocalServer32 names with an empty command line.
void StartOutlook()
{
    wchar_t path[131] = {};
    if (!ReadOutlookServerPath(path))
        return;
    // A writable array and not a literal, because CreateProcessW may modify the command line
    // buffer it is given.
    wchar_t commandLine[1] = {};
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(path, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        // Closing the two handles does not end the process; Outlook runs on and nothing here waits
        // for it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// Calls take(name) for every file of the folder named prefix + "." and
// more; -1 when one of the calls failed. A prefix that names another folder
// matches nothing.
int ForFilesByPrefix(const std::wstring& folder, const std::wstring& prefix,
                     const std::function<bool(const std::wstring&)>& take)
{
    if (prefix.empty() || prefix.find_first_of(L"\\/:") != std::wstring::npos)
        return 0;
    const std::wstring start = prefix + L".";
    WIN32_FIND_DATAW data{};
    // The folder is joined to the name without a separator, so it must already end with a
    // backslash.
    HANDLE find = FindFirstFileW((folder + prefix + L".*").c_str(), &data);
    // No matching file counts as success, since a profile need not have side files.
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    // The names are gathered first and the search is closed before take runs, because take may
    // delete or move files out of the very folder being listed.
    std::vector<std::wstring> names;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::wstring name = data.cFileName;
        // The search pattern is looser than the rule: "Work.*" also finds a file named just
        // "Work", and short 8.3 names can match too. Comparing the first characters with "Work."
        // keeps "Work.srs" and drops "Work".
        if (name.size() >= start.size() &&
            CompareStringOrdinal(name.c_str(), static_cast<int>(start.size()), start.c_str(), -1, TRUE) == CSTR_EQUAL)
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    int result = 0;
    // One failure does not stop the loop; the remaining files are still handled and the result
    // becomes -1.
    for (const std::wstring& name : names)
        if (!take(name))
            result = -1;
    return result;
}

} // namespace

int DeleteFilesByPrefix(const std::wstring& folder, const std::wstring& prefix)
{
    return ForFilesByPrefix(folder, prefix,
                            [&](const std::wstring& name) { return DeleteFileW((folder + name).c_str()) != FALSE; });
}

int CopyFilesByPrefix(const std::wstring& from, const std::wstring& prefix, const std::wstring& to)
{
    return ForFilesByPrefix(from, prefix, [&](const std::wstring& name) {
        return CopyFileW((from + name).c_str(), (to + name).c_str(), FALSE) != FALSE;
    });
}

int MoveFilesByPrefix(const std::wstring& from, const std::wstring& prefix, const std::wstring& to)
{
    return ForFilesByPrefix(from, prefix, [&](const std::wstring& name) {
        const std::wstring source = from + name;
        const std::wstring target = to + name;
        // MoveFileW does not replace an existing target, so that case gets a second try which
        // overwrites it. Other errors, such as a file in use, are reported as failure at once.
        if (MoveFileW(source.c_str(), target.c_str()))
            return true;
        // Read straight after the failed move, before another call can change it.
        const DWORD error = GetLastError();
        // Copying is allowed because the device folder and the target may lie on different drives,
        // where a plain rename is impossible.
        return (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) &&
               MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING);
    });
}

DWORD FindRunningProcess(const wchar_t* name)
{
    // The process list functions are looked up through Kernel32Optional and can be absent; the
    // answer is then 0, the same as for no such process.
    const Kernel32Optional& kernel = Kernel32Optional::Instance();
    if (!name || !kernel.process32First || !kernel.process32Next)
        return 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    // Process32First fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    DWORD found = 0;
    for (BOOL more = kernel.process32First(snapshot, &entry); more && !found;
         more = kernel.process32Next(snapshot, &entry)) {
        // The entry holds the bare executable name, so name must be given without a path, as in
        // "Outlook.exe".
        if (CompareStringOrdinal(entry.szExeFile, -1, name, -1, TRUE) == CSTR_EQUAL)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

bool ReadCollectionId(const std::wstring& path, BYTE out[16])
{
    DeviceSecurity::Instance().ApplyNullDacl(path.c_str());
    IStorage* storage = nullptr;
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_PRIORITY, nullptr, 0, &storage)) || !storage)
        return false;
    IStream* stream = nullptr;
    bool read16 = false;
    // Structured storage requires streams to be opened with exclusive sharing, even for reading.
    if (SUCCEEDED(storage->OpenStream(L"__CollDataStm", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream)) &&
        stream) {
        STATSTG stat{};
        // 20 bytes are the 16 wanted plus the 4 that follow them. In a stream of 100 bytes the
        // read starts at 80 and takes bytes 80 to 95; a shorter stream than 20 would make the
        // offset wrap around.
        if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart >= 20) {
            LARGE_INTEGER at{};
            at.QuadPart = static_cast<LONGLONG>(stat.cbSize.QuadPart - 20);
            ULONG got = 0;
            // Read can succeed with fewer bytes than asked, so the count is checked too. When the
            // result is false, out may hold part of the data and must not be used.
            read16 = SUCCEEDED(stream->Seek(at, STREAM_SEEK_SET, nullptr)) &&
                     SUCCEEDED(stream->Read(out, 16, &got)) && got == 16;
        }
        stream->Release();
    }
    storage->Release();
    return read16;
}

bool OmiAccountNameExists(const std::string& name)
{
    KeyCloser accounts;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kOmiAccountsKey, 0, KEY_READ, &accounts.key) != ERROR_SUCCESS)
        return false;
    char subkey[256] = {};
    for (DWORD i = 0; RegEnumKeyA(accounts.key, i, subkey, sizeof(subkey)) == ERROR_SUCCESS; ++i) {
        KeyCloser account;
        // A subkey that cannot be opened is passed over, so the search goes on with the remaining
        // accounts.
        if (RegOpenKeyExA(accounts.key, subkey, 0, KEY_QUERY_VALUE, &account.key) != ERROR_SUCCESS)
            continue;
        // The buffer is zeroed and one byte longer than the size offered to the registry, so a
        // string stored without its terminator still ends.
        char value[261] = {};
        DWORD size = 260;
        DWORD type = 0;
        // The type is checked because a value of this name can hold something other than text: on
        // the parent key WriteOmiAccounts keeps a DWORD counter under the same name.
        if (RegQueryValueExA(account.key, "Account Name", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && lstrcmpiA(value, name.c_str()) == 0)
            return true;
    }
    return false;
}

// Fills the accounts section under the profile's own registry key, so the profile must have been
// created and m_activeProfileName set. Each POP3 account written is remembered in m_accountKeys,
// from which DeactivateProfile later reads the settings back.
int MapiManager::WriteProfileAccounts(IQJOlkAccountList* accounts)
{
    const std::string key = kProfilesKey + ToAnsi(m_activeProfileName) + kAccountsSection;
    KeyCloser root;
    if (!CreateKey(key, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &root.key))
        return -1;
    const int count = accounts->GetCount();
    // Accounts are numbered from 1 by their place in the list, so with three accounts they get 1
    // to 3 and the next free number is 4.
    const DWORD next = static_cast<DWORD>(count) + 1;
    if (RegSetValueExA(root.key, "NextAccountID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next), sizeof(next)) !=
        ERROR_SUCCESS)
        return -1;
    int result = 0;
    DWORD miniUid = 0xFFFFFFFF;
    for (int i = 0; i < count; ++i) {
        // Counted down before the null check, so the value depends on the place in the list alone:
        // the first account gets 0xFFFFFFFE and the second 0xFFFFFFFD, whether or not a place
        // between is empty.
        --miniUid;
        IQJOlkAccount* account = accounts->GetAt(i);
        if (!account)
            continue;
        const std::string name = Subkey(static_cast<DWORD>(i) + 1);
        KeyCloser sub;
        if (RegCreateKeyExA(root.key, name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub.key, nullptr) !=
            ERROR_SUCCESS)
            continue;
        RegSetValueExA(sub.key, "Mini UID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&miniUid), sizeof(miniUid));
        // Both the type number and the class have to say POP3 before the settings are written. Any
        // other account keeps a subkey with its "Mini UID" and is not recorded for reading back.
        auto* pop3 = dynamic_cast<MAccountPOP3*>(account);
        if (account->GetType() != 1 || !pop3)
            continue;
        RegSetValueExA(sub.key, "clsid", 0, REG_SZ, reinterpret_cast<const BYTE*>(kPop3Clsid), sizeof(kPop3Clsid) - 1);
        result = pop3->WriteToRegistry(sub.key, false);
        m_accountKeys.push_back({key + "\\" + name, account});
    }
    // The order is the order of the list: for three accounts the value holds the DWORDs 1, 2 and
    // 3, which is 12 bytes.
    std::vector<DWORD> order;
    for (int i = 0; i < count; ++i)
        order.push_back(static_cast<DWORD>(i) + 1);
    RegSetValueExA(root.key, kAccountOrderValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(order.data()),
                   static_cast<DWORD>(order.size() * sizeof(DWORD)));
    return result;
}

// Works in two passes: first the account keys in the registry, which are shared by the user's
// profiles, then one IMAIL service per account in the new profile. The second pass runs even when
// the first could not write its keys.
int MapiManager::WriteOmiAccounts(IQJOlkAccountList* accounts, IMsgServiceAdmin* serviceAdmin)
{
    const int count = accounts->GetCount();
    int result = -1;
    KeyCloser omi;
    bool counted = false;
    if (CreateKey(kOmiKey, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &omi.key)) {
        DWORD saved = 0;
        DWORD size = sizeof(saved);
        DWORD type = 0;
        // On this key "Account Name" is a DWORD counter that gives the next free account number;
        // when it is missing or of another type, counting starts at 1.
        if (RegQueryValueExA(omi.key, "Account Name", nullptr, &type, reinterpret_cast<BYTE*>(&saved), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            saved = 1;
        // Kept so that DeactivateProfile can put the old counter back. With a counter of 5 and two
        // accounts, 7 is written and the accounts take the subkeys 00000005 and 00000006.
        m_savedOmiAccountCounter = saved;
        const DWORD next = saved + static_cast<DWORD>(count);
        counted = RegSetValueExA(omi.key, "Account Name", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next),
                                 sizeof(next)) == ERROR_SUCCESS;
    }
    KeyCloser list;
    // No account key is written unless the counter was raised first; otherwise another program
    // could hand out the same numbers again.
    if (counted && CreateKey(kOmiAccountsKey, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &list.key)) {
        for (int i = 0; i < count; ++i) {
            IQJOlkAccount* account = accounts->GetAt(i);
            if (!account)
                continue;
            const std::string name = Subkey(m_savedOmiAccountCounter + static_cast<DWORD>(i));
            KeyCloser sub;
            if (RegCreateKeyExA(list.key, name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub.key, nullptr) !=
                ERROR_SUCCESS)
                continue;
            auto* pop3 = dynamic_cast<MAccountPOP3*>(account);
            if (account->GetType() != 1 || !pop3)
                continue;
            // The account list is shared with the user's own accounts, so a name already in it is
            // decorated with the profile name, and this has to happen before the account is
            // written.
            if (OmiAccountNameExists(ToAnsi(account->GetName())))
                pop3->SetDecoratedName(m_activeProfileName);
            result = pop3->WriteToRegistry(sub.key, false);
            m_accountKeys.push_back({std::string(kOmiAccountsKey) + "\\" + name, account});
        }
    }
    for (int i = 0; i < count; ++i) {
        IQJOlkAccount* account = accounts->GetAt(i);
        if (!account)
            continue;
        const std::string accountName = ToAnsi(account->GetName());
        std::string display = m_imailDisplayName + " - " + accountName;
        // The flags are 0, not MAPI_UNICODE, so MAPI takes these pointers as 8-bit strings; the
        // casts serve the LPTSTR in the signature.
        if (FAILED(serviceAdmin->CreateMsgService(reinterpret_cast<LPTSTR>(const_cast<char*>("IMAIL")),
                                                  reinterpret_cast<LPTSTR>(display.data()), 0, 0)))
            continue;
        // CreateMsgService does not hand back the id of the new service, so it has to be looked up
        // in the service table.
        IMAPITable* table = nullptr;
        if (FAILED(serviceAdmin->GetMsgServiceTable(0, &table)) || !table)
            continue;
        SPropValue wanted{};
        wanted.ulPropTag = PR_DISPLAY_NAME_A;
        // Searches for the bare service name as the whole display name. Services configured in
        // earlier rounds were given the longer form "name - account", which this does not match.
        wanted.Value.lpszA = const_cast<char*>(m_imailDisplayName.c_str());
        SRestriction restriction{};
        restriction.rt = RES_CONTENT;
        restriction.res.resContent.ulFuzzyLevel = FL_FULLSTRING;
        restriction.res.resContent.ulPropTag = PR_DISPLAY_NAME_A;
        restriction.res.resContent.lpProp = &wanted;
        SizedSPropTagArray(2, columns) = {2, {PR_SERVICE_UID, PR_DISPLAY_NAME_A}};
        SRowSet* rows = nullptr;
        if (SUCCEEDED(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), &restriction, nullptr, 0,
                                       &rows))) {
            // When several rows match, the last one is taken; with no row, uid stays null and the
            // service is left unconfigured. The 0 is the place of PR_SERVICE_UID in columns, so
            // the two must change together.
            const SPropValue* uid = rows->cRows ? RowColumn(rows->aRow[rows->cRows - 1], 0, PR_SERVICE_UID) : nullptr;
            if (uid && uid->Value.bin.cb == sizeof(MAPIUID)) {
                SPropValue values[2]{};
                values[0].ulPropTag = kPropImailAccountName;
                values[0].Value.lpszA = const_cast<char*>(accountName.c_str());
                values[1].ulPropTag = PR_DISPLAY_NAME_A;
                values[1].Value.lpszA = display.data();
                if (SUCCEEDED(serviceAdmin->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(uid->Value.bin.lpb), 0, 0,
                                                                2, values)))
                    result = 0;
            }
            // The uid points into these rows, so they are freed after ConfigureMsgService has used
            // it.
            MapiFreeRows(rows);
        }
        table->Release();
    }
    return result;
}

// Takes back a profile that ActivateProfile itself created, and must not be called before that
// creation succeeded, as it deletes whatever profile has the active name. Results are ignored and
// the state is cleared in any case, so a new activation is not turned away. The caller still
// releases admin.
void MapiManager::UndoActivation(IProfAdmin* admin)
{
    MapiText name(m_activeProfileName);
    MapiText previous(m_previousDefaultProfile);
    MapiCallInWidth(m_unicode, [&](bool w) { return admin->DeleteProfile(name.In(w), WidthFlag(w)); });
    MapiCallInWidth(m_unicode, [&](bool w) { return admin->SetDefaultProfile(previous.In(w), WidthFlag(w)); });
    m_activated = false;
    m_activeProfileName.clear();
    m_previousDefaultProfile.clear();
}

// Returns -2 before Initialize, 1 when a profile is already active, -6 while Outlook runs, -3 for
// something other than a named device profile and -1 when a step needed for the profile fails.
// After the stores are set up, the result tells whether the profile could be made the default; the
// later steps are best effort and do not change it.
int MapiManager::ActivateProfile(IQJOlkProfile* deviceProfile)
{
    if (!m_initialised)
        return -2;
    if (m_activated)
        return 1;
    // Checked before anything is changed, so a refused call leaves profiles, files and registry as
    // they were.
    if (FindRunningProcess(kOutlookProcess) != 0)
        return -6;
    MPrivateProfile* device = AsDeviceProfile(deviceProfile);
    if (!device || !device->GetName() || !*device->GetName())
        return -3;
    device->CloseMapiProfile();

    // The old default has to be found before the new profile takes its place, or there would be
    // nothing to go back to. It stays empty when no profile is marked as default.
    m_previousDefaultProfile.clear();
    m_activeProfileName.clear();
    IQJOlkProfileList* computer = nullptr;
    if (GetProfiles(&computer) == 0 && computer) {
        for (int i = 0; i < computer->GetCount(); ++i)
            if (IQJOlkProfile* profile = computer->GetAt(i); profile && profile->IsDefaultProfile()) {
                m_previousDefaultProfile = profile->GetName();
                break;
            }
        computer->Release();
    }
    m_activeProfileName = device->GetName();

    Mapi32Proxy* mapi = GetMapi32Proxy();
    IProfAdmin* admin = nullptr;
    if (FAILED(MapiCallInWidth(m_unicode, [&](bool w) { return mapi->MAPIAdminProfiles(WidthFlag(w), &admin); })) ||
        !admin)
        return -1;
    MapiText name(m_activeProfileName);
    // A profile of that name that is already there (perhaps the user's own)
    // is never taken over.
    if (FAILED(MapiCallInWidth(m_unicode, [&](bool w) {
            return admin->CreateProfile(name.In(w), nullptr, 0, WidthFlag(w));
        }))) {
        // UndoActivation must not be used here: it would delete the profile of that name, which in
        // this case existed before and is not ours.
        admin->Release();
        m_activeProfileName.clear();
        m_previousDefaultProfile.clear();
        return -1;
    }
    // From here on there is a profile to take back, so each early return below goes through
    // UndoActivation.
    m_activated = true;
    IMsgServiceAdmin* services = nullptr;
    if (FAILED(MapiCallInWidth(m_unicode, [&](bool w) {
            return admin->AdminServices(name.In(w), nullptr, 0, WidthFlag(w), &services);
        })) ||
        !services) {
        UndoActivation(admin);
        admin->Release();
        return -1;
    }
    int result = -1;
    if (SUCCEEDED(MapiCallInWidth(m_unicode, [&](bool w) { return admin->SetDefaultProfile(name.In(w), WidthFlag(w)); })))
        result = 0;

    std::wstring firstDisplay;
    BYTE firstUid[16] = {};
    bool haveFirst = false;
    std::vector<std::wstring> decrypted;
    const int storeCount = device->GetStoreCount();
    for (int i = 0; i < storeCount; ++i) {
        // Stores of another class have no personal folders file to configure and are skipped.
        auto* store = dynamic_cast<MPrivateMsgStoreInfo*>(device->GetStore(i));
        if (!store)
            continue;
        MapiText service(store->GetServiceName());
        MapiText display(store->GetName());
        // Keeps the width the last CreateMsgService call ran with, because the service lookup and
        // the properties below depend on it and it may differ from m_unicode.
        bool width = m_unicode;
        if (FAILED(MapiCallInWidth(m_unicode, [&](bool w) {
                width = w;
                return services->CreateMsgService(service.In(w), display.In(w), 0, WidthFlag(w));
            })))
            continue;
        MEntryID* uid = nullptr;
        if (MPrivateProfile::FindServiceUid(services, width, store->GetServiceName(), &uid) != 0)
            continue;
        // Handed to ServiceProps together with values, so it is declared out here to stay alive
        // until ConfigureMsgService has run.
        std::string narrowFile;
        SPropValue values[4]{};
        const ULONG count = store->ServiceProps(display, width, m_unicode, narrowFile, values);
        // A store the device storage cannot open takes the whole profile
        // back: nothing half-built stays the default, and the stores
        // decrypted before it lie encrypted on the device again.
        if (m_deviceStorage && !m_deviceStorage->DecryptFile(store->GetStoreFile())) {
            delete uid;
            // The services and then the profile are given up before the files are encrypted again,
            // so no profile still refers to a file while it is changed.
            services->Release();
            UndoActivation(admin);
            admin->Release();
            for (const std::wstring& file : decrypted)
                m_deviceStorage->EncryptFile(file);
            return -1;
        }
        // Also filled without a device storage, but read only in the branch above, which needs
        // one.
        decrypted.push_back(store->GetStoreFile());
        if (SUCCEEDED(services->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(const_cast<BYTE*>(uid->GetData())), 0,
                                                    0, count, values)) &&
            i == 0 && uid->GetSize() >= 16) {
            // Remembers the first store of the device profile, which becomes the default store
            // below. If that one was skipped or failed, haveFirst stays false and no default store
            // is chosen.
            firstDisplay = store->GetName();
            memcpy(firstUid, uid->GetData(), 16);
            haveFirst = true;
        }
        delete uid;
    }

    // The address book service is labelled with the first store's name, or "Contacts" when there
    // is none. Its failure does not stop the activation.
    MapiText contacts(firstDisplay.empty() ? std::wstring(L"Contacts") : firstDisplay);
    MapiText contab(L"CONTAB");
    MapiCallInWidth(m_unicode, [&](bool w) {
        return services->CreateMsgService(contab.In(w), contacts.In(w), 0, WidthFlag(w));
    });

    // The default store can be set only through a session, so the new profile is logged on to
    // briefly and logged off again before Outlook starts.
    if (storeCount > 0) {
        IMAPISession* session = nullptr;
        if (SUCCEEDED(MapiCallInWidth(m_unicode, [&](bool w) {
                return mapi->MAPILogonEx(0, name.In(w), nullptr, kLogonFlags | WidthFlag(w), &session);
            })) &&
            session) {
            IMAPITable* table = nullptr;
            if (haveFirst && SUCCEEDED(session->GetMsgStoresTable(0, &table)) && table) {
                SizedSPropTagArray(2, columns) = {2, {PR_SERVICE_UID, PR_ENTRYID}};
                SRowSet* rows = nullptr;
                if (SUCCEEDED(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0,
                                               &rows))) {
                    for (ULONG r = 0; r < rows->cRows; ++r) {
                        const SPropValue* uid = RowColumn(rows->aRow[r], 0, PR_SERVICE_UID);
                        const SPropValue* id = RowColumn(rows->aRow[r], 1, PR_ENTRYID);
                        // The store is recognised by its service id and not by its name, as two
                        // stores can bear the same name.
                        if (uid && id && uid->Value.bin.cb >= 16 && memcmp(uid->Value.bin.lpb, firstUid, 16) == 0) {
                            session->SetDefaultStore(MAPI_DEFAULT_STORE, id->Value.bin.cb,
                                                     reinterpret_cast<LPENTRYID>(id->Value.bin.lpb));
                            break;
                        }
                    }
                    MapiFreeRows(rows);
                }
                table->Release();
            }
            session->Logoff(0, LOGOFF_ORDERLY, 0);
            session->Release();
        }
    }

    const std::string profile = ToAnsi(m_activeProfileName);
    const std::string profileKey = kProfilesKey + profile;
    SetValue(profileKey + kOutlookTodaySection, "001e0336", REG_SZ, kOutlookToday, sizeof(kOutlookToday) - 1);
    // Starts with the profile name and a dot, so a file of this name in the device folder is among
    // the side files copied below.
    const std::string favourites = profile + ".FAV";
    SetValue(profileKey + kOutlookTodaySection, "001e023d", REG_SZ, favourites.c_str(),
             static_cast<DWORD>(favourites.size()));
    const DWORD zero = 0;
    SetValue(profileKey + kOutlookTodaySection, "0003036f", REG_BINARY, &zero, sizeof(zero));
    // The name goes in as raw wide characters with the terminator counted: "Work" takes (4 + 1) *
    // 2 = 10 bytes.
    SetValue(profileKey + kProfileNameSection, "001f6000", REG_BINARY, m_activeProfileName.c_str(),
             static_cast<DWORD>((m_activeProfileName.size() + 1) * sizeof(wchar_t)));
    DeviceSecurity::Instance().ApplyNullDacl((m_deviceFolder + m_activeProfileName + L".xml").c_str());
    BYTE collection[16] = {};
    // Without a readable id in the .srs file the value is left out, so no block of zeros is
    // written in its place.
    if (ReadCollectionId(m_deviceFolder + m_activeProfileName + L".srs", collection))
        SetValue(profileKey + kCollectionSection, "0102300b", REG_BINARY, collection, sizeof(collection));

    if (IQJOlkAccountList* accounts = device->GetAccounts(); accounts && accounts->GetCount() > 0) {
        // Version 9 keeps accounts in the shared OMI keys and needs services for them; other
        // versions keep them under the profile's own key. DeactivateProfile makes the same
        // distinction when it cleans up.
        if (m_outlookVersion == 9)
            WriteOmiAccounts(accounts, services);
        else
            WriteProfileAccounts(accounts);
    }
    // The side files must be in place before Outlook is started below, as it looks for them in
    // this folder.
    const std::wstring outlookFolder = OutlookFolder();
    if (!outlookFolder.empty())
        CopyFilesByPrefix(m_deviceFolder, m_activeProfileName, outlookFolder);
    services->Release();
    admin->Release();
    StartOutlook();
    return result;
}

// Undoes ActivateProfile in an order that matters: settings are read back first, then the profile
// is deleted, then files and shared keys are cleaned up. Returns 0 also when nothing is active, -2
// before Initialize, -6 while Outlook runs and -1 when the profile could not be deleted.
int MapiManager::DeactivateProfile()
{
    if (!m_initialised)
        return -2;
    if (!m_activated)
        return 0;
    if (FindRunningProcess(kOutlookProcess) != 0)
        return -6;
    // Has to run before DeleteProfile, because outside version 9 these keys lie under the
    // profile's own key and vanish with it. The records point to accounts of the device profile,
    // so that profile must still exist at this time.
    for (const AccountRegistryRecord& record : m_accountKeys) {
        auto* pop3 = dynamic_cast<MAccountPOP3*>(record.account);
        if (!pop3 || record.account->GetType() != 1)
            continue;
        KeyCloser key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, record.keyPath.c_str(), 0, KEY_QUERY_VALUE, &key.key) == ERROR_SUCCESS)
            pop3->ReadFromRegistry(key.key);
    }
    IProfAdmin* admin = nullptr;
    if (FAILED(MapiCallInWidth(m_unicode,
                               [&](bool w) { return GetMapi32Proxy()->MAPIAdminProfiles(WidthFlag(w), &admin); })) ||
        !admin)
        return -1;
    MapiText name(m_activeProfileName);
    MapiText previous(m_previousDefaultProfile);
    if (SUCCEEDED(MapiCallInWidth(m_unicode, [&](bool w) { return admin->DeleteProfile(name.In(w), WidthFlag(w)); })))
        m_activated = false;
    // The old default is restored even if the deletion failed, so the user's own profile is the
    // one in use again.
    MapiCallInWidth(m_unicode, [&](bool w) { return admin->SetDefaultProfile(previous.In(w), WidthFlag(w)); });
    admin->Release();
    // The profile's side files go back to the device only with the profile
    // gone; while it stays, it stays activated and a later call tries again.
    if (m_activated)
        return -1;
    // Moved and not copied, so that what Outlook changed replaces the device's files and no copies
    // stay on the computer.
    const std::wstring outlookFolder = OutlookFolder();
    if (!outlookFolder.empty())
        MoveFilesByPrefix(outlookFolder, m_activeProfileName, m_deviceFolder);
    if (m_outlookVersion == 9) {
        // The OMI keys lie outside the profile and are not removed with it. Each recorded key is
        // deleted with its subkeys, the last one written first.
        for (auto record = m_accountKeys.rbegin(); record != m_accountKeys.rend(); ++record)
            SHDeleteKeyA(HKEY_CURRENT_USER, record->keyPath.c_str());
        KeyCloser omi;
        // Puts back the counter from before the activation, so the numbers the removed accounts
        // used become free again.
        if (CreateKey(kOmiKey, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &omi.key))
            RegSetValueExA(omi.key, "Account Name", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&m_savedOmiAccountCounter), sizeof(DWORD));
    }
    // Drops the pointers to the device profile's accounts. The early return above keeps them, so
    // that a repeated call can read the settings again.
    m_accountKeys.clear();
    return 0;
}

} // namespace mmapi_utils
