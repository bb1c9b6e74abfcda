// The computer's profiles, the device profiles and this computer's
// pairings of the two, folder by folder.
#include "outlook/manager/MapiManager.h"

#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/mapi/MProfileList.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/state/StateFile.h"

#include <new>

// LoadPairings passes the state file's code on unconverted, so the two numbers must stay equal;
// changing one alone stops the build here.
static_assert(kStateFileDamaged == kOlkStateDamaged, "the pages read the damage from the manager's result");

namespace mmapi_utils {

namespace {

// An id without bytes is treated like no id, so that comparisons fall back to the paths.
bool Known(const MEntryID* id)
{
    return id && id->GetSize() > 0;
}

// Case is ignored, and an empty path matches nothing: two folders that both lack a path are not
// taken for the same one.
bool SamePath(const std::wstring& a, const wchar_t* b)
{
    return !a.empty() && b && *b && CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Null for a null folder and for one that is not an MFolder. The id stays the folder's; callers
// here only look at it.
const MEntryID* IdOf(IQJOlkFolder* folder)
{
    auto* own = dynamic_cast<MFolder*>(folder);
    return own ? own->GetEntryID() : nullptr;
}

// Both ids known: the same id; else the same path.
bool SameFolder(const std::wstring& path, const MEntryID* id, IQJOlkFolder* folder)
{
    // Two known ids settle it even when the paths agree: a folder deleted and made again under the
    // same name, with a new id, counts as another folder.
    const MEntryID* folderId = IdOf(folder);
    if (Known(id) && Known(folderId))
        return id->IsEqual(*folderId);
    return SamePath(path, folder->GetPath());
}

} // namespace

// The side alone is not enough: an MPrivateProfile is refused here even if it reports the computer
// side.
bool IsComputerProfile(IQJOlkProfile* profile)
{
    return profile && profile->GetSide() == kOlkComputerSide && dynamic_cast<MProfile*>(profile) &&
           !dynamic_cast<MPrivateProfile*>(profile);
}

// Null covers a null argument, a foreign class and the wrong side, so callers need one test to
// refuse a profile.
MPrivateProfile* AsDeviceProfile(IQJOlkProfile* profile)
{
    auto* device = dynamic_cast<MPrivateProfile*>(profile);
    return device && device->GetSide() == kOlkDeviceSide ? device : nullptr;
}

// Returns the first mapping whose computer side is the folder, and its position through index, or
// null and -1. The position holds only until a mapping is removed from the pairing.
MFolderMapping* FindFolderMapping(IQJOlkFolder* folder, MProfileFolderMapping* pairing, int* index)
{
    if (index)
        *index = -1;
    if (!folder || !pairing)
        return nullptr;
    const MEntryID* folderId = IdOf(folder);
    for (int i = 0; i < pairing->GetMappingCount(); ++i) {
        MFolderMapping* mapping = pairing->GetMapping(i);
        if (!mapping)
            continue;
        std::wstring path;
        MEntryID* id = nullptr;
        mapping->GetComputerFolder(path, &id);
        // Ids decide when both are known; if either is missing, as in a mapping stored with a path
        // alone, the paths decide.
        const bool same = Known(id) && Known(folderId) ? id->IsEqual(*folderId) : SamePath(path, folder->GetPath());
        if (same) {
            if (index)
                *index = i;
            return mapping;
        }
    }
    return nullptr;
}

// Reads the MAPI profile table into a new list. The result is -1 for a null argument or a failed
// call and -2 before initialisation; the out pointer stays null on failure once it has been
// checked.
int MapiManager::GetProfiles(IQJOlkProfileList** out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!m_initialised)
        return -2;
    Mapi32Proxy* mapi = GetMapi32Proxy();
    IProfAdmin* admin = nullptr;
    if (FAILED(MapiCallInWidth(m_unicode, [&](bool width) { return mapi->MAPIAdminProfiles(WidthFlag(width), &admin); })) ||
        !admin)
        return -1;
    IMAPITable* table = nullptr;
    bool width = m_unicode;
    HRESULT hr = MapiCallInWidth(m_unicode, [&](bool w) {
        // The width of the last attempt is noted because the name column must be asked for, and
        // later looked up, with the tag of the width the table was made in.
        width = w;
        return admin->GetProfileTable(WidthFlag(w), &table);
    });
    SRowSet* rows = nullptr;
    const ULONG nameTag = TagInWidth(PR_DISPLAY_NAME, width);
    if (SUCCEEDED(hr) && table) {
        SizedSPropTagArray(2, columns) = {2, {nameTag, PR_DEFAULT_PROFILE}};
        hr = MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows);
        table->Release();
    } else {
        // A call that succeeds without giving a table is turned into a failure, so that the single
        // check below covers both cases and rows is not used unfilled.
        hr = FAILED(hr) ? hr : MAPI_E_CALL_FAILED;
    }
    admin->Release();
    if (FAILED(hr))
        return -1;
    auto* list = new (std::nothrow) MProfileList();
    if (!list) {
        MapiFreeRows(rows);
        return -1;
    }
    for (ULONG i = 0; i < rows->cRows; ++i) {
        const SPropValue* name = RowColumn(rows->aRow[i], 0, nameTag);
        const std::wstring text = name ? MapiValueText(*name) : std::wstring();
        // Rows without a readable name are passed over, since the profile is built from its name.
        if (text.empty())
            continue;
        const SPropValue* isDefault = RowColumn(rows->aRow[i], 1, PR_DEFAULT_PROFILE);
        auto* profile = new MProfile(text.c_str(), isDefault && isDefault->Value.b, kOlkComputerSide, m_outlookVersion);
        profile->SetUnicode(m_unicode);
        profile->LoadAccounts();
        list->Add(profile);
    }
    MapiFreeRows(rows);
    *out = list;
    return 0;
}

