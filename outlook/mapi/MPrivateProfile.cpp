/*
 * Keeps a profile whose stores are PST files in a device folder, and reaches them through a MAPI
 * profile made for the purpose. OpenMapiProfile creates that profile, adds and configures one
 * message service per store, logs on and opens each store it can find again in the session.
 * CloseMapiProfile undoes this, and CreateStore runs both because a new store needs a fresh logon.
 * Read and Write carry the name, the stores and the accounts through a stream without opening
 * anything in MAPI. m_mapiProfileCreated links the steps: it is set once the MAPI profile exists
 * and cleared when that profile is known to be gone.
 */
#include "outlook/mapi/MPrivateProfile.h"

#include "core/security/DeviceSecurity.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/state/MDeviceStorage.h"

#include <algorithm>
#include <climits>
#include <map>

using namespace mmapi_utils;

namespace {

constexpr ULONG kLogonFlags = 0x28032;
constexpr ULONG kPropPstEncryption = PROP_TAG(PT_LONG, 0x6702);
constexpr LONG kCompressibleEncryption = 0x40000000;

// A name is taken when the file is there or when its presence cannot be told.
bool NameTaken(const std::wstring& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // Only these two errors prove the name is free. Any other, such as a denied access, counts as
    // taken, so an existing file is not chosen by mistake.
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// A null value, meaning the row lacks the column, never matches.
bool SameBytes(const SPropValue* value, const MEntryID& id)
{
    return value && id.IsEqual(static_cast<std::int32_t>(value->Value.bin.cb), value->Value.bin.lpb);
}

} // namespace

MPrivateMsgStoreInfo::MPrivateMsgStoreInfo(const std::wstring& deviceFolder, IQJOlkProfile* profile,
                                           const wchar_t* displayName, const wchar_t* storeFile,
                                           const wchar_t* serviceName, bool isDefault, MEntryID* entryId, int side)
    : MMsgStoreInfo(profile, displayName, FileOrFolder(deviceFolder, storeFile).c_str(), serviceName, isDefault,
                    entryId, side)
{
}

// Runs while the base class is not yet constructed, so it must not touch any member. The string it
// returns lives until the base constructor has copied it.
std::wstring MPrivateMsgStoreInfo::FileOrFolder(const std::wstring& folder, const wchar_t* file)
{
    return file ? std::wstring(file) : folder;
}

// The service name decides, not the file. The empty wide literal in front turns the MAPI macro's
// narrow text into a wide one at compile time.
bool MPrivateMsgStoreInfo::IsUnicodePst() const
{
    return CompareStringOrdinal(GetServiceName().c_str(), -1, L"" MAPI_SERVICE_UNICODE_PST, -1, TRUE) == CSTR_EQUAL;
}

// Drops the MAPI interfaces but keeps the folder nodes, unlike Close, which deletes the tree. The
// folders are released before the session they came from.
void MPrivateMsgStoreInfo::CloseMapi()
{
    if (MFolder* root = static_cast<MFolder*>(GetRootFolder()))
        root->ReleaseMapiFolders();
    ReleaseSession();
}

MPrivateProfile::MPrivateProfile(const wchar_t* deviceFolder, const wchar_t* name, int, int outlookVersion)
    : MProfile(name, false, kOlkDeviceSide, outlookVersion), m_deviceFolder(deviceFolder ? deviceFolder : L"")
{
    // The other methods append file names directly, so the folder must end in a backslash:
    // "D:\Dev" is kept as "D:\Dev\". An empty folder stays empty, which ReadRecord refuses.
    if (!m_deviceFolder.empty() && m_deviceFolder.back() != L'\\')
        m_deviceFolder += L'\\';
    // The stores of this profile come from Read and CreateStore, so the list is marked as loaded
    // from the start.
    m_storesLoaded = true;
}

// CloseMapiProfile does nothing when no MAPI profile was made and can return early, so ReleaseMapi
// follows to release whatever interfaces are left. Only the storage that OpenStorage made is
// deleted.
MPrivateProfile::~MPrivateProfile()
{
    CloseMapiProfile();
    ReleaseMapi();
    delete m_ownStorage;
}

IQJOlkMsgStoreInfo* MPrivateProfile::GetStore(int index)
{
    return index >= 0 && index < GetStoreCount() ? Stores()[index] : nullptr;
}

bool MPrivateProfile::OpenStorage(const wchar_t* folder, const wchar_t* password, bool strong, bool useExtension,
                                  const wchar_t* extension)
{
    // A profile that already has a storage keeps it, and the arguments of this call are ignored.
    if (m_storage)
        return true;
    m_ownStorage = new MDeviceStorage();
    m_storage = m_ownStorage;
    return m_storage->Init(folder, password, strong, useExtension, extension);
}

// Releases in the reverse order of creation: session, service administration, profile
// administration. The pointers become null, so repeated calls do no harm. The MAPI profile itself
// is not deleted and m_mapiProfileCreated keeps its value; that is the work of CloseMapiProfile.
void MPrivateProfile::ReleaseMapi()
{
    if (m_session) {
        m_session->Logoff(0, LOGOFF_ORDERLY, 0);
        m_session->Release();
        m_session = nullptr;
    }
    if (m_serviceAdmin) {
        m_serviceAdmin->Release();
        m_serviceAdmin = nullptr;
    }
    if (m_profileAdmin) {
        m_profileAdmin->Release();
        m_profileAdmin = nullptr;
    }
}

// On 0 the caller owns the new identifier in *uid; on -1 *uid is left untouched.
int MPrivateProfile::FindServiceUid(IMsgServiceAdmin* admin, bool unicode, const std::wstring& serviceName,
                                    MEntryID** uid)
{
    IMAPITable* table = nullptr;
    // Remembers the width of the last call made, so the service name in the restriction is given
    // in the same width as the table's strings.
    bool used = unicode;
    if (!admin || FAILED(MapiCallInWidth(unicode, [&](bool width) {
            used = width;
            return admin->GetMsgServiceTable(WidthFlag(width), &table);
        })))
        return -1;
    MapiText name(serviceName);
    SPropValue wanted{};
    wanted.ulPropTag = TagInWidth(PR_SERVICE_NAME, used);
    wanted.Value.LPSZ = name.In(used);
    SRestriction restriction{};
    restriction.rt = RES_PROPERTY;
    restriction.res.resProperty.relop = RELOP_EQ;
    restriction.res.resProperty.ulPropTag = wanted.ulPropTag;
    restriction.res.resProperty.lpProp = &wanted;
    SizedSPropTagArray(1, columns) = {1, {PR_SERVICE_UID}};
    SRowSet* rows = nullptr;
    int result = -1;
    if (SUCCEEDED(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), &restriction, nullptr, 0,
                                   &rows))) {
        // Several stores may use the same service name, and each then has a row of its own. The
        // last one is taken, as OpenMapiProfile calls this right after adding a service.
        if (rows->cRows > 0)
            if (const SPropValue* value = RowColumn(rows->aRow[rows->cRows - 1], 0, PR_SERVICE_UID)) {
                *uid = new MEntryID(static_cast<std::int32_t>(value->Value.bin.cb), value->Value.bin.lpb);
                result = 0;
            }
        MapiFreeRows(rows);
    }
    table->Release();
    return result;
}

