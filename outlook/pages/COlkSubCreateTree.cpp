// The create-and-sync page's tree: rows built from a profile pair, and the
// rows' checks and rules written back as the folders' sync mappings.
#include "outlook/pages/COlkSubCreateDlg.h"

#include "outlook/pages/COlkSyncSession.h"
#include "outlook/pages/COlkMainDlg.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace {

// Tree picture indexes. Pictures 0 to 10 belong to kSpecialFolders, whose position in that array
// is the picture index, so a twelfth name there would run into picture 11 below.
constexpr int kPairPicture = 14;
constexpr int kStorePicture = 16;
constexpr int kBothSidesPicture = 11;
constexpr int kComputerOnlyPicture = 12;
constexpr int kDeviceOnlyPicture = 13;
// Row tints for a store or folder that exists on one side alone; rows with both sides keep the
// default colour.
constexpr COLORREF kComputerColour = RGB(167, 200, 219);
constexpr COLORREF kDeviceColour = RGB(223, 191, 191);
constexpr wchar_t kArchiveFolders[] = L"Archive Folders";
constexpr wchar_t kPersonalFolders[] = L"Personal Folders";
// The folders of a personal folders store with pictures of their own, in
// picture order.
constexpr const wchar_t* kSpecialFolders[] = {L"Calendar", L"Contacts", L"Deleted Items", L"Drafts",
                                              L"Inbox",    L"Journal",  L"Junk E-mail",   L"Notes",
                                              L"Outbox",   L"Sent Items", L"Tasks"};

// A null name matches nothing, not even another null name.
bool SameName(const wchar_t* a, const wchar_t* b)
{
    return a && b && ::_wcsicmp(a, b) == 0;
}

// The two sides merged by name (without regard to case), sorted by name
// with equal names kept in order.
template <class T>
std::vector<std::pair<T*, T*>> MergeByName(const std::vector<T*>& computer, const std::vector<T*>& device)
{
    // Computer items go in first, so a device item can look for its partner among them. Computer
    // {Work, Inbox} and device {inbox, Home} give (none, Home), (Inbox, inbox), (Work, none) after
    // the sort.
    std::vector<std::pair<T*, T*>> merged;
    for (T* item : computer)
        merged.emplace_back(item, nullptr);
    for (T* item : device) {
        auto match = std::find_if(merged.begin(), merged.end(), [item](const auto& entry) {
            return entry.first && SameName(entry.first->GetName(), item->GetName());
        });
        // A computer item takes one partner. A second device item of the same name finds the place
        // taken and gets an entry of its own.
        if (match != merged.end() && !match->second)
            match->second = item;
        else
            merged.emplace_back(nullptr, item);
    }
    // Each entry has at least one side, so the fallback to the device item is never null.
    auto name = [](const std::pair<T*, T*>& entry) { return (entry.first ? entry.first : entry.second)->GetName(); };
    std::stable_sort(merged.begin(), merged.end(),
                     [&](const auto& a, const auto& b) { return ::_wcsicmp(name(a), name(b)) < 0; });
    return merged;
}

// The stores shown for one profile, without those named like kArchiveFolders. A null profile gives
// an empty list.
std::vector<IQJOlkMsgStoreInfo*> StoresOf(IQJOlkProfile* profile)
{
    std::vector<IQJOlkMsgStoreInfo*> stores;
    for (int i = 0; profile && i < profile->GetStoreCount(); ++i)
        if (IQJOlkMsgStoreInfo* store = profile->GetStore(i); store && !SameName(store->GetName(), kArchiveFolders))
            stores.push_back(store);
    return stores;
}

// A null folder gives an empty list, which lets AddFolderChildren descend into a folder that
// exists on one side alone.
std::vector<IQJOlkFolder*> ChildrenOf(IQJOlkFolder* folder)
{
    std::vector<IQJOlkFolder*> children;
    for (int i = 0; folder && i < folder->GetChildCount(); ++i)
        if (IQJOlkFolder* child = folder->GetChild(i))
            children.push_back(child);
    return children;
}

