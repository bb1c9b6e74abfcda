#pragma once
// The sync manager as the Outlook pages hold it: every operation runs on
// the caller's thread except the sync of a profile pair, which a worker
// thread of the proxy runs while the caller shows the proxy's modal
// progress dialog (the dialog is the run's progress and its Cancel).
#include "outlook/manager/IQJOlkSyncManager.h"
#include "outlook/proxy/OlkSyncProgressRelay.h"
#include "ui/progress/IoProgressDlg.h"

// Thread messages between the caller and the worker.
inline constexpr UINT WM_OLKPROXY_REQUEST = WM_USER + 19;
inline constexpr UINT WM_OLKPROXY_DONE = WM_USER + 20;
inline constexpr LPARAM kOlkProxySyncProfilePair = 6;

struct OlkProxyRequest {
    int result = 0;
    IQJOlkProfile* computerProfile = nullptr;
    IQJOlkProfile* deviceProfile = nullptr;
    IQJOlkSyncProgress* progress = nullptr;
};

// How a proxy makes its events and its worker: the system's calls, or
// others where a caller must see what a proxy does when they fail.
struct OlkProxyMakers {
    HANDLE(WINAPI* createEvent)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR) = CreateEventW;
    HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                 LPDWORD) = CreateThread;
};

class COlkManagerProxy : public IQJOlkSyncManager {
public:
    // Takes the manager over; null (the manager released) when the worker
    // or its events cannot be made. On the thread that will use the proxy.
    static COlkManagerProxy* Create(IQJOlkSyncManager* manager, const OlkProxyMakers& makers = {});

    int Initialize(const wchar_t* deviceFolder, const wchar_t* mappingFolder) override
    {
        return m_manager->Initialize(deviceFolder, mappingFolder);
    }
    bool SetDeviceStorage(const wchar_t* folder, const wchar_t* password, bool strongCipher, bool useExtension,
                          const wchar_t* extension) override
    {
        return m_manager->SetDeviceStorage(folder, password, strongCipher, useExtension, extension);
    }
    int GetOutlookVersion(int* version) override { return m_manager->GetOutlookVersion(version); }
    int GetProfiles(IQJOlkProfileList** out) override { return m_manager->GetProfiles(out); }
    int GetPrivateProfiles(IQJOlkProfileList** out) override { return m_manager->GetPrivateProfiles(out); }
    IQJOlkProfile* FindPairedProfile(IQJOlkProfile* deviceProfile, IQJOlkProfileList* computerProfiles) override
    {
        return m_manager->FindPairedProfile(deviceProfile, computerProfiles);
    }
    int PairProfiles(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile) override
    {
        return m_manager->PairProfiles(computerProfile, deviceProfile);
    }
    // The caller's progress is not used: the proxy's dialog is.
    int SyncProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile,
                        IQJOlkSyncProgress* progress) override;
    int SetMaxMessageSize(DWORD bytes) override { return m_manager->SetMaxMessageSize(bytes); }
    int SetMaxAttachmentSize(DWORD bytes) override { return m_manager->SetMaxAttachmentSize(bytes); }
    int SetDateFilter(DWORD low, DWORD high, BYTE after) override { return m_manager->SetDateFilter(low, high, after); }
    IQJOlkProfile* CreatePrivateProfile(const wchar_t* name) override { return m_manager->CreatePrivateProfile(name); }
    int RemovePrivateProfile(IQJOlkProfile* deviceProfile) override
    {
        return m_manager->RemovePrivateProfile(deviceProfile);
    }
    int RemovePrivateStore(IQJOlkMsgStoreInfo** store) override { return m_manager->RemovePrivateStore(store); }
    int SavePrivateProfiles(IQJOlkProfileList* deviceProfiles) override
    {
        return m_manager->SavePrivateProfiles(deviceProfiles);
    }
    int ActivateProfile(IQJOlkProfile* deviceProfile) override { return m_manager->ActivateProfile(deviceProfile); }
    int DeactivateProfile() override { return m_manager->DeactivateProfile(); }
    int Close() override { return m_manager->Close(); }
    // Releases the manager, ends the worker and frees the proxy.
    void Release() override;
    int SetConflictMode(int mode) override { return m_manager->SetConflictMode(mode); }
    int GetConflictMode() override { return m_manager->GetConflictMode(); }
    DWORD GetMaxMessageSize() override { return m_manager->GetMaxMessageSize(); }
    DWORD GetMaxAttachmentSize() override { return m_manager->GetMaxAttachmentSize(); }
    int GetDateFilter(FILETIME* out, BYTE* after) override { return m_manager->GetDateFilter(out, after); }

    IoProgressDlg& ProgressDialog() { return m_progressDialog; }
    // What the worker's run reports to: the dialog's Outlook face.
    IQJOlkSyncProgress* SyncProgress() { return &m_syncProgress; }

private:
    explicit COlkManagerProxy(IQJOlkSyncManager* manager);
    ~COlkManagerProxy();
    bool Start(const OlkProxyMakers& makers);
    void PostRequest(OlkProxyRequest* request);
    void DrainDoneNotices();
    void DispatchRequest(WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI WorkerThreadProc(LPVOID parameter);

    IQJOlkSyncManager* m_manager;
    HANDLE m_workerThread = nullptr;
    HANDLE m_doneEvent = nullptr;
    HANDLE m_startedEvent = nullptr;
    DWORD m_workerThreadId = 0;
    DWORD m_creatorThreadId = 0;
    IoProgressDlg m_progressDialog;
    OlkSyncProgressRelay m_syncProgress{m_progressDialog};
};

// A new manager wrapped in a proxy: 0, the factory's code (*out null), or
// -1 when the proxy cannot be made (the manager is released).
int CreateOlkManagerProxy(IQJOlkSyncManager** out);
