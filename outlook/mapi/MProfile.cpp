/*
 * Lists the message stores of a mail profile through a MAPI logon, and its POP3 accounts straight
 * from the registry. Stores are loaded on first need: GetStore and FindFolder go through
 * GetStoreCount, which calls LoadStores once, and ReleaseStores empties the list and permits the
 * next load. LoadStores reads the session's store table, looks up service names with
 * FindStoreService and opens the stores before it releases the session. LoadAccounts needs no
 * logon; it walks registry keys, by a separate route for Outlook 2000, and both routes end in
 * AddAccountFrom.
 */
#include "outlook/mapi/MProfile.h"

#include "outlook/mapi/MapiLoader.h"
#include "outlook/state/MAccountPOP3.h"

#include <cstring>

using namespace mmapi_utils;

namespace {

// Holds no character width: LoadStores adds the width flag anew for each logon attempt.
constexpr ULONG kLogonFlags = 0x28032;
// Declared in its 8-bit form; TagInWidth adapts it before it is used as a column.
constexpr ULONG kPropProviderDisplay = PROP_TAG(PT_STRING8, 0x3006);

// A store provider that LoadStores accepts, matched on all 16 bytes of PR_MDB_PROVIDER.
// longTermIds is handed to the stores of that provider through SetLongTermIds.
struct KnownProvider {
    BYTE id[16];
    bool longTermIds;
};
const KnownProvider kProviders[] = {
    {{0x78, 0xB2, 0xFA, 0x70, 0xAF, 0xF7, 0x11, 0xCD, 0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}, true},
    {{0x4E, 0x49, 0x54, 0x41, 0xF9, 0xBF, 0xB8, 0x01, 0x00, 0xAA, 0x00, 0x37, 0xD9, 0x6E, 0x00, 0x00}, false},
    {{0x54, 0x94, 0xA1, 0xC0, 0x29, 0x7F, 0x10, 0x1B, 0xA5, 0x87, 0x08, 0x00, 0x2B, 0x2A, 0x25, 0x17}, true},
    {{0xA9, 0x06, 0x40, 0xE0, 0xD6, 0x93, 0x11, 0xCD, 0xAF, 0x95, 0x00, 0xAA, 0x00, 0x4A, 0x35, 0xC3}, true},
    {{0x9E, 0xB4, 0x77, 0x00, 0x74, 0xE4, 0x11, 0xCE, 0x8C, 0x5E, 0x00, 0xAA, 0x00, 0x42, 0x54, 0xE2}, true},
};

const char kProfilesKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\";
const char kAccountsSection[] = "9375CFF0413111d3B88A00104B2A6676";
const char kPop3Clsid[] = "{ED475411-B0D6-11D2-8C3B-00104B2A6676}";

// A text value of a key (string or binary) without its terminators.
std::string ReadRegText(HKEY key, const char* name)
{
    char buffer[261] = {};
    // One byte less than the zeroed buffer, so the text stays terminated even when the registry
    // value is not. A value over 260 bytes fails the query and reads as empty, just like a missing
    // one.
    DWORD size = sizeof(buffer) - 1;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return {};
    return std::string(buffer, strnlen(buffer, size));
}

// Calls each with every direct subkey that opens; one that does not is skipped. The handle permits
// reading values only and is closed right after the call, so the callback must not keep it.
template <class Each>
void ForEachSubkey(HKEY parent, Each&& each)
{
    for (DWORD index = 0;; ++index) {
        char name[261] = {};
        DWORD length = 260;
        if (RegEnumKeyExA(parent, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(parent, name, 0, KEY_QUERY_VALUE, &sub) != ERROR_SUCCESS)
            continue;
        each(sub);
        RegCloseKey(sub);
    }
}

} // namespace

// Finds the service behind a store: the provider table is narrowed to rows with the given display
// name, then the instance key picks the row. Returns 0 for the first match that has both a name
// and a UID, else -1 with the outputs untouched. Either output may be null; a UID handed out is a
// new object that the caller owns.
int FindStoreService(IMsgServiceAdmin* admin, bool unicode, const std::wstring& providerDisplay,
                     const SBinary& instanceKey, std::wstring* serviceName, MEntryID** serviceUid)
{
    if (!admin)
        return -1;
    IMAPITable* table = nullptr;
    bool tableUnicode = unicode;
    if (FAILED(MapiCallInWidth(unicode, [&](bool width) {
            // Remembers the width of the last attempt, the one that produced the table. The
            // restriction text and the column tags below must be in that same width, or they would
            // not fit the table's columns.
            tableUnicode = width;
            return admin->GetProviderTable(WidthFlag(width), &table);
        })))
        return -1;
    MapiText display(providerDisplay);
    SPropValue wanted{};
    wanted.ulPropTag = TagInWidth(PR_DISPLAY_NAME, tableUnicode);
    wanted.Value.LPSZ = display.In(tableUnicode);
    SRestriction restriction{};
    restriction.rt = RES_CONTENT;
    restriction.res.resContent.ulFuzzyLevel = FL_FULLSTRING;
    restriction.res.resContent.ulPropTag = wanted.ulPropTag;
    restriction.res.resContent.lpProp = &wanted;
    const ULONG nameTag = TagInWidth(PR_SERVICE_NAME, tableUnicode);
    SizedSPropTagArray(3, columns) = {3, {PR_INSTANCE_KEY, nameTag, PR_SERVICE_UID}};
    SRowSet* rows = nullptr;
    int result = -1;
    if (SUCCEEDED(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), &restriction, nullptr, 0,
                                   &rows))) {
        for (ULONG i = 0; i < rows->cRows && result != 0; ++i) {
            const SRow& row = rows->aRow[i];
            const SPropValue* key = RowColumn(row, 0, PR_INSTANCE_KEY);
            // Display names can repeat, so the key decides. The row's key must be exactly 16
            // bytes, while the caller's may be longer and counts by its first 16; the length
            // checks come first so that memcmp never reads past either.
            if (!key || key->Value.bin.cb != 16 || instanceKey.cb < 16 ||
                memcmp(key->Value.bin.lpb, instanceKey.lpb, 16) != 0)
                continue;
            const SPropValue* name = RowColumn(row, 1, nameTag);
            const SPropValue* uid = RowColumn(row, 2, PR_SERVICE_UID);
            if (name && uid) {
                if (serviceName)
                    *serviceName = MapiValueText(*name);
                if (serviceUid)
                    *serviceUid = new MEntryID(static_cast<std::int32_t>(uid->Value.bin.cb), uid->Value.bin.lpb);
                result = 0;
            }
        }
        MapiFreeRows(rows);
    }
    table->Release();
    return result;
}