// Loads the device profiles from their files and opens the MAPI profile of each usable one.
// Entries that are not device profiles stay in the list but are not opened.
int MapiManager::GetPrivateProfiles(IQJOlkProfileList** out)
{
    if (!out)
        return -1;
    *out = nullptr;
    // Dropped so that Explorer() has to supply a new one and the list does not come from an
    // explorer used earlier.
    delete m_explorer;
    m_explorer = nullptr;
    if (!Explorer())
        return -1;
    const int loaded = m_explorer->LoadProfiles(out);
    // Success without a list is reported as -1, so a caller that gets 0 can rely on having one.
    if (loaded != 0 || !*out)
        return loaded != 0 ? loaded : -1;
    int result = 0;
    for (int i = 0; i < (*out)->GetCount(); ++i) {
        MPrivateProfile* profile = AsDeviceProfile((*out)->GetAt(i));
        if (!profile)
            continue;
        // Width and storage are handed over before the open, which is the first call here that can
        // need them.
        profile->SetUnicode(m_unicode);
        profile->SetStorage(m_deviceStorage);
        result = profile->OpenMapiProfile();
    }
    return result;
}

// Makes the object and nothing else: no file is written and no list is changed. Null means an
// empty name or no memory. SavePrivateProfiles is the step that hands profiles to the explorer for
// saving.
IQJOlkProfile* MapiManager::CreatePrivateProfile(const wchar_t* name)
{
    if (!name || !*name)
        return nullptr;
    auto* profile = new (std::nothrow) MPrivateProfile(m_deviceFolder.c_str(), name, 0, m_outlookVersion);
    if (profile)
        profile->SetUnicode(m_unicode);
    return profile;
}

int MapiManager::SavePrivateProfiles(IQJOlkProfileList* deviceProfiles)
{
    if (!Explorer())
        return -1;
    return m_explorer->SaveProfiles(deviceProfiles);
}

// The pairings are read once and then kept in m_folderMappings until FindPairedProfile drops them.
// A missing file is no error and gives 0, so callers still test m_folderMappings after a success.
// Damage is both returned and remembered, and RunProfilePairSync reports it at the end of a good
// run.
int MapiManager::LoadPairings()
{
    if (m_folderMappings)
        return 0;
    if (!Explorer())
        return -1;
    const int result = m_explorer->LoadMappings(m_mappingFolder.c_str(), &m_folderMappings);
    if (result == kStateFileDamaged)
        m_pairingsDamaged = true;
    return result == kStateFileMissing ? 0 : result;
}

// Hands over the whole list of pairings, not just the one that changed; the sync run calls this
// after nearly every item it writes.
int MapiManager::SavePairings()
{
    if (!Explorer())
        return -1;
    return m_explorer->SaveMappings(m_mappingFolder.c_str(), m_folderMappings);
}