// The folder's own content without its subfolders; a missing folder or a failed query counts as 0.
std::uint64_t OwnSize(IQJOlkFolder* folder)
{
    DWORD size = 0;
    return folder && folder->GetContentSize(&size) == 0 ? size : 0;
}

} // namespace

// Adds one pair as three kinds of row: the pair at level 1, its stores at level 2 and the folders
// from level 3 down. Other methods tell the kinds apart by these levels, because the item data has
// a different type for each. Both profiles must be given, otherwise nothing is added.
void COlkSubCreateDlg::AddPairToTree(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile)
{
    if (!computerProfile || !deviceProfile)
        return;
    const std::wstring text = std::wstring(computerProfile->GetName()) + L" <-> " + deviceProfile->GetName();
    CTreeListItem* pairRow = m_tree.InsertItem(text.c_str(), TLI_ROOT, TLI_LAST);
    // The pair row carries the computer profile itself, not a record; ApplyPairRules casts it back
    // to that type.
    m_tree.SetItemData(pairRow, reinterpret_cast<DWORD_PTR>(computerProfile));
    // Folders start from their stored mappings; a pair that has none yet
    // starts with every folder checked under its default rule.
    const bool fromMappings = CountMappedFolders(computerProfile) > 0;
    Sizes pairSizes;
    bool anyFolders = false;
    for (const auto& [computer, device] : MergeByName(StoresOf(computerProfile), StoresOf(deviceProfile))) {
        CTreeListItem* storeRow = m_tree.InsertItem((computer ? computer : device)->GetName(), pairRow);
        // The row keeps a bare pointer to its record. The records are allocated one by one, so
        // their addresses hold when the vector grows, and they must outlive the row.
        m_storeRecords.push_back(std::make_unique<OlkStoreRowRecord>(OlkStoreRowRecord{computer, device}));
        m_tree.SetItemData(storeRow, reinterpret_cast<DWORD_PTR>(m_storeRecords.back().get()));
        IQJOlkFolder* computerRoot = computer ? computer->GetRootFolder() : nullptr;
        IQJOlkFolder* deviceRoot = device ? device->GetRootFolder() : nullptr;
        // A store without a root folder on either side still gets its row, but no picture, sizes
        // or rule.
        if (computerRoot || deviceRoot) {
            const Sizes sizes = AddFolderChildren(storeRow, computerRoot, deviceRoot, fromMappings);
            pairSizes.computer += sizes.computer;
            pairSizes.device += sizes.device;
            SetStoreRow(storeRow, computer, device, kOlkRuleSynchronize, sizes);
            // SetStoreRow has just put the plain synchronize picture in place. The picture
            // aggregated from the folder rows replaces it, so the folders must be in the tree by
            // now.
            m_tree.SetRulePicture(storeRow, m_tree.AggregateRuleImage(storeRow, true));
            anyFolders = true;
        }
        m_tree.Expand(storeRow, TLE_EXPAND);
    }
    if (anyFolders) {
        SetPairRow(pairRow, kOlkRuleSynchronize, pairSizes);
        m_tree.SetRulePicture(pairRow, m_tree.AggregateRuleImage(pairRow, true));
    }
    // Runs after all rows exist, because the state of the store and pair rows follows from the
    // folder checks beneath them.
    SettleParentChecks(pairRow);
    m_tree.Expand(pairRow, TLE_EXPAND);
    m_tree.Invalidate();
}