MProfile::MProfile(const wchar_t* name, bool isDefault, int side, int outlookVersion)
    : m_name(name ? name : L""), m_isDefault(isDefault), m_side(side), m_outlookVersion(outlookVersion)
{
}

MProfile::~MProfile()
{
    ReleaseStores();
}

void MProfile::Release()
{
    // There is no reference count: one call ends the object, its stores included.
    delete this;
}

void MProfile::ReleaseStores()
{
    while (!m_stores.empty()) {
        m_stores.back()->Release();
        m_stores.pop_back();
    }
    // Lets the next GetStoreCount load the stores again.
    m_storesLoaded = false;
}

int MProfile::GetStoreCount()
{
    if (!m_storesLoaded)
        LoadStores();
    return static_cast<int>(m_stores.size());
}

IQJOlkMsgStoreInfo* MProfile::GetStore(int index)
{
    // The bounds test is also what loads the list, so it has to come before m_stores is indexed. A
    // negative index gives null without a logon.
    return index >= 0 && index < GetStoreCount() ? m_stores[index] : nullptr;
}

// Fills m_stores from the MAPI profile named logonName, or from the one bearing this profile's own
// name when it is null. Failures are not reported; they leave the list as it was.
void MProfile::LoadStores(const wchar_t* logonName)
{
    // Set before anything can fail, so a failed logon is not repeated at every GetStoreCount, only
    // after ReleaseStores.
    m_storesLoaded = true;
    Mapi32Proxy* mapi = GetMapi32Proxy();
    if (!mapi->HasAllEntryPoints())
        return;
    MapiText name(logonName ? logonName : m_name.c_str());
    IMAPISession* session = nullptr;
    if (FAILED(MapiCallInWidth(m_unicode, [&](bool unicode) {
            return mapi->MAPILogonEx(0, name.In(unicode), nullptr, kLogonFlags | WidthFlag(unicode), &session);
        })) ||
        !session)
        return;
    IMAPITable* table = nullptr;
    HRESULT hr = session->GetMsgStoresTable(WidthFlag(m_unicode), &table);
    if (hr == MAPI_E_BAD_CHARWIDTH)
        hr = session->GetMsgStoresTable(WidthFlag(!m_unicode), &table);
    if (FAILED(hr) || !table) {
        session->Release();
        return;
    }
    const ULONG nameTag = TagInWidth(PR_DISPLAY_NAME, m_unicode);
    const ULONG providerTag = TagInWidth(kPropProviderDisplay, m_unicode);
    SizedSPropTagArray(6, columns) = {
        6, {PR_RESOURCE_FLAGS, nameTag, providerTag, PR_INSTANCE_KEY, PR_ENTRYID, PR_MDB_PROVIDER}};
    SRowSet* rows = nullptr;
    hr = MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows);
    table->Release();
    if (FAILED(hr)) {
        session->Release();
        return;
    }

    IProfAdmin* admin = nullptr;
    hr = mapi->MAPIAdminProfiles(WidthFlag(m_unicode), &admin);
    if (hr == MAPI_E_BAD_CHARWIDTH)
        hr = mapi->MAPIAdminProfiles(WidthFlag(!m_unicode), &admin);
    // Needed for the service names alone. If the administration interfaces cannot be had, services
    // stays null and the stores are still listed, with empty service names.
    IMsgServiceAdmin* services = nullptr;
    if (SUCCEEDED(hr) && admin)
        MapiCallInWidth(m_unicode, [&](bool unicode) {
            return admin->AdminServices(name.In(unicode), nullptr, 0, WidthFlag(unicode), &services);
        });

    for (ULONG i = 0; i < rows->cRows; ++i) {
        const SRow& row = rows->aRow[i];
        bool longTerm = false;
        if (const SPropValue* provider = RowColumn(row, 5, PR_MDB_PROVIDER)) {
            const KnownProvider* known = nullptr;
            for (const KnownProvider& candidate : kProviders)
                if (provider->Value.bin.cb == 16 && memcmp(provider->Value.bin.lpb, candidate.id, 16) == 0)
                    known = &candidate;
            // A store of a provider outside the table is left out. A row that gives no provider at
            // all is kept, with longTerm false.
            if (!known)
                continue;
            longTerm = known->longTermIds;
        }
        const SPropValue* flags = RowColumn(row, 0, PR_RESOURCE_FLAGS);
        const bool isDefault = flags && (flags->Value.l & STATUS_DEFAULT_STORE);
        const SPropValue* display = RowColumn(row, 1, nameTag);
        const std::wstring displayName = display ? MapiValueText(*display) : std::wstring();
        std::wstring serviceName;
        const SPropValue* providerDisplay = RowColumn(row, 2, providerTag);
        const SPropValue* instanceKey = RowColumn(row, 3, PR_INSTANCE_KEY);
        if (providerDisplay && instanceKey && services)
            FindStoreService(services, m_unicode, MapiValueText(*providerDisplay), instanceKey->Value.bin,
                             &serviceName, nullptr);
        const SPropValue* entry = RowColumn(row, 4, PR_ENTRYID);
        // Tested before the entry identifier is allocated, so that skipping the row leaves nothing
        // to free.
        if (displayName.empty())
            continue;
        MEntryID* id =
            entry ? new MEntryID(static_cast<std::int32_t>(entry->Value.bin.cb), entry->Value.bin.lpb) : nullptr;
        MMsgStoreInfo* store =
            new MMsgStoreInfo(this, displayName.c_str(), nullptr, serviceName.c_str(), isDefault, id, m_side);
        store->SetUnicode(m_unicode);
        store->SetLongTermIds(longTerm);
        // Has to happen here, while the session is still held; it is released once the loop is
        // done.
        store->Open(session);
        m_stores.push_back(store);
    }
    if (services)
        services->Release();
    if (admin)
        admin->Release();
    MapiFreeRows(rows);
    session->Release();
}

