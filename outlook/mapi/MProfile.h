#pragma once
// A MAPI profile of the computer: logged on when its stores are first asked
// for, one MMsgStoreInfo per usable store, and the POP3 accounts the
// registry keeps for it.
#include "outlook/mapi/MMsgStoreInfo.h"
#include "outlook/state/MAccountList.h"

#include <string>
#include <vector>

class MProfile : public IQJOlkProfile {
public:
    MProfile(const wchar_t* name, bool isDefault, int side, int outlookVersion);
    MProfile(const MProfile&) = delete;
    MProfile& operator=(const MProfile&) = delete;

    int GetSide() override { return m_side; }
    const wchar_t* GetName() override { return m_name.c_str(); }
    bool IsDefaultProfile() override { return m_isDefault; }
    int GetStoreCount() override;
    IQJOlkMsgStoreInfo* GetStore(int index) override;
    IQJOlkMsgStoreInfo* CreateStore(const wchar_t*) override { return nullptr; }
    IQJOlkAccountList* GetAccounts() override { return &m_accounts; }
    int LoadAccounts() override;
    bool OpenStorage(const wchar_t*, const wchar_t*, bool, bool, const wchar_t*) override { return false; }
    void Release() override;

    MFolder* FindFolder(const wchar_t* path, const MEntryID* id);
    void SetUnicode(bool unicode) { m_unicode = unicode; }
    bool IsUnicode() const { return m_unicode; }
    int GetOutlookVersion() const { return m_outlookVersion; }

protected:
    ~MProfile() override;
    // Logs on to the profile of this name and reads its stores; the
    // profile's own name unless given.
    void LoadStores(const wchar_t* logonName = nullptr);
    // Releases every store (before the MAPI profile is closed) and lets the
    // next call read them again.
    void ReleaseStores();
    std::vector<MMsgStoreInfo*>& Stores() { return m_stores; }
    void SetName(const std::wstring& name) { m_name = name; }
    MAccountList& Accounts() { return m_accounts; }
    bool m_storesLoaded = false;

private:
    void LoadOutlook2000Accounts(HKEY profileKey);
    void AddAccountFrom(HKEY key);

    std::wstring m_name;
    bool m_isDefault;
    std::vector<MMsgStoreInfo*> m_stores;
    int m_side;
    bool m_unicode = false;
    MAccountList m_accounts;
    int m_outlookVersion;
};

// The name of the service that holds a store's provider: 0 with the name
// and a copy of the service's uid, -1 when no provider row matches.
int FindStoreService(IMsgServiceAdmin* admin, bool unicode, const std::wstring& providerDisplay,
                     const SBinary& instanceKey, std::wstring* serviceName, MEntryID** serviceUid);