// Adds a row for each child of the folder pair, going down recursively, and returns the bytes of
// the whole subtree including the folder itself. If Inbox holds 300 bytes and its one subfolder
// 200, the subfolder's row shows 200 and the Inbox row 500. Either side may be null.
COlkSubCreateDlg::Sizes COlkSubCreateDlg::AddFolderChildren(CTreeListItem* parent, IQJOlkFolder* computer,
                                                            IQJOlkFolder* device, bool fromMappings)
{
    Sizes sums;
    for (const auto& [childComputer, childDevice] : MergeByName(ChildrenOf(computer), ChildrenOf(device))) {
        CTreeListItem* row = m_tree.InsertItem((childComputer ? childComputer : childDevice)->GetName(), parent);
        m_folderRecords.push_back(
            std::make_unique<OlkFolderRowRecord>(OlkFolderRowRecord{childComputer, childDevice}));
        m_tree.SetItemData(row, reinterpret_cast<DWORD_PTR>(m_folderRecords.back().get()));
        // The recursion comes before SetFolderRow, since the row's size columns show the total of
        // everything below it as well.
        const Sizes below = AddFolderChildren(row, childComputer, childDevice, fromMappings);
        sums.computer += below.computer;
        sums.device += below.device;
        SetFolderRow(row, childComputer, childDevice, below, fromMappings);
        m_tree.Expand(row, TLE_EXPAND);
    }
    IQJOlkFolder* self = computer ? computer : device;
    // A store's root folder has no row of its own, so its own content is left out of the sums. It
    // is recognised by comparing pointers with the root its store reports.
    const bool isRoot = self && self->GetStore() && self->GetStore()->GetRootFolder() == self;
    if (self && !isRoot) {
        sums.computer += OwnSize(computer);
        sums.device += OwnSize(device);
    }
    return sums;
}

void COlkSubCreateDlg::SetFolderRow(CTreeListItem* row, IQJOlkFolder* computer, IQJOlkFolder* device,
                                    const Sizes& sizes, bool fromMappings)
{
    int picture = computer && device ? kBothSidesPicture : computer ? kComputerOnlyPicture : kDeviceOnlyPicture;
    CTreeListItem* storeRow = m_tree.GetAncestorAtLevel(row, 2);
    // Level 3 is a folder directly under its store. There a special name replaces the picture that
    // tells the sides; a deeper folder called Inbox keeps the ordinary one.
    if (m_tree.GetItemLevel(row) == 3 && storeRow && SameName(m_tree.GetItemText(storeRow, 0), kPersonalFolders)) {
        const wchar_t* name = m_tree.GetItemText(row, 0);
        for (std::size_t i = 0; i < std::size(kSpecialFolders); ++i)
            if (SameName(name, kSpecialFolders[i]))
                picture = static_cast<int>(i);
    }
    m_tree.SetItemImage(row, picture, picture, picture, picture);
    if (!computer || !device)
        m_tree.SetItemColor(row, computer ? kComputerColour : kDeviceColour);
    // The default stands for a new pair and also for a folder without a stored mapping. Such a
    // folder appears unchecked in a pair that has mappings, yet still shows the rule it would get.
    int rule = DefaultFolderRule(computer, device);
    bool checked = true;
    if (fromMappings) {
        int stored = 0;
        // The mapping is read from the computer folder when there is one, the same side
        // ApplyFolderRules writes to.
        IQJOlkFolder* side = computer ? computer : device;
        checked = side->GetPartner(&stored, nullptr);
        if (checked)
            rule = stored;
    }
    m_tree.SetRulePicture(row, RuleToImage(rule));
    // Each row's own check: no spreading while the tree is built.
    row->SetCheck(checked ? TRUE : FALSE);
    SetSizeColumns(row, sizes, computer != nullptr, device != nullptr);
}

void COlkSubCreateDlg::SetStoreRow(CTreeListItem* row, IQJOlkMsgStoreInfo* computer, IQJOlkMsgStoreInfo* device,
                                   int rule, const Sizes& sizes)
{
    m_tree.SetItemImage(row, kStorePicture, kStorePicture, kStorePicture, kStorePicture);
    if (!computer || !device)
        m_tree.SetItemColor(row, computer ? kComputerColour : kDeviceColour);
    m_tree.SetRulePicture(row, RuleToImage(rule));
    SetSizeColumns(row, sizes, computer != nullptr, device != nullptr);
}