// Finds the instance key of the provider that belongs to a service. OpenMapiProfile keeps this key
// because it is what identifies the store again after the logon. On 0 the caller owns *key.
int MPrivateProfile::FindProviderInstanceKey(IMsgServiceAdmin* admin, bool unicode, const MEntryID& uid,
                                             MEntryID** key)
{
    // A MAPIUID is 16 bytes long, and the cast below makes MAPI read that many whatever the
    // identifier's size.
    if (!admin || uid.GetSize() != 16)
        return -1;
    IProviderAdmin* providers = nullptr;
    if (FAILED(MapiCallInWidth(unicode, [&](bool width) {
            return admin->AdminProviders(reinterpret_cast<LPMAPIUID>(const_cast<BYTE*>(uid.GetData())),
                                         WidthFlag(width), &providers);
        })))
        return -1;
    IMAPITable* table = nullptr;
    int result = -1;
    if (SUCCEEDED(MapiCallInWidth(unicode, [&](bool width) {
            return providers->GetProviderTable(WidthFlag(width), &table);
        }))) {
        SizedSPropTagArray(2, columns) = {2, {PR_INSTANCE_KEY, PR_SERVICE_UID}};
        SRowSet* rows = nullptr;
        if (SUCCEEDED(
                MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows))) {
            // The loop ends at the first match, so only one key is allocated.
            for (ULONG i = 0; i < rows->cRows && result != 0; ++i) {
                const SPropValue* instance = RowColumn(rows->aRow[i], 0, PR_INSTANCE_KEY);
                if (instance && SameBytes(RowColumn(rows->aRow[i], 1, PR_SERVICE_UID), uid)) {
                    *key = new MEntryID(static_cast<std::int32_t>(instance->Value.bin.cb), instance->Value.bin.lpb);
                    result = 0;
                }
            }
            MapiFreeRows(rows);
        }
        table->Release();
    }
    providers->Release();
    return result;
}