MFolder* MProfile::FindFolder(const wchar_t* path, const MEntryID* id)
{
    const std::wstring text = path ? path : L"";
    // The part before the first backslash: "Personal\Inbox" gives "Personal". Without a backslash,
    // find returns npos and the whole text is the store name.
    const std::wstring storeName = text.substr(0, text.find(L'\\'));
    MFolder* found = nullptr;
    bool matched = false;
    const int count = GetStoreCount();
    for (int i = 0; i < count && !found; ++i)
        if (CompareStringOrdinal(m_stores[i]->GetName(), -1, storeName.c_str(), -1, TRUE) == CSTR_EQUAL) {
            matched = true;
            found = m_stores[i]->FindFolder(path, id);
        }
    // A store of that name settles the search even if it lacks the folder, so a like folder of
    // another store is not returned. Stores sharing the name have all been tried by then.
    if (found || matched)
        return found;
    // No store bears the name, for instance after a renaming or with a null path, so every store
    // is asked in order and the first hit wins.
    for (int i = 0; i < count && !found; ++i)
        found = m_stores[i]->FindFolder(path, id);
    return found;
}

void MProfile::AddAccountFrom(HKEY key)
{
    MAccountPOP3* account = new MAccountPOP3(nullptr, m_outlookVersion);
    if (account->ReadFromRegistry(key) != 0)
        account->Release();
    else
        m_accounts.Add(account);
}

