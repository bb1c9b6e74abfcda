/*
 * Keeps each message service as two profile sections, one for the service and one for its
 * provider, and builds the service, provider and store tables from them. The two sections are tied
 * by PR_SERVICE_UID and share one PR_ROWID, which gives the tables their order. CreateService
 * writes the pair; a personal folders service must then go through ConfigureService, which opens
 * the file and gives the provider the entry identifier that StoreRows and SetDefaultStore look
 * for. No state is held here between calls: the sections are read again on every call, so a change
 * shows in the next table built.
 */
#include "hostsim/mapi/Services.h"

#include "hostsim/mapi/PstFile.h"

#include <algorithm>

namespace hostsim::mapi {

namespace {

using store::Section;

// A row must have at least one of the two display names: CreateService falls back on
// defaultDisplay when there is no fixed name and the caller gave none, and a null there cannot
// become a string.
struct ServiceDef {
    const wchar_t* name;
    const wchar_t* fixedDisplay;  // the display name the service always takes, or null
    const wchar_t* defaultDisplay;
    // Copied to the provider's PR_RESOURCE_TYPE; only MAPI_STORE_PROVIDER lets IsStore accept it.
    ULONG resourceType;
    const char* entryName;  // PR_SERVICE_ENTRY_NAME, or null
    // Makes ConfigureService demand a file path and gives the provider PR_MDB_PROVIDER.
    bool personalFolders;
    bool unicodeFile;
};

// The empty wide literal before each macro joins with the macro's text, so that the name becomes a
// wide string.
const ServiceDef kServices[] = {
    {L"" MAPI_SERVICE_UNICODE_PST, nullptr, L"Personal Folders", MAPI_STORE_PROVIDER, nullptr, true, true},
    {L"" MAPI_SERVICE_ANSI_PST, nullptr, L"Personal Folders", MAPI_STORE_PROVIDER, nullptr, true, false},
    {L"" MAPI_SERVICE_CONTACTS, L"Outlook Address Book", nullptr, MAPI_AB_PROVIDER, nullptr, false, false},
    {L"" MAPI_SERVICE_INTERNET_MAIL, L"Internet E-mail", nullptr, MAPI_TRANSPORT_PROVIDER, "MailServiceEntry", false,
     false},
};

// Used twice: as PR_MDB_PROVIDER, and as bytes 4 to 19 of a store's entry identifier.
const BYTE kPersonalFoldersProvider[16] = MSPST_UID_PROVIDER;

// Case is ignored, and CreateService stores the table's spelling instead of the caller's, so later
// code may compare the stored name exactly. The pointer leads into the static table and needs no
// release.
const ServiceDef* FindDef(const std::wstring& name)
{
    for (const ServiceDef& def : kServices)
        if (_wcsicmp(def.name, name.c_str()) == 0)
            return &def;
    return nullptr;
}

// PR_PROVIDER_UID is what tells the two halves apart: CreateService sets it on the provider's
// section alone.
bool IsProvider(const Section& section)
{
    return FindProp(section.props, PR_PROVIDER_UID) != nullptr;
}

// The name is not enough, since the provider's section carries PR_SERVICE_NAME_W as well.
bool IsService(const Section& section)
{
    return !IsProvider(section) && FindProp(section.props, PR_SERVICE_NAME_W) != nullptr;
}

// Also true for the service's own section, which holds its uid under the same tag, so callers
// after providers test IsProvider too. The size is checked first because memcmp reads 16 bytes.
bool BelongsTo(const Section& section, const MAPIUID& service)
{
    const Prop* uid = FindProp(section.props, PR_SERVICE_UID);
    return uid && uid->bytes.size() == sizeof(MAPIUID) && memcmp(uid->bytes.data(), service.ab, 16) == 0;
}

// A configured store provider: one with its store's entry identifier.
bool IsStore(const Section& section)
{
    const Prop* type = FindProp(section.props, PR_RESOURCE_TYPE);
    // PR_ENTRYID arrives with ConfigureService, so a personal folders service that was only
    // created is not listed as a store.
    return IsProvider(section) && type && type->number == MAPI_STORE_PROVIDER && FindProp(section.props, PR_ENTRYID);
}

// A new provider has no PR_RESOURCE_FLAGS until SetDefaultStore writes it; that reads as no flags
// set.
ULONG ResourceFlags(const Section& section)
{
    const Prop* flags = FindProp(section.props, PR_RESOURCE_FLAGS);
    return flags ? flags->number : 0;
}

// A section without a number sorts as 0, before those of CreateService, which start at 1.
ULONG Order(const Section& section)
{
    const Prop* order = FindProp(section.props, PR_ROWID);
    return order ? order->number : 0;
}

std::vector<Section> SortedSections(const std::wstring& profile)
{
    std::vector<Section> sections = store::ReadSections(profile);
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return Order(a) < Order(b); });
    return sections;
}