// Removes a device profile in a fixed order: close it, delete its store files, forget its
// pairings, mark it removed, delete its remaining files. Returns -3 when the argument is not a
// device profile.
int MapiManager::RemovePrivateProfile(IQJOlkProfile* deviceProfile)
{
    MPrivateProfile* profile = AsDeviceProfile(deviceProfile);
    if (!profile)
        return -3;
    // Closed first, so that the profile itself no longer holds the store files open when they are
    // deleted.
    profile->CloseMapiProfile();
    const int deleted = profile->DeleteStoreFiles();
    // While store files remain, the pairings and the profile are left as they were, so the removal
    // can be tried again.
    if (deleted != 0)
        return deleted;
    if (!Explorer())
        return -1;
    LoadPairings();
    int result = 0;
    if (m_folderMappings) {
        m_folderMappings->RemoveByDeviceProfile(profile->GetName());
        result = SavePairings();
    }
    // Reached even when saving the pairings failed, because the store files are already gone by
    // now; the save's result is still what the caller gets.
    profile->MarkRemoved();
    DeleteFilesByPrefix(m_deviceFolder, profile->GetName());
    return result;
}

// Forgets the folder mappings that lead into the store, then removes the store from its profile.
// Pairings with every computer profile are searched, since several may name the same device
// profile.
int MapiManager::RemovePrivateStore(IQJOlkMsgStoreInfo** store)
{
    auto* own = store ? dynamic_cast<MPrivateMsgStoreInfo*>(*store) : nullptr;
    MPrivateProfile* profile = own && own->GetSide() == kOlkDeviceSide ? AsDeviceProfile(own->GetProfile()) : nullptr;
    if (!profile)
        return -3;
    if (!Explorer())
        return -1;
    LoadPairings();
    bool removedAny = false;
    for (int p = 0; m_folderMappings && p < m_folderMappings->GetCount(); ++p) {
        MProfileFolderMapping* pairing = m_folderMappings->GetAt(p);
        if (!pairing || CompareStringOrdinal(pairing->GetDeviceProfile().c_str(), -1, profile->GetName(), -1, TRUE) !=
                            CSTR_EQUAL)
            continue;
        // Positions are collected first and removed afterwards, because removing inside the loop
        // would shift the mappings still to be visited.
        std::vector<int> collected;
        for (int i = 0; i < pairing->GetMappingCount(); ++i) {
            std::wstring path;
            MEntryID* id = nullptr;
            pairing->GetMapping(i)->GetDeviceFolder(path, &id);
            // A mapping goes only if its device folder has both a path and an id and is found in
            // this store; one recorded without a device folder stays.
            if (!path.empty() && Known(id) && own->FindFolder(path.c_str(), id))
                collected.push_back(i);
        }
        // Removal runs from the highest position down. With 1 and 3 collected, taking 3 first
        // leaves 1 where it was; taking 1 first would move the mapping at 3 to 2.
        for (auto index = collected.rbegin(); index != collected.rend(); ++index) {
            std::unique_ptr<MFolderMapping> removed;
            pairing->RemoveMapping(*index, removed);
            removedAny = true;
        }
    }
    if (removedAny)
        SavePairings();
    const int result = profile->RemoveStore(own);
    // Cleared on success, so that the caller does not keep a pointer to a removed store; on
    // failure the pointer stays as it was.
    if (result == 0)
        *store = nullptr;
    return result;
}

// Brings the stored folder mappings into line with the partners and rules set on the two profiles'
// folders, store by store. No items are copied here; that is left to SyncProfilePair.
int MapiManager::PairProfiles(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile)
{
    MPrivateProfile* device = AsDeviceProfile(deviceProfile);
    if (!IsComputerProfile(computerProfile) || !device)
        return -3;
    if (!Explorer())
        return -1;
    MProfileFolderMapping* pairing = PairingFor(computerProfile, device);
    if (!pairing)
        return -1;
    // Remembers who opened the device profile: one that was already open is left open at the end.
    bool openedHere = false;
    if (!device->IsMapiProfileCreated()) {
        device->SetStorage(m_deviceStorage);
        const int opened = device->OpenMapiProfile();
        // Both 0 and 1 let the work go on; other codes are handed to the caller.
        if (opened != 0 && opened != 1)
            return opened;
        openedHere = true;
    }
    int result = 0;
    const int stores = computerProfile->GetStoreCount();
    for (int i = 0; i < stores && result == 0; ++i) {
        IQJOlkMsgStoreInfo* store = computerProfile->GetStore(i);
        IQJOlkFolder* root = store ? store->GetRootFolder() : nullptr;
        if (!root)
            continue;
        IQJOlkMsgStoreInfo* partner = store->GetPartner();
        // Must come before the mappings are built: the computer folders made here join the tree
        // that BuildFolderMappings then walks, and so get their mappings in the same call.
        if (partner && partner->GetRootFolder())
            result = AdoptDeviceFolders(partner->GetRootFolder(), store);
        if (result == 0)
            result = BuildFolderMappings(root, pairing, partner);
    }
    // Saved even after a failure in some store, which keeps the mappings built up to then. The
    // earlier error takes precedence over the save's result.
    const int saved = SavePairings();
    if (openedHere)
        device->CloseMapiProfile();
    return result != 0 ? result : saved;
}