// Turns an instance key from FindProviderInstanceKey into the entry identifier that OpenMsgStore
// needs. The session's store table is the first place where both stand in one row. On 0 the caller
// owns *id.
int MPrivateProfile::FindStoreEntryId(IMAPISession* session, bool unicode, const MEntryID& key, MEntryID** id)
{
    IMAPITable* table = nullptr;
    if (!session || FAILED(MapiCallInWidth(unicode, [&](bool width) {
            return session->GetMsgStoresTable(WidthFlag(width), &table);
        })))
        return -1;
    SizedSPropTagArray(2, columns) = {2, {PR_INSTANCE_KEY, PR_ENTRYID}};
    SRowSet* rows = nullptr;
    int result = -1;
    if (SUCCEEDED(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows))) {
        for (ULONG i = 0; i < rows->cRows && result != 0; ++i) {
            const SPropValue* entry = RowColumn(rows->aRow[i], 1, PR_ENTRYID);
            if (entry && SameBytes(RowColumn(rows->aRow[i], 0, PR_INSTANCE_KEY), key)) {
                *id = new MEntryID(static_cast<std::int32_t>(entry->Value.bin.cb), entry->Value.bin.lpb);
                result = 0;
            }
        }
        MapiFreeRows(rows);
    }
    table->Release();
    return result;
}

// Fills the values for ConfigureMsgService and returns how many are in use. They point into
// narrowFile, display and this store's file name and own nothing, so all three must stay alive and
// unchanged until that call is done.
ULONG MPrivateMsgStoreInfo::ServiceProps(MapiText& display, bool width, bool unicode, std::string& narrowFile,
                                         SPropValue values[4]) const
{
    narrowFile = ToAnsi(GetStoreFile());
    values[0].ulPropTag = PR_PST_PATH_A;
    values[0].Value.lpszA = const_cast<char*>(narrowFile.c_str());
    values[1].ulPropTag = TagInWidth(PR_DISPLAY_NAME, width);
    values[1].Value.LPSZ = display.In(width);
    values[2].ulPropTag = kPropPstEncryption;
    values[2].Value.l = kCompressibleEncryption;
    // The wide path is added only when the profile is in Unicode and the service is the Unicode
    // PST one, which gives 4 values. In every other case the narrow path has to do and the count
    // is 3.
    if (!unicode || !IsUnicodePst())
        return 3;
    values[3].ulPropTag = PR_PST_PATH_W;
    values[3].Value.lpszW = const_cast<wchar_t*>(GetStoreFile().c_str());
    return 4;
}