// Missing and empty look the same to the caller; ConfigureService treats both as no path.
std::wstring Text(const Row& row, ULONG tag)
{
    const Prop* prop = FindProp(row, tag);
    return prop ? prop->text : std::wstring();
}

// A row of a table: the section's properties with its UID as instance key.
Row TableRow(const Section& section)
{
    Row row = section.props;
    // Set on a copy of the properties, so the instance key stays out of the stored section.
    SetProp(row, BinaryProp(PR_INSTANCE_KEY, section.uid.ab, 16));
    return row;
}

// A personal folders file: created with its folders when missing or empty,
// refused when it holds something else.
HRESULT OpenPersonalFolders(const std::wstring& path)
{
    // The connection lives only as long as this function: the file is closed again when it
    // returns.
    pst::File file;
    return file.Open(path, true);
}

}  // namespace

// Adds a new pair on every call, even when the profile already has a service of that name; the uid
// tells them apart. uid may be null and is filled only on success.
HRESULT CreateService(const std::wstring& profile, const std::wstring& service, const std::wstring& display,
                      MAPIUID* uid)
{
    const ServiceDef* def = FindDef(service);
    if (!def)
        return MAPI_E_NOT_FOUND;
    std::vector<Section> sections = store::ReadSections(profile);
    // One more than the highest number in use, not the count of services: with 1 and 3 left after
    // a deletion the new one gets 4 and is still listed last. An empty profile starts at 1.
    ULONG next = 1;
    for (const Section& section : sections)
        next = std::max(next, Order(section) + 1);
    // A fixed name beats the caller's: for "Work", personal folders are shown as "Work" but the
    // mail service stays "Internet E-mail".
    std::wstring name = def->fixedDisplay ? def->fixedDisplay : !display.empty() ? display : def->defaultDisplay;

    Section serviceSection;
    serviceSection.uid = store::NewUid();
    serviceSection.key = store::UidHex(serviceSection.uid);
    Row& props = serviceSection.props;
    SetProp(props, TextProp(PR_SERVICE_NAME_W, def->name));
    SetProp(props, TextProp(PR_DISPLAY_NAME_W, name));
    SetProp(props, BinaryProp(PR_SERVICE_UID, serviceSection.uid.ab, 16));
    SetProp(props, LongProp(PR_RESOURCE_FLAGS, 0));
    SetProp(props, LongProp(PR_ROWID, next));
    if (def->entryName)
        SetProp(props, TextProp(PR_SERVICE_ENTRY_NAME, Widen(def->entryName)));

    Section provider;
    provider.uid = store::NewUid();
    provider.key = store::UidHex(provider.uid);
    SetProp(provider.props, BinaryProp(PR_PROVIDER_UID, provider.uid.ab, 16));
    SetProp(provider.props, BinaryProp(PR_SERVICE_UID, serviceSection.uid.ab, 16));
    SetProp(provider.props, TextProp(PR_SERVICE_NAME_W, def->name));
    SetProp(provider.props, TextProp(PR_DISPLAY_NAME_W, name));
    SetProp(provider.props, TextProp(PR_PROVIDER_DISPLAY_W, name));
    SetProp(provider.props, LongProp(PR_RESOURCE_TYPE, def->resourceType));
    SetProp(provider.props, LongProp(PR_ROWID, next));
    if (def->personalFolders)
        SetProp(provider.props, BinaryProp(PR_MDB_PROVIDER, kPersonalFoldersProvider, 16));

    // Both sections or neither: a half written pair would be a service without provider, or a
    // provider no service owns.
    if (!store::WriteSection(profile, serviceSection) || !store::WriteSection(profile, provider)) {
        store::DeleteSection(profile, serviceSection.key);
        store::DeleteSection(profile, provider.key);
        return MAPI_E_NO_ACCESS;
    }
    if (uid)
        *uid = serviceSection.uid;
    return S_OK;
}