void COlkSubCreateDlg::SetPairRow(CTreeListItem* row, int rule, const Sizes& sizes)
{
    m_tree.SetItemImage(row, kPairPicture, kPairPicture, kPairPicture, kPairPicture);
    m_tree.SetRulePicture(row, RuleToImage(rule));
    SetSizeColumns(row, sizes, true, true);
}

void COlkSubCreateDlg::SetSizeColumns(CTreeListItem* row, const Sizes& sizes, bool computer, bool device)
{
    m_tree.SetItemText(row, COlkSyncTree::SizeText(sizes.computer, computer).c_str(), 1);
    m_tree.SetItemText(row, COlkSyncTree::SizeText(sizes.device, device).c_str(), 2);
}

void COlkSubCreateDlg::SettleParentChecks(CTreeListItem* row)
{
    // As the tree's own propagation leaves parents when automatic parent
    // checking is off: a parent that is not checked turns mixed when a row
    // below it is checked or mixed.
    bool anyOn = false;
    for (CTreeListItem* child = m_tree.GetChildItem(row); child; child = m_tree.GetNextSiblingItem(child)) {
        // Children settle first, because a mixed child makes its parent mixed too, up to the pair
        // row.
        SettleParentChecks(child);
        // Any value other than 0 counts, so both checked and mixed children do.
        anyOn = anyOn || m_tree.GetCheck(child) != 0;
    }
    // Rows without children and fully checked rows keep their state.
    if (!m_tree.GetChildItem(row) || m_tree.GetCheck(row) == 1)
        return;
    // All check bits set together mean mixed. An unchecked parent with one checked folder becomes
    // mixed; with none it is written as unchecked.
    row->state = (row->state & ~TLIS_CHECKMASK) | (anyOn ? TLIS_CHECKMASK : TLIS_UNCHECKED);
}

// Rows go before records, because their item data points into the records. The pointers held by
// rows are not owned by the tree.
void COlkSubCreateDlg::ClearTree()
{
    m_tree.DeleteAllItems();
    m_folderRecords.clear();
    m_storeRecords.clear();
    // The rows held the space their checks reserved.
    RefreshGauge();
}

LRESULT COlkSubCreateDlg::OnTreeCheckChanged(NMHDR* header)
{
    const auto* note = reinterpret_cast<const TreeListNotify*>(header);
    CTreeListItem* row = note->item;
    // Pair and store rows stop here. Their item data is a profile or a store record and must not
    // be read as the folder record used below.
    if (!row || m_tree.GetItemLevel(row) <= 2)
        return 0;
    // A folder that gets checked while it shows no rule receives its default rule. The pictures of
    // its store and pair are then worked out again, since they summarise the folders' rules.
    if (m_tree.GetCheck(row) == 1 && m_tree.GetRulePicture(row) == kRulePictureNone) {
        const auto* record = reinterpret_cast<const OlkFolderRowRecord*>(m_tree.GetItemData(row));
        m_tree.SetRulePicture(row, RuleToImage(DefaultFolderRule(record ? record->computer : nullptr,
                                                                 record ? record->device : nullptr)));
        m_tree.UpdateStoreAggregate(row);
        m_tree.UpdatePairAggregate(row);
    }
    RefreshGauge();
    return 0;
}

// Writes one pair's checks and rules into the mappings: folders and stores first, then the pairing
// of the two profiles. The device profile comes from the session's store map and is null when the
// map knows none.
void COlkSubCreateDlg::ApplyPairRules(CTreeListItem* pairRow)
{
    for (CTreeListItem* store = m_tree.GetChildItem(pairRow); store; store = m_tree.GetNextSiblingItem(store))
        ApplyStoreRules(store);
    COlkSyncSession* session = Session();
    auto* computer = reinterpret_cast<IQJOlkProfile*>(m_tree.GetItemData(pairRow));
    if (session && computer)
        session->GetManager()->PairProfiles(computer, session->FindDeviceProfile(computer));
}