// Answers 0 when the stores were gone through without an error, 1 when the MAPI profile already
// exists and nothing was done, and -1 or a store's own error otherwise.
int MPrivateProfile::OpenMapiProfile()
{
    if (m_removed)
        return -1;
    if (m_mapiProfileCreated)
        return 1;
    // The stores may hold folders and sessions from an earlier logon, and these must go before
    // ReleaseMapi logs that session off.
    for (MMsgStoreInfo* store : Stores())
        if (auto* own = dynamic_cast<MPrivateMsgStoreInfo*>(store))
            own->CloseMapi();
    ReleaseMapi();
    Mapi32Proxy* mapi = GetMapi32Proxy();
    if (!mapi->HasAllEntryPoints())
        return -1;
    const bool unicode = IsUnicode();
    if (FAILED(MapiCallInWidth(unicode, [&](bool width) {
            return mapi->MAPIAdminProfiles(WidthFlag(width), &m_profileAdmin);
        })))
        return -1;
    MapiText name(GetMapiProfileName());
    auto createProfile = [&] {
        return MapiCallInWidth(unicode, [&](bool width) {
            return m_profileAdmin->CreateProfile(name.In(width), nullptr, 0, WidthFlag(width));
        });
    };
    auto deleteProfile = [&] {
        return MapiCallInWidth(unicode, [&](bool width) {
            return m_profileAdmin->DeleteProfile(name.In(width), WidthFlag(width));
        });
    };
    // Only a leftover of the marked name is deleted and made again.
    if (FAILED(createProfile())) {
        deleteProfile();
        if (FAILED(createProfile())) {
            CloseMapiProfile();
            return -1;
        }
    }
    // From here on CloseMapiProfile has a MAPI profile to delete; before this it returns at once.
    m_mapiProfileCreated = true;
    if (FAILED(MapiCallInWidth(unicode, [&](bool width) {
            return m_profileAdmin->AdminServices(name.In(width), nullptr, 0, WidthFlag(width), &m_serviceAdmin);
        }))) {
        m_profileAdmin->Release();
        m_profileAdmin = nullptr;
        return -1;
    }

    // Pairs each configured store with the instance key of its provider, the link between the
    // services set up now and the stores the session lists after the logon. The keys are owned
    // here, so every way out below has to call forget.
    std::vector<std::pair<MEntryID*, MPrivateMsgStoreInfo*>> remembered;
    auto forget = [&] {
        for (auto& entry : remembered)
            delete entry.first;
    };
    for (MMsgStoreInfo* store : Stores()) {
        auto* own = dynamic_cast<MPrivateMsgStoreInfo*>(store);
        if (!own)
            continue;
        own->SetUnicode(unicode);
        MapiText service(own->GetServiceName());
        MapiText display(own->GetName());
        // Holds the width in which the service was created. The calls that follow for this store
        // use it too, so that strings and flags agree.
        bool width = unicode;
        if (FAILED(MapiCallInWidth(unicode, [&](bool w) {
                width = w;
                return m_serviceAdmin->CreateMsgService(service.In(w), display.In(w), 0, WidthFlag(w));
            })))
            break;
        MEntryID* uid = nullptr;
        if (FindServiceUid(m_serviceAdmin, width, own->GetServiceName(), &uid) != 0)
            continue;
        std::string narrowFile;
        SPropValue values[4]{};
        const ULONG count = own->ServiceProps(display, width, unicode, narrowFile, values);
        // The store file has to be in its plain form before the service is configured, since that
        // call hands its path to MAPI. A failure ends the whole opening, not just this store.
        if (m_storage && !m_storage->DecryptFile(own->GetStoreFile())) {
            delete uid;
            forget();
            return -1;
        }
        // The MAPI_UNICODE flag must match the width in which ServiceProps wrote the display name.
        if (SUCCEEDED(m_serviceAdmin->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(const_cast<BYTE*>(uid->GetData())),
                                                          0, width ? MAPI_UNICODE : 0, count, values))) {
            DeviceSecurity::Instance().ApplyNullDacl(own->GetStoreFile().c_str());
            MEntryID* key = nullptr;
            if (FindProviderInstanceKey(m_serviceAdmin, width, *uid, &key) == 0)
                remembered.emplace_back(key, own);
        }
        delete uid;
    }

    // The logon comes after all services are configured, because the session is to list the stores
    // found in the profile at this point.
    if (FAILED(MapiCallInWidth(unicode, [&](bool width) {
            return mapi->MAPILogonEx(0, name.In(width), nullptr, kLogonFlags | WidthFlag(width), &m_session);
        }))) {
        m_session = nullptr;
        forget();
        CloseMapiProfile();
        return -1;
    }
    // From here the MAPI profile lives only as long as the session.
    if (!remembered.empty())
        deleteProfile();
    // The flag m_mapiProfileCreated stays set although the profile may already be marked for
    // deletion, so CloseMapiProfile still logs off and cleans up later.
    int result = 0;
    for (auto& [key, store] : remembered) {
        MEntryID* id = nullptr;
        // A store that is missing from the session's table is passed over and does not change the
        // result. CreateStore therefore checks its own store as well as the answer.
        if (FindStoreEntryId(m_session, unicode, *key, &id) == 0) {
            // The store takes the identifier over and deletes its former one, so id is not freed
            // here. Open needs it, so it has to be set first.
            store->SetEntryID(id);
            result = store->Open(m_session);
            if (result != 0)
                break;
        }
    }
    forget();
    return result;
}