bool ServiceExists(const std::wstring& profile, const MAPIUID& uid)
{
    for (const Section& section : store::ReadSections(profile))
        if (IsService(section) && memcmp(section.uid.ab, uid.ab, 16) == 0)
            return true;
    return false;
}

// The file is opened before any section is written, so a path that is missing or refused leaves
// the profile as it was.
HRESULT ConfigureService(const std::wstring& profile, const MAPIUID& uid, const Row& props)
{
    std::vector<Section> sections = store::ReadSections(profile);
    auto service = std::find_if(sections.begin(), sections.end(), [&](const Section& section) {
        return IsService(section) && memcmp(section.uid.ab, uid.ab, 16) == 0;
    });
    if (service == sections.end())
        return MAPI_E_NOT_FOUND;
    const ServiceDef* def = FindDef(Text(service->props, PR_SERVICE_NAME_W));
    // The path is held back in both its string forms, as PROP_ID ignores the type. It is stored
    // below in the wide form only, once the file has opened.
    Row merged = service->props;
    for (const Prop& prop : props)
        if (PROP_ID(prop.tag) != PROP_ID(PR_PST_PATH))
            SetProp(merged, prop);

    std::wstring path;
    if (def && def->personalFolders) {
        const Prop* wide = nullptr;
        const Prop* narrow = nullptr;
        for (const Prop& prop : props) {
            if (prop.tag == PR_PST_PATH_W)
                wide = &prop;
            else if (prop.tag == PR_PST_PATH_A)
                narrow = &prop;
        }
        // The wide path wins wherever it stands in the list. With neither form given the stored
        // path is used again, so a change of display name alone needs no path; a first
        // configuration without one ends in MAPI_E_UNCONFIGURED.
        path = wide ? wide->text : narrow ? narrow->text : Text(service->props, PR_PST_PATH_W);
        if (path.empty())
            return MAPI_E_UNCONFIGURED;
        HRESULT opened = OpenPersonalFolders(path);
        if (opened != S_OK)
            return opened;
        SetProp(merged, TextProp(PR_PST_PATH_W, path));
    }
    service->props = merged;
    if (!store::WriteSection(profile, *service))
        return MAPI_E_NO_ACCESS;

    for (Section& provider : sections) {
        if (!IsProvider(provider) || !BelongsTo(provider, uid))
            continue;
        // Looks at the caller's properties, not the merged ones: without a new name the provider
        // keeps its own.
        if (const Prop* display = FindProp(props, PR_DISPLAY_NAME_W)) {
            SetProp(provider.props, TextProp(PR_DISPLAY_NAME_W, display->text));
            SetProp(provider.props, TextProp(PR_PROVIDER_DISPLAY_W, display->text));
        }
        if (!path.empty()) {
            SetProp(provider.props, TextProp(PR_PST_PATH_W, path));
            // The store's entry identifier: flags, the personal folders
            // provider, this provider's UID and the file's path.
            std::vector<BYTE> id(4, 0);
            id.insert(id.end(), kPersonalFoldersProvider, kPersonalFoldersProvider + 16);
            id.insert(id.end(), provider.uid.ab, provider.uid.ab + 16);
            const BYTE* text = reinterpret_cast<const BYTE*>(path.c_str());
            // The closing null is part of the identifier. With two-byte characters, C:\mail.pst
            // gives 4 + 16 + 16 + (11 + 1) * 2 = 60 bytes. A new path therefore means a new
            // identifier, and one kept from before no longer matches.
            id.insert(id.end(), text, text + (path.size() + 1) * sizeof(wchar_t));
            SetProp(provider.props, BinaryProp(PR_ENTRYID, id.data(), id.size()));
        }
        if (!store::WriteSection(profile, provider))
            return MAPI_E_NO_ACCESS;
    }
    return S_OK;
}