// Finds the pairing of two profiles by exact names, or adds an empty one. A new pairing is not
// saved here. The list owns it, and the pointer returned is good until the list is deleted, as
// FindPairedProfile does.
MProfileFolderMapping* MapiManager::PairingFor(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile)
{
    // A file that is there but cannot be read is never replaced by new
    // pairings; a damaged one has been set aside.
    if (LoadPairings() == -1)
        return nullptr;
    if (!m_folderMappings && !(m_folderMappings = new (std::nothrow) MProfileFolderMappingList()))
        return nullptr;
    for (int i = 0; i < m_folderMappings->GetCount(); ++i) {
        MProfileFolderMapping* candidate = m_folderMappings->GetAt(i);
        if (candidate && candidate->GetComputerProfile() == computerProfile->GetName() &&
            candidate->GetDeviceProfile() == deviceProfile->GetName())
            return candidate;
    }
    auto made = std::unique_ptr<MProfileFolderMapping>(
        new (std::nothrow) MProfileFolderMapping(computerProfile->GetName(), deviceProfile->GetName()));
    if (!made)
        return nullptr;
    // Taken before the move below, after which made is empty.
    MProfileFolderMapping* pairing = made.get();
    m_folderMappings->Add(std::move(made));
    return pairing;
}

// Gives each device folder that has a rule but no partner a folder in the computer store.
// Subfolders are handled before their parent, and the first failure ends the walk.
int MapiManager::AdoptDeviceFolders(IQJOlkFolder* deviceFolder, IQJOlkMsgStoreInfo* computerStore)
{
    auto* store = dynamic_cast<MMsgStoreInfo*>(computerStore);
    if (!store)
        return -1;
    const int count = deviceFolder->GetChildCount();
    for (int i = 0; i < count; ++i) {
        IQJOlkFolder* child = deviceFolder->GetChild(i);
        if (!child)
            continue;
        const int deeper = AdoptDeviceFolders(child, computerStore);
        if (deeper != 0)
            return deeper;
        int rule = 0;
        IQJOlkFolder* partner = nullptr;
        // False means the folder has no rule and is not to be synced; a partner already set means
        // there is nothing to make.
        if (!child->GetPartner(&rule, &partner) || partner)
            continue;
        MFolder* made = store->CreateFolderFor(child);
        if (!made)
            return -1;
        // The partner is set from the computer folder, which is where BuildFolderMappings and the
        // sync run read rule and partner.
        made->SetPartner(rule, child);
    }
    return 0;
}

// Compares each folder below the given one with its mapping and keeps, replaces, removes or adds
// the mapping. The given folder itself is not mapped, so a call with a store's root covers its
// subfolders only.
int MapiManager::BuildFolderMappings(IQJOlkFolder* computerFolder, MProfileFolderMapping* pairing,
                                     IQJOlkMsgStoreInfo* partnerStore)
{
    auto* partner = dynamic_cast<MMsgStoreInfo*>(partnerStore);
    // The device folder made for a computer folder with a rule but no
    // partner, which becomes its partner; null without a partner store.
    auto makePartner = [&](IQJOlkFolder* folder, int rule) -> IQJOlkFolder* {
        MFolder* made = partner ? partner->CreateFolderFor(folder) : nullptr;
        if (made)
            folder->SetPartner(rule, made);
        return made;
    };
    auto map = [&](IQJOlkFolder* folder, IQJOlkFolder* device, int rule) {
        // Without a device folder the mapping is recorded with an empty path and no id;
        // ApplyFolderMappings passes over such entries.
        MFolderMapping* mapping = pairing->FindOrAddMapping(folder->GetPath(), IdOf(folder),
                                                            device ? device->GetPath() : L"",
                                                            device ? IdOf(device) : nullptr);
        if (mapping)
            mapping->SetSyncRule(rule);
    };
    // The removed mapping ends up in a local pointer and is destroyed on return, together with the
    // item pairs it remembered.
    auto remove = [&](int index) {
        std::unique_ptr<MFolderMapping> removed;
        pairing->RemoveMapping(index, removed);
    };

    const int count = computerFolder->GetChildCount();
    for (int i = 0; i < count; ++i) {
        IQJOlkFolder* folder = computerFolder->GetChild(i);
        if (!folder)
            continue;
        // Subfolders come first, and the position is looked up only after they are done: their
        // removals could shift it.
        const int deeper = BuildFolderMappings(folder, pairing, partnerStore);
        if (deeper != 0)
            return deeper;
        int index = -1;
        MFolderMapping* mapping = FindFolderMapping(folder, pairing, &index);
        int rule = 0;
        IQJOlkFolder* device = nullptr;
        const bool hasRule = folder->GetPartner(&rule, &device);
        if (hasRule && mapping) {
            std::wstring devicePath;
            MEntryID* deviceId = nullptr;
            mapping->GetDeviceFolder(devicePath, &deviceId);
            if (device) {
                // The partner is unchanged, so only the rule is updated. Keeping the mapping keeps
                // its item pairs, without which the next run would have to match the items afresh.
                if (SameFolder(devicePath, deviceId, device)) {
                    mapping->SetSyncRule(rule);
                } else {
                    // Another partner now: the remembered item pairs belong to the old folder, so
                    // the mapping is replaced rather than edited.
                    remove(index);
                    map(folder, device, rule);
                }
            } else if (Known(deviceId)) {
                // The mapping names a real device folder but the computer folder has lost its
                // partner: a new device folder is made and mapped with no item pairs. Without a
                // partner store the new mapping has no device side.
                remove(index);
                map(folder, makePartner(folder, rule), rule);
            } else {
                // There was no device folder id before and there is no partner now, so nothing but
                // the rule can have changed.
                mapping->SetSyncRule(rule);
            }
        } else if (!hasRule && mapping) {
            // The rule was withdrawn, and the mapping goes with its item pairs.
            remove(index);
        } else if (hasRule) {
            map(folder, device ? device : makePartner(folder, rule), rule);
        }
    }
    return 0;
}