int MProfile::LoadAccounts()
{
    // Cleared first, so that a repeated call does not list accounts twice. A missing profile key
    // leaves the list empty and still returns 0.
    m_accounts.Clear();
    HKEY profileKey = nullptr;
    const std::string path = kProfilesKey + ToAnsi(m_name);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &profileKey) !=
        ERROR_SUCCESS)
        return 0;
    if (m_outlookVersion == MAccountPOP3::kOutlook2000) {
        LoadOutlook2000Accounts(profileKey);
    } else {
        HKEY section = nullptr;
        if (RegOpenKeyExA(profileKey, kAccountsSection, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &section) ==
            ERROR_SUCCESS) {
            ForEachSubkey(section, [&](HKEY sub) {
                if (_stricmp(ReadRegText(sub, "clsid").c_str(), kPop3Clsid) == 0)
                    AddAccountFrom(sub);
            });
            RegCloseKey(section);
        }
    }
    RegCloseKey(profileKey);
    return 0;
}

void MProfile::LoadOutlook2000Accounts(HKEY profileKey)
{
    // Two steps: the profile's subkeys give only account names, and the settings are then looked
    // up by name in the account manager's key, which lies outside the profile.
    std::vector<std::string> names;
    ForEachSubkey(profileKey, [&](HKEY sub) {
        if (_stricmp(ReadRegText(sub, "001e3d0b").c_str(), "MailServiceEntry") == 0)
            names.push_back(ReadRegText(sub, "001e661f"));
    });
    if (names.empty())
        return;
    HKEY accounts = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts", 0,
                      KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &accounts) != ERROR_SUCCESS)
        return;
    for (const std::string& name : names) {
        // An account key without an "Account Name" also reads as empty, so an empty name would
        // match it.
        if (name.empty())
            continue;
        ForEachSubkey(accounts, [&](HKEY sub) {
            if (_stricmp(ReadRegText(sub, "Account Name").c_str(), name.c_str()) == 0)
                AddAccountFrom(sub);
        });
    }
    RegCloseKey(accounts);
}