HRESULT DeleteService(const std::wstring& profile, const MAPIUID& uid)
{
    // Needed because the loop below would also match a provider's own uid and then delete that
    // half alone.
    if (!ServiceExists(profile, uid))
        return MAPI_E_NOT_FOUND;
    for (const Section& section : store::ReadSections(profile))
        if (memcmp(section.uid.ab, uid.ab, 16) == 0 || (IsProvider(section) && BelongsTo(section, uid)))
            store::DeleteSection(profile, section.key);
    return S_OK;
}

std::vector<Row> ProfileRows()
{
    std::vector<Row> rows;
    std::wstring defaultName = store::DefaultProfile();
    for (const std::wstring& name : store::VisibleProfiles()) {
        Row row;
        SetProp(row, TextProp(PR_DISPLAY_NAME_W, name));
        // The comparison gives 1 or 0, without regard to case.
        SetProp(row, LongProp(PR_DEFAULT_PROFILE, _wcsicmp(name.c_str(), defaultName.c_str()) == 0));
        std::wstring key = L"profile:" + name;
        SetProp(row, BinaryProp(PR_INSTANCE_KEY, key.c_str(), key.size() * sizeof(wchar_t)));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> ServiceRows(const std::wstring& profile)
{
    std::vector<Row> rows;
    for (const Section& section : SortedSections(profile))
        if (IsService(section))
            rows.push_back(TableRow(section));
    return rows;
}

std::vector<Row> ProviderRows(const std::wstring& profile, const MAPIUID* service)
{
    std::vector<Row> rows;
    for (const Section& section : SortedSections(profile))
        if (IsProvider(section) && (!service || BelongsTo(section, *service)))
            rows.push_back(TableRow(section));
    return rows;
}

std::vector<Row> StoreRows(const std::wstring& profile)
{
    std::vector<Row> rows;
    // Whether any stored section carries the default flag.
    bool chosen = false;
    for (const Section& section : SortedSections(profile)) {
        if (!IsStore(section))
            continue;
        Row row = TableRow(section);
        SetProp(row, BinaryProp(PR_RECORD_KEY, section.uid.ab, 16));
        SetProp(row, LongProp(PR_OBJECT_TYPE, MAPI_STORE));
        const bool isDefault = (ResourceFlags(section) & STATUS_DEFAULT_STORE) != 0;
        chosen = chosen || isDefault;
        // The row shows the default flag and no other resource flag.
        SetProp(row, LongProp(PR_RESOURCE_FLAGS, isDefault ? STATUS_DEFAULT_STORE : 0));
        rows.push_back(std::move(row));
    }
    // Set in the returned rows only, not in the profile. The oldest store thus stands in until one
    // is chosen, and again after the chosen one was deleted.
    if (!chosen && !rows.empty())
        SetProp(rows.front(), LongProp(PR_RESOURCE_FLAGS, STATUS_DEFAULT_STORE));
    return rows;
}

HRESULT SetDefaultStore(const std::wstring& profile, const void* entry, ULONG size)
{
    std::vector<Section> sections = SortedSections(profile);
    auto wanted = std::find_if(sections.begin(), sections.end(), [&](const Section& section) {
        const Prop* id = FindProp(section.props, PR_ENTRYID);
        return IsStore(section) && id && entry && id->bytes.size() == size && memcmp(id->bytes.data(), entry, size) == 0;
    });
    if (wanted == sections.end())
        return MAPI_E_NOT_FOUND;
    // Visits all stores, not just the wanted one, so that the flag is cleared from the previous
    // default.
    for (Section& section : sections) {
        if (!IsStore(section))
            continue;
        const ULONG flags = ResourceFlags(section);
        // Comparing addresses works because wanted points into the vector being walked.
        const ULONG changed = &section == &*wanted ? (flags | STATUS_DEFAULT_STORE) : (flags & ~STATUS_DEFAULT_STORE);
        // Unchanged sections are not written again, but one that has no flags property yet gets
        // it, even with the value 0.
        if (changed == flags && FindProp(section.props, PR_RESOURCE_FLAGS))
            continue;
        SetProp(section.props, LongProp(PR_RESOURCE_FLAGS, changed));
        if (!store::WriteSection(profile, section))
            return MAPI_E_NO_ACCESS;
    }
    return S_OK;
}

}  // namespace hostsim::mapi