// Answers 0 when no MAPI profile is left and -1 when it could not be deleted. In that case
// m_mapiProfileCreated stays set, so a later call tries again.
int MPrivateProfile::CloseMapiProfile()
{
    if (!m_mapiProfileCreated)
        return 0;
    // The stores let go of their folders and session references before the logoff ends the
    // session.
    for (MMsgStoreInfo* store : Stores())
        if (auto* own = dynamic_cast<MPrivateMsgStoreInfo*>(store))
            own->CloseMapi();
    if (m_session) {
        m_session->Logoff(0, LOGOFF_ORDERLY, 0);
        m_session->Release();
        m_session = nullptr;
    }
    if (m_serviceAdmin) {
        m_serviceAdmin->Release();
        m_serviceAdmin = nullptr;
    }
    const bool unicode = IsUnicode();
    // An earlier failure may have released the profile administration, so a new one is fetched for
    // the deletion.
    if (!m_profileAdmin && FAILED(MapiCallInWidth(unicode, [&](bool width) {
            return GetMapi32Proxy()->MAPIAdminProfiles(WidthFlag(width), &m_profileAdmin);
        })))
        return -1;
    MapiText name(GetMapiProfileName());
    const HRESULT hr = MapiCallInWidth(unicode, [&](bool width) {
        return m_profileAdmin->DeleteProfile(name.In(width), WidthFlag(width));
    });
    // Not found is as good as deleted: OpenMapiProfile has normally asked for the deletion right
    // after the logon, and the profile may be gone by now.
    if (SUCCEEDED(hr) || hr == MAPI_E_NOT_FOUND)
        m_mapiProfileCreated = false;
    m_profileAdmin->Release();
    m_profileAdmin = nullptr;
    return m_mapiProfileCreated ? -1 : 0;
}

// Gives a path no file uses yet, or an empty string when the numbers run out. With the folder
// "D:\Dev\" and the number at 7 it tries "D:\Dev\ppstf_7.pst", then ppstf_8 if that is taken. A
// number is used up even when its name is refused.
std::wstring MPrivateProfile::NextStoreFile()
{
    const std::wstring base = m_deviceFolder + L"ppstf_";
    while (m_nextFileNumber < INT_MAX) {
        std::wstring candidate = base + std::to_wstring(m_nextFileNumber++) + L".pst";
        std::wstring extended = candidate;
        if (m_storage)
            m_storage->AddExtension(extended);
        // The storage may keep the file under a name with an extension added, so both forms must
        // be free. The plain one is returned.
        if (!NameTaken(candidate) && (extended == candidate || !NameTaken(extended)))
            return candidate;
    }
    // After the last number the count starts again at 0, so a later call can find names that have
    // become free since.
    m_nextFileNumber = 0;
    return {};
}

// Makes a store with a file of its own and returns it opened, or null with the store taken out of
// the list again. The list keeps the store; the caller does not own it.
IQJOlkMsgStoreInfo* MPrivateProfile::CreateStore(const wchar_t* displayName)
{
    if (m_removed)
        return nullptr;
    const std::wstring file = NextStoreFile();
    if (file.empty())
        return nullptr;
    // A MAPI profile marked for deletion takes no new logon: the profile is
    // built again with the new store among the others.
    if (CloseMapiProfile() != 0)
        return nullptr;
    auto* store = new MPrivateMsgStoreInfo(
        m_deviceFolder, this, displayName ? displayName : kDefaultStoreName, file.c_str(),
        IsUnicode() ? L"" MAPI_SERVICE_UNICODE_PST : L"" MAPI_SERVICE_ANSI_PST, false, nullptr, kOlkDeviceSide);
    // OpenMapiProfile walks the list, so the store has to be in it before the call.
    Stores().push_back(store);
    const int opened = OpenMapiProfile();
    // A result of 0 is not enough, because stores that could not be configured or found are passed
    // over. Only an identifier and a root folder show that this one was opened.
    if (opened == 0 && store->GetEntryID() && store->GetRootFolder())
        return store;
    Stores().pop_back();
    store->Release();
    DeleteFileW(file.c_str());
    return nullptr;
}

int MPrivateProfile::RemoveStore(IQJOlkMsgStoreInfo* store)
{
    if (!store)
        return -1;
    auto& stores = Stores();
    auto found = std::find_if(stores.begin(), stores.end(), [&](MMsgStoreInfo* own) {
        return own == store && CompareStringOrdinal(own->GetName(), -1, store->GetName(), -1, TRUE) == CSTR_EQUAL;
    });
    if (found == stores.end())
        return -1;
    MMsgStoreInfo* own = *found;
    // The store leaves the list before it is released, so the list never holds a destroyed object.
    // Its file name is read before the release for the same reason.
    stores.erase(found);
    DeleteFileW(own->GetStoreFile().c_str());
    own->Release();
    return 0;
}