// Returns the number of checked folders with a computer side. A checked Inbox with one checked
// subfolder and an unchecked Drafts give 2.
int COlkSubCreateDlg::ApplyStoreRules(CTreeListItem* storeRow)
{
    int mapped = 0;
    for (CTreeListItem* child = m_tree.GetChildItem(storeRow); child; child = m_tree.GetNextSiblingItem(child))
        mapped += ApplyFolderRules(child);
    // Without any such folder the store's pairing is dropped on both sides, wherever a side
    // exists. Folders found on the device alone do not count here.
    if (mapped == 0)
        if (const auto* record = reinterpret_cast<const OlkStoreRowRecord*>(m_tree.GetItemData(storeRow))) {
            if (record->computer)
                record->computer->SetPartner(nullptr);
            if (record->device)
                record->device->SetPartner(nullptr);
        }
    return mapped;
}

// Handles the subfolders first and returns their count, plus 1 when this folder is checked and has
// a computer side.
int COlkSubCreateDlg::ApplyFolderRules(CTreeListItem* folderRow)
{
    int mapped = 0;
    for (CTreeListItem* child = m_tree.GetChildItem(folderRow); child; child = m_tree.GetNextSiblingItem(child))
        mapped += ApplyFolderRules(child);
    const auto* record = reinterpret_cast<const OlkFolderRowRecord*>(m_tree.GetItemData(folderRow));
    COlkSyncSession* session = Session();
    if (!record || !session)
        return mapped;
    const int rule = ImageToRule(m_tree.GetRulePicture(folderRow));
    // A mixed row is not checked: the folder loses its own mapping, while its checked subfolders
    // keep theirs.
    const bool checked = m_tree.GetCheck(folderRow) == 1;
    int storedRule = 0;
    IQJOlkFolder* storedPartner = nullptr;
    if (IQJOlkFolder* computer = record->computer) {
        const bool isMapped = computer->GetPartner(&storedRule, &storedPartner);
        if (checked && isMapped) {
            // An unchanged rule leaves the stored mapping untouched. A changed one is cleared
            // first and then set again with the row's partner.
            if (rule != storedRule) {
                computer->SetPartner(0, nullptr);
                computer->SetPartner(rule, record->device);
            }
            return mapped + 1;
        }
        if (checked) {
            IQJOlkMsgStoreInfo* store = computer->GetStore();
            // A folder's first mapping needs its store paired. The partner store is looked up, or
            // created on the device side, when the store has none yet; once it is set, further
            // folders of that store skip this step.
            if (store && !store->GetPartner()) {
                IQJOlkProfile* device = session->FindDeviceProfile(store->GetProfile());
                store->SetPartner(FindPartnerStore(store, device, true));
            }
            // The partner is null for a folder that exists on the computer alone.
            computer->SetPartner(rule, record->device);
            return mapped + 1;
        }
        if (isMapped)
            computer->SetPartner(0, nullptr);
        return mapped;
    }
    // From here on the folder has no computer side, so its mapping is kept on the device folder.
    IQJOlkFolder* device = record->device;
    const bool isMapped = device && device->GetPartner(&storedRule, &storedPartner);
    if (checked && isMapped && rule != storedRule) {
        device->SetPartner(0, nullptr);
        // There is no computer folder to name as partner, so the new rule is stored with a null
        // one.
        device->SetPartner(rule, nullptr);
    } else if (checked && !isMapped && device) {
        // Nothing is mapped: the computer side refuses to open a storage,
        // so no partner store is found.
        IQJOlkMsgStoreInfo* store = device->GetStore();
        if (store)
            FindPartnerStore(store, session->FindComputerProfile(store->GetProfile()), false);
    } else if (!checked && isMapped) {
        device->SetPartner(0, nullptr);
    }
    // A device-only folder adds nothing to the count, even when it is mapped.
    return mapped;
}