// Returns the computer profile that the stored pairings name for this device profile, after
// setting the partners on its folders, or null.
IQJOlkProfile* MapiManager::FindPairedProfile(IQJOlkProfile* deviceProfile, IQJOlkProfileList* computerProfiles)
{
    MPrivateProfile* device = AsDeviceProfile(deviceProfile);
    if (!device || !computerProfiles || !Explorer())
        return nullptr;
    // The pairings are read from the file again, so changes held only in memory are dropped.
    // Pairing pointers obtained earlier are invalid from here on.
    delete m_folderMappings;
    m_folderMappings = nullptr;
    LoadPairings();
    for (int i = 0; m_folderMappings && i < m_folderMappings->GetCount(); ++i) {
        MProfileFolderMapping* pairing = m_folderMappings->GetAt(i);
        if (!pairing || pairing->GetDeviceProfile() != device->GetName())
            continue;
        IQJOlkProfile* computer = computerProfiles->FindByName(pairing->GetComputerProfile().c_str());
        // A pairing whose computer profile is not in the list is passed over and the search goes
        // on, so the first one still present wins.
        if (IsComputerProfile(computer))
            return ApplyFolderMappings(pairing, computer, device);
    }
    return nullptr;
}

// Carries stored mappings back to the folder objects, the reverse of BuildFolderMappings. The
// computer profile is returned even when no mapping could be applied.
IQJOlkProfile* MapiManager::ApplyFolderMappings(MProfileFolderMapping* pairing, IQJOlkProfile* computerProfile,
                                                IQJOlkProfile* deviceProfile)
{
    auto* computer = dynamic_cast<MProfile*>(computerProfile);
    auto* device = dynamic_cast<MProfile*>(deviceProfile);
    for (int i = 0; computer && device && i < pairing->GetMappingCount(); ++i) {
        MFolderMapping* mapping = pairing->GetMapping(i);
        std::wstring computerPath, devicePath;
        MEntryID* computerId = nullptr;
        MEntryID* deviceId = nullptr;
        mapping->GetComputerFolder(computerPath, &computerId);
        mapping->GetDeviceFolder(devicePath, &deviceId);
        // Each side needs a path or an id to be searched for; a mapping made without a device
        // folder stops here.
        if ((computerPath.empty() && !Known(computerId)) || (devicePath.empty() && !Known(deviceId)))
            continue;
        MFolder* computerFolder = computer->FindFolder(computerPath.c_str(), computerId);
        MFolder* deviceFolder = device->FindFolder(devicePath.c_str(), deviceId);
        // A folder that no longer exists on either side is left without a partner; its mapping
        // stays in the pairing.
        if (!computerFolder || !deviceFolder)
            continue;
        // The stores become partners through their folders. The sync run starts from a store's
        // partner, so without this it would pass over the whole store.
        computerFolder->GetStore()->SetPartner(deviceFolder->GetStore());
        computerFolder->SetPartner(mapping->GetSyncRule(), deviceFolder);
    }
    return computerProfile;
}

} // namespace mmapi_utils