// Deletes the files from the last store to the first. A file that is already missing counts as
// deleted. On any other error that store and those before it stay in the list, so the call can be
// repeated.
int MPrivateProfile::DeleteStoreFiles()
{
    // The session is logged off first, as MAPI may still hold the PST files open.
    ReleaseMapi();
    auto& stores = Stores();
    while (!stores.empty()) {
        MMsgStoreInfo* last = stores.back();
        if (!DeleteFileW(last->GetStoreFile().c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            return -1;
        stores.pop_back();
        last->Release();
    }
    return 0;
}

namespace {
// A store record is at least three empty strings' counts and an identifier's.
constexpr std::int64_t kMinStoreRecordBytes = 16;
} // namespace

// Reads what Write has written, in the same order: display name, file name, service name,
// identifier. Each field is read only if the one before it succeeded. Null comes back with the
// reason in *result; otherwise the caller owns the store.
MPrivateMsgStoreInfo* MPrivateMsgStoreInfo::ReadRecord(MMPrivateStream& stream, const std::wstring& deviceFolder,
                                                       IQJOlkProfile* profile, int* result)
{
    std::wstring display, fileName, service;
    auto* id = new MEntryID();
    *result = stream.ReadString(display);
    if (*result == 0)
        *result = stream.ReadString(fileName);
    if (*result == 0)
        *result = stream.ReadString(service);
    if (*result == 0)
        *result = id->Read(stream);
    // Without a device folder no path can be built, and the look at the last character below needs
    // a text that is not empty.
    if (*result == 0 && deviceFolder.empty())
        *result = -1;
    if (*result != 0) {
        delete id;
        return nullptr;
    }
    // An empty identifier becomes null, the form a store has before it was first opened.
    if (id->GetSize() <= 0) {
        delete id;
        id = nullptr;
    }
    // The record holds only a file name, which is joined to the current folder: "D:\Dev" and
    // "ppstf_3.pst" give "D:\Dev\ppstf_3.pst".
    std::wstring file = deviceFolder;
    if (file.back() != L'\\')
        file += L'\\';
    file += fileName;
    return new MPrivateMsgStoreInfo(deviceFolder, profile, display.c_str(), file.c_str(), service.c_str(), false, id,
                                    kOlkDeviceSide);
}

// Writes the file name without its folder, so "D:\Dev\ppstf_3.pst" is kept as "ppstf_3.pst" and
// the record still fits when the device folder has another path. The order of the fields must stay
// that of ReadRecord.
int MPrivateMsgStoreInfo::Write(MMPrivateStream& stream)
{
    const std::wstring& file = GetStoreFile();
    const size_t cut = file.find_last_of(L'\\');
    const std::wstring fileName = cut == std::wstring::npos ? file : file.substr(cut + 1);
    int result = stream.WriteString(GetName());
    if (result == 0)
        result = stream.WriteString(fileName);
    if (result == 0)
        result = stream.WriteString(GetServiceName());
    if (result == 0)
        result = WriteEntryID(stream, GetEntryID());
    return result;
}

// Reads the name, the number of stores, the stores and then the accounts. The first error ends it,
// and stores read before that stay in the list. None is opened; OpenMapiProfile does that.
int MPrivateProfile::Read(MMPrivateStream& stream)
{
    std::wstring name;
    int result = stream.ReadString(name);
    if (result != 0)
        return result;
    SetName(name);
    std::int32_t count = 0;
    if ((result = stream.ReadCount(&count, kMinStoreRecordBytes)) != 0)
        return result;
    for (std::int32_t i = 0; i < count; ++i) {
        MPrivateMsgStoreInfo* store = MPrivateMsgStoreInfo::ReadRecord(stream, m_deviceFolder, this, &result);
        if (!store)
            return result;
        AddStore(store);
    }
    return Accounts().Read(stream, GetOutlookVersion());
}

// The order mirrors Read. A removed profile is not written and gives -1.
int MPrivateProfile::Write(MMPrivateStream& stream)
{
    if (m_removed)
        return -1;
    int result = stream.WriteString(GetName());
    if (result == 0)
        result = stream.WriteInt32(static_cast<std::int32_t>(Stores().size()));
    for (MMsgStoreInfo* store : Stores()) {
        // Also catches a failure of the name or the count above, before the first store is
        // written.
        if (result != 0)
            return result;
        auto* own = dynamic_cast<MPrivateMsgStoreInfo*>(store);
        // Only private stores have a record format here, so any other kind in the list makes the
        // writing fail.
        result = own ? own->Write(stream) : -1;
    }
    return result == 0 ? Accounts().Write(stream) : result;
}
