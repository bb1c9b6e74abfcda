/*
 * Folders form a tree that reads its children from MAPI on first demand and pairs with folders of
 * the other side. Pairing is driven from the computer side, which writes the device folder's half
 * too. Listing unread children, sizing and deleting subfolders all need an attached MAPI folder,
 * so they come before ReleaseMapiFolders.
 */
#include "outlook/mapi/MFolder.h"

#include "outlook/mapi/MMsgStoreInfo.h"
#include "outlook/mapi/MapiLoader.h"

using namespace mmapi_utils;

MFolder::MFolder(MMsgStoreInfo* store, const wchar_t* name, MEntryID* entryId, int side)
    : m_store(store), m_name(name ? name : L""), m_path(m_name), m_entryId(entryId), m_side(side)
{
}

MFolder::~MFolder()
{
    for (MFolder* child : m_children)
        child->Release();
    delete m_entryId;
    if (m_mapiFolder)
        m_mapiFolder->Release();
}

void MFolder::Release()
{
    // There is no reference count: one call destroys the folder and its whole subtree.
    delete this;
}

void MFolder::SetParent(MFolder* parent)
{
    m_parent = parent;
    // The parent's path is copied, so parents must be placed first. Inbox under a nameless root of
    // store Mailbox becomes Mailbox\Inbox.
    m_path = parent ? parent->m_path : (m_store ? m_store->GetName() : L"");
    if (!m_name.empty())
        m_path += L"\\" + m_name;
}

void MFolder::AttachMapiFolder(IMAPIFolder* folder)
{
    // AddRef comes before the release so that attaching the folder already held cannot destroy it.
    if (folder)
        folder->AddRef();
    if (m_mapiFolder)
        m_mapiFolder->Release();
    m_mapiFolder = folder;
}

int MFolder::GetChildCount()
{
    // The flag is set only on success, so a failed read is tried again at the next call.
    if (!m_childrenLoaded && m_hasSubfolders && m_mapiFolder && m_store &&
        m_store->LoadChildFolders(m_mapiFolder, this) == 0)
        m_childrenLoaded = true;
    return static_cast<int>(m_children.size());
}

IQJOlkFolder* MFolder::GetChild(int index)
{
    return index >= 0 && index < GetChildCount() ? m_children[index] : nullptr;
}

IQJOlkMsgStoreInfo* MFolder::GetStore()
{
    return m_store;
}

int MFolder::SetPartner(int rule, IQJOlkFolder* other)
{
    if (other && other->GetSide() == m_side)
        return -3;
    if (m_side == kOlkComputerSide) {
        if (other && other != m_partner) {
            int otherRule = 0;
            IQJOlkFolder* taken = nullptr;
            // A device folder counts as taken only while its rule is nonzero, because GetPartner
            // reports false for rule 0.
            if (other->GetPartner(&otherRule, &taken) && taken && taken != this)
                return 1;
            other->SetPartner(rule, this);
        } else if (!other && m_partner) {
            // The device half is cleared while m_partner still points to it.
            m_partner->SetPartner(0, nullptr);
        }
    }
    m_syncRule = rule;
    m_partner = other;
    return 0;
}

bool MFolder::GetPartner(int* rule, IQJOlkFolder** other)
{
    // Rule 0 means unpaired and leaves both outputs untouched. A true result can still give a null
    // partner, as for a one-sided rule.
    if (m_syncRule == 0)
        return false;
    if (rule)
        *rule = m_syncRule;
    if (other)
        *other = m_partner;
    return true;
}

void MFolder::ClearPartners()
{
    SetPartner(0, nullptr);
    // Only children already read are visited; nothing is loaded for this.
    for (MFolder* child : m_children)
        child->ClearPartners();
}

void MFolder::ReleaseMapiFolders()
{
    AttachMapiFolder(nullptr);
    for (MFolder* child : m_children)
        child->ReleaseMapiFolders();
}

int MFolder::GetContentSize(DWORD* size)
{
    if (size)
        *size = 0;
    if (!m_mapiFolder)
        return -1;
    IMAPITable* table = nullptr;
    if (FAILED(MapiCallInWidth(m_unicode, [&](bool unicode) {
            return m_mapiFolder->GetContentsTable(WidthFlag(unicode), &table);
        })))
        return -1;
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_MESSAGE_SIZE}};
    SRowSet* rows = nullptr;
    const HRESULT hr =
        MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows);
    table->Release();
    if (FAILED(hr))
        return -1;
    DWORD sum = 0;
    for (ULONG i = 0; i < rows->cRows; ++i) {
        const SRow& row = rows->aRow[i];
        // Columns are matched by tag, since MAPI puts an error tag in place of a missing property;
        // such a row adds nothing.
        for (ULONG p = 0; p < row.cValues; ++p)
            if (row.lpProps[p].ulPropTag == PR_MESSAGE_SIZE)
                sum += static_cast<DWORD>(row.lpProps[p].Value.l);
    }
    MapiFreeRows(rows);
    if (size)
        *size = sum;
    return 0;
}

int MFolder::DeleteSubfolderIn(IMAPIFolder* parent, MFolder* folder)
{
    if (!folder)
        return -3;
    if (!parent)
        return -2;
    const MEntryID* id = folder->GetEntryID();
    if (!id || id->GetSize() <= 0)
        return -3;
    const HRESULT hr = parent->DeleteFolder(id->GetSize(), reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id->GetData())),
                                            0, nullptr, DEL_MESSAGES | DEL_FOLDERS);
    // A folder already gone counts as deleted. The MFolder object stays in its parent's list
    // either way.
    return SUCCEEDED(hr) || hr == MAPI_E_NOT_FOUND || hr == MAPI_W_PARTIAL_COMPLETION ? 0 : -1;
}

int MFolder::DeleteSubfolder(MFolder* folder)
{
    if (!folder)
        return -3;
    return DeleteSubfolderIn(m_mapiFolder, folder);
}
