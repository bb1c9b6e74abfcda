#pragma once
// One folder of a store's tree below the IPM subtree; it owns its children,
// its identifier and holds its opened MAPI folder.
#include "outlook/mapi/OlkObjects.h"
#include "outlook/state/MEntryID.h"

#include <mapix.h>

#include <string>
#include <vector>

class MMsgStoreInfo;

class MFolder : public IQJOlkFolder {
public:
    // Takes the identifier over; the path is the name until SetParent.
    MFolder(MMsgStoreInfo* store, const wchar_t* name, MEntryID* entryId, int side);
    MFolder(const MFolder&) = delete;
    MFolder& operator=(const MFolder&) = delete;

    int GetSide() override { return m_side; }
    const wchar_t* GetName() override { return m_name.c_str(); }
    const wchar_t* GetPath() override { return m_path.c_str(); }
    int GetChildCount() override;
    IQJOlkFolder* GetChild(int index) override;
    OlkFolderKind GetKind() override { return m_kind; }
    const wchar_t* GetContainerClass() override { return m_containerClass.c_str(); }
    IQJOlkFolder* GetParent() override { return m_parent; }
    int SetPartner(int rule, IQJOlkFolder* other) override;
    bool GetPartner(int* rule, IQJOlkFolder** other) override;
    int GetSyncRule() override { return m_syncRule; }
    IQJOlkMsgStoreInfo* GetStore() override;
    bool HasSubfolders() override { return m_hasSubfolders; }
    int GetContentSize(DWORD* size) override;
    void Release() override;

    void SetParent(MFolder* parent);
    void AddChild(MFolder* child) { m_children.push_back(child); }
    void SetKind(OlkFolderKind kind) { m_kind = kind; }
    void SetUnicode(bool unicode) { m_unicode = unicode; }
    void SetHasSubfolders(bool has) { m_hasSubfolders = has; }
    void SetContainerClass(const wchar_t* text) { m_containerClass = text ? text : L""; }
    // AddRefs the folder; the one held before is released.
    void AttachMapiFolder(IMAPIFolder* folder);
    IMAPIFolder* GetMapiFolder() const { return m_mapiFolder; }
    MEntryID* GetEntryID() const { return m_entryId; }
    MMsgStoreInfo* GetOwnerStore() const { return m_store; }
    MFolder* GetParentFolder() const { return m_parent; }
    // The children read so far, without reading them.
    const std::vector<MFolder*>& LoadedChildren() const { return m_children; }

    // 0, -1 (MAPI refused), -2 (no MAPI folder here) or -3 (nothing to delete).
    int DeleteSubfolder(MFolder* folder);
    // The same through a MAPI folder opened by the caller.
    static int DeleteSubfolderIn(IMAPIFolder* parent, MFolder* folder);
    void ClearPartners();
    void ReleaseMapiFolders();

protected:
    ~MFolder() override;

private:
    MMsgStoreInfo* m_store;
    std::wstring m_name;
    std::wstring m_path;
    std::wstring m_containerClass;
    MEntryID* m_entryId;
    OlkFolderKind m_kind = kOlkFolderUnknown;
    MFolder* m_parent = nullptr;
    std::vector<MFolder*> m_children;
    int m_syncRule = 0;
    int m_side;
    IQJOlkFolder* m_partner = nullptr;
    bool m_unicode = true;
    bool m_hasSubfolders = false;
    IMAPIFolder* m_mapiFolder = nullptr;
    bool m_childrenLoaded = false;
};
