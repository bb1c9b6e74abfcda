#pragma once
// A message store of a profile: opened through the profile's session, its
// special folders learnt and the folders below its IPM subtree mirrored as a
// tree of MFolder objects.
#include "outlook/mapi/MFolder.h"

#include <array>
#include <string>

class MMsgStoreInfo : public IQJOlkMsgStoreInfo {
public:
    enum SpecialFolder { kInbox, kSentItems, kOutbox, kDeletedItems, kCalendar, kContacts, kJournal, kNotes, kTasks };

    // Takes the store's identifier over.
    MMsgStoreInfo(IQJOlkProfile* profile, const wchar_t* displayName, const wchar_t* storeFile,
                  const wchar_t* serviceName, bool isDefault, MEntryID* entryId, int side);
    MMsgStoreInfo(const MMsgStoreInfo&) = delete;
    MMsgStoreInfo& operator=(const MMsgStoreInfo&) = delete;

    int GetSide() override { return m_side; }
    const wchar_t* GetName() override { return m_displayName.c_str(); }
    bool IsDefaultStore() override { return m_isDefault; }
    IQJOlkFolder* GetRootFolder() override { return m_root; }
    IQJOlkProfile* GetProfile() override { return m_profile; }
    int SetPartner(IQJOlkMsgStoreInfo* other) override;
    IQJOlkMsgStoreInfo* GetPartner() override { return m_partner; }
    int DeleteFolder(IQJOlkFolder* folder) override;
    void Release() override;

    // 0, or -1 without a session or when the store does not open.
    int Open(IMAPISession* session);
    int ReadSpecialFolders(IMsgStore* store);
    OlkFolderKind GetFolderKind(ULONG count, const BYTE* bytes, IMAPIFolder* folder);
    int ApplyContainerClass(OlkFolderKind kind, IMAPIFolder* folder, MFolder* target);
    int LoadChildFolders(IMAPIFolder* folder, MFolder* parent);

    MFolder* FindFolderById(MFolder* start, const MEntryID* id);
    MFolder* FindFolderByPath(MFolder* start, const std::wstring& path);
    MFolder* FindFolder(const wchar_t* path, const MEntryID* id);
    MFolder* EnsureFolderPath(IQJOlkFolder* source, const std::wstring& path, MFolder* parent, IMsgStore* store);
    MFolder* CreateFolderFor(IQJOlkFolder* source);

    void SetEntryID(MEntryID* id);
    MEntryID* GetEntryID() const { return m_entryId; }
    void SetUnicode(bool unicode) { m_unicode = unicode; }
    bool IsUnicode() const { return m_unicode; }
    void SetLongTermIds(bool longTerm) { m_longTermIds = longTerm; }
    bool UsesLongTermIds() const { return m_longTermIds; }
    void ReleaseSpecialFolderIds();
    const MEntryID* GetSpecialFolderId(SpecialFolder which) const { return m_special[which]; }
    const std::wstring& GetStoreFile() const { return m_storeFile; }
    const std::wstring& GetServiceName() const { return m_serviceName; }
    IMAPISession* GetSession() const { return m_session; }

    // The tree and the session go; the object stays (before a profile's
    // MAPI profile is closed).
    void Close();
    // Only the session goes; the tree stays.
    void ReleaseSession();

protected:
    ~MMsgStoreInfo() override;

private:
    void DeleteTree();
    IMsgStore* OpenStore(IMAPISession* session);

    IQJOlkProfile* m_profile;
    std::wstring m_displayName;
    std::wstring m_storeFile;
    std::wstring m_serviceName;
    bool m_isDefault;
    bool m_longTermIds = false;
    MFolder* m_root = nullptr;
    MEntryID* m_entryId;
    std::array<MEntryID*, 9> m_special{};
    int m_side;
    IQJOlkMsgStoreInfo* m_partner = nullptr;
    bool m_unicode = true;
    IMAPISession* m_session = nullptr;
};
