// The manager proxy under Wine and Xvfb: only the sync of a profile pair
// runs on the worker while the progress dialog runs here; Cancel in the
// dialog stops the run; a real sync on the MAPI stand-in through it.
#include "outlook/manager/MapiManager.h"
#include "outlook/manager/tests/ManagerTestSupport.h"
#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/mapi/MProfileList.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/mapi/tests/MapiTestSupport.h"
#include "outlook/proxy/COlkManagerProxy.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace olkmanager::test;

namespace {

// A manager that answers with markers and records the threads it is
// called on; its sync reports through the progress it is given and, when
// asked, clicks the dialog's Cancel and goes on until told to stop.
class FakeManager final : public IQJOlkSyncManager {
public:
    explicit FakeManager(std::atomic<bool>* released) : m_released(released) {}
    int Initialize(const wchar_t*, const wchar_t*) override { return Mark(41); }
    bool SetDeviceStorage(const wchar_t*, const wchar_t*, bool, bool, const wchar_t*) override { return Mark(1) != 0; }
    int GetOutlookVersion(int* version) override
    {
        *version = 11;
        return Mark(0);
    }
    int GetProfiles(IQJOlkProfileList**) override { return Mark(-2); }
    int GetPrivateProfiles(IQJOlkProfileList**) override { return Mark(-1); }
    IQJOlkProfile* FindPairedProfile(IQJOlkProfile*, IQJOlkProfileList*) override { return nullptr; }
    int PairProfiles(IQJOlkProfile*, IQJOlkProfile*) override { return Mark(-3); }
    // Without a cancel the result is the marker 7, whatever the dialog answers. With one it is the
    // first non-zero answer of ItemStep, so the value the test sees then comes from the dialog. It
    // uses its own thread record instead of Mark, so lastThread keeps telling about the other
    // calls.
    int SyncProfilePair(IQJOlkProfile*, IQJOlkProfile*, IQJOlkSyncProgress* progress) override
    {
        syncThread = GetCurrentThreadId();
        gotProgress = progress;
        int result = 7;
        if (progress) {
            progress->BeginProfilePair(nullptr, nullptr);
            progress->BeginFolder(nullptr);
            if (cancel) {
                // Both profiles were passed as null, so their names are empty and the title has
                // two spaces before the dash. The wait is needed because the worker can get here
                // before the dialog's window is up.
                const HWND window = WaitForOwnWindow(L"Synchronizing  - ", 10000);
                // Posted rather than sent, so the dialog's own thread handles the click in its
                // message loop and this thread goes straight on to report steps.
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_PROGRESS_CANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_PROGRESS_CANCEL)));
                const ULONGLONG end = GetTickCount64() + 20000;
                result = 0;
                // The steps answer 0 until the dialog has handled the click, hence the polling.
                // After 20 seconds the result is still 0 and the test fails on the value instead
                // of hanging.
                while (result == 0 && GetTickCount64() < end) {
                    result = progress->ItemStep(0, nullptr);
                    Sleep(5);
                }
            } else {
                progress->EndFolder(1, 0, 0, 0, 0, 0, 0, 0);
            }
            progress->EndSync();
        }
        return result;
    }
    int SetMaxMessageSize(DWORD) override { return Mark(0); }
    int SetMaxAttachmentSize(DWORD) override { return Mark(0); }
    int SetDateFilter(DWORD, DWORD, BYTE) override { return Mark(0); }
    IQJOlkProfile* CreatePrivateProfile(const wchar_t*) override { return nullptr; }
    int RemovePrivateProfile(IQJOlkProfile*) override { return Mark(-3); }
    int RemovePrivateStore(IQJOlkMsgStoreInfo**) override { return Mark(-3); }
    int SavePrivateProfiles(IQJOlkProfileList*) override { return Mark(5); }
    int ActivateProfile(IQJOlkProfile*) override { return Mark(-6); }
    int DeactivateProfile() override { return Mark(-6); }
    int Close() override { return Mark(0); }
    void Release() override
    {
        *m_released = true;
        delete this;
    }
    int SetConflictMode(int mode) override { return Mark(mode); }
    int GetConflictMode() override { return Mark(2); }
    DWORD GetMaxMessageSize() override { return static_cast<DWORD>(Mark(1234)); }
    DWORD GetMaxAttachmentSize() override { return static_cast<DWORD>(Mark(99)); }
    int GetDateFilter(FILETIME*, BYTE*) override { return Mark(0); }

    // Each forwarded call goes through here with a value of its own, which lets a test check both
    // the answer and the thread it was made on.
    int Mark(int value)
    {
        lastThread = GetCurrentThreadId();
        ++calls;
        return value;
    }
    // Atomic because the worker writes syncThread while the test's thread reads these fields. The
    // plain fields below rely on order instead: cancel is set before a sync is requested, and
    // gotProgress is read after it has returned.
    std::atomic<DWORD> lastThread{0}, syncThread{0};
    std::atomic<int> calls{0};
    IQJOlkSyncProgress* gotProgress = nullptr;
    bool cancel = false;

private:
    ~FakeManager() = default;
    std::atomic<bool>* m_released;
};

bool DoneNoticeLeft()
{
    MSG message;
    // Peeks without removing, so the check itself leaves the queue as it found it.
    return PeekMessageW(&message, reinterpret_cast<HWND>(-1), WM_OLKPROXY_DONE, WM_OLKPROXY_DONE, PM_NOREMOVE) != 0;
}

// No sync is requested, so the worker has only ever waited for messages. Release joins it, so a
// worker that missed WM_QUIT would hang this test.
TEST(OlkManagerProxy, ReleasedRightAfterConstructionEndsItsWorker)
{
    std::atomic<bool> released{false};
    COlkManagerProxy* proxy = COlkManagerProxy::Create(new FakeManager(&released));
    ASSERT_NE(proxy, nullptr);
    proxy->Release();
    EXPECT_TRUE(released);
}

// Events made while any are left, then none.
int g_eventsLeft = 0;

HANDLE WINAPI RationedEvent(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial, LPCWSTR name)
{
    // The count is compared before it is lowered: with 1 left, the first call makes an event and
    // the second finds 0 and fails.
    if (g_eventsLeft-- <= 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return CreateEventW(security, manual, initial, name);
}

HANDLE WINAPI NoThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// The three rounds stop Start at its three failure points: 0 fails the first event, 1 the second,
// and 2 lets both through so that the thread fails. In each the destructor meets a different set
// of null handles.
TEST(OlkManagerProxy, AnEventOrWorkerThatCannotBeMadeReleasesTheManager)
{
    for (int events : {0, 1, 2}) {
        SCOPED_TRACE(events);
        std::atomic<bool> released{false};
        OlkProxyMakers makers;
        makers.createEvent = RationedEvent;
        if (events == 2)
            makers.createThread = NoThread;
        g_eventsLeft = events;
        EXPECT_EQ(COlkManagerProxy::Create(new FakeManager(&released), makers), nullptr);
        EXPECT_TRUE(released);
    }
}

TEST(OlkManagerProxy, OnlyTheSyncRunsOnTheWorkerAndCancelGivesMinusFive)
{
    TestUiHost host;
    std::atomic<bool> released{false};
    auto* fake = new FakeManager(&released);
    COlkManagerProxy* proxy = COlkManagerProxy::Create(fake);
    ASSERT_NE(proxy, nullptr);
    const DWORD me = GetCurrentThreadId();

    // Everything else: the manager's answer, on this thread.
    EXPECT_EQ(proxy->Initialize(nullptr, nullptr), 41);
    EXPECT_EQ(fake->lastThread, me);
    EXPECT_EQ(proxy->SetConflictMode(1), 1);
    // The fake ignores the mode set just before, so 2 rather than 1 shows that the proxy asks the
    // manager and keeps no copy.
    EXPECT_EQ(proxy->GetConflictMode(), 2);
    EXPECT_EQ(proxy->GetMaxMessageSize(), 1234u);
    EXPECT_EQ(proxy->SavePrivateProfiles(nullptr), 5);
    EXPECT_EQ(proxy->ActivateProfile(nullptr), -6);
    EXPECT_EQ(fake->lastThread, me);

    // Two syncs on the one worker, with the dialog as their progress.
    DWORD worker = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(proxy->SyncProfilePair(nullptr, nullptr, nullptr), 7);
        EXPECT_NE(fake->syncThread, me);
        // The first run has no earlier worker to compare with; the second must have run on the
        // same thread.
        if (run == 1) {
            EXPECT_EQ(fake->syncThread, worker);
        }
        worker = fake->syncThread;
        // The call passed a null progress, so a match here means the proxy put in its own.
        EXPECT_EQ(fake->gotProgress, proxy->SyncProgress());
        EXPECT_FALSE(DoneNoticeLeft());
    }
    // Cancel in the dialog: -5, and the worker takes the next request.
    fake->cancel = true;
    // The fake has no -5 of its own; it can only have come from the dialog through ItemStep.
    EXPECT_EQ(proxy->SyncProfilePair(nullptr, nullptr, nullptr), -5);
    EXPECT_FALSE(DoneNoticeLeft());
    fake->cancel = false;
    EXPECT_EQ(proxy->SyncProfilePair(nullptr, nullptr, nullptr), 7);
    EXPECT_EQ(fake->syncThread, worker);
    proxy->Release();
    EXPECT_TRUE(released);
}

// Runs the real manager behind the proxy from end to end: it builds a computer profile with one
// store, pairs its Notes folder with one on the device, syncs, and counts the items that arrived.
// The paths and profile name are fixed, so leftovers are removed before the run as well as after
// it.
TEST(OlkManagerProxy, AProfilePairSynchronisesThroughTheDialog)
{
    TestUiHost host;
    OutlookRegistration outlook;
    ASSERT_TRUE(outlook.Register(11));
    const wchar_t folder[] = L"E:\\zolkproxy-test\\";
    const wchar_t profileName[] = L"Zentavo Proxy Test";
    CreateDirectoryW(folder, nullptr);
    IQJOlkSyncManager* proxy = nullptr;
    ASSERT_EQ(CreateOlkManagerProxy(&proxy), 0);
    ASSERT_EQ(proxy->Initialize(folder, (std::wstring(folder) + L"PC").c_str()), 0);
    IProfAdmin* admin = nullptr;
    ASSERT_EQ(GetMapi32Proxy()->MAPIAdminProfiles(MAPI_UNICODE, &admin), S_OK);
    // The result is not checked because normally there is nothing to delete. A profile left by an
    // aborted run would make CreateProfile fail.
    admin->DeleteProfile(const_cast<LPTSTR>(profileName), MAPI_UNICODE);
    ASSERT_EQ(admin->CreateProfile(const_cast<LPTSTR>(profileName), nullptr, 0, MAPI_UNICODE), S_OK);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring pst = std::wstring(temp) + L"zolkproxy-main.pst";
    DeleteFileW(pst.c_str());
    AddPstStore(admin, profileName, L"Proxy Folders", pst);

    IQJOlkProfileList* computers = nullptr;
    ASSERT_EQ(proxy->GetProfiles(&computers), 0);
    IQJOlkProfile* computer = computers->FindByName(profileName);
    ASSERT_NE(computer, nullptr);
    IQJOlkProfile* device = proxy->CreatePrivateProfile(L"Backup of (PC)Outlook");
    IQJOlkMsgStoreInfo* store = device->CreateStore(nullptr);
    ASSERT_NE(store, nullptr);
    auto* devices = new MProfileList();
    devices->Add(device);
    // The stores are made partners first, then the folders inside them. Notes is the one folder
    // this test links, so the items below go there.
    ASSERT_EQ(computer->GetStore(0)->SetPartner(store), 0);
    IQJOlkFolder* notes = ChildNamed(computer->GetStore(0)->GetRootFolder(), L"Notes");
    ASSERT_EQ(notes->SetPartner(1, ChildNamed(store->GetRootFolder(), L"Notes")), 0);
    // Items on the computer side, found on the device after the run.
    IMAPIFolder* mapiNotes = static_cast<MFolder*>(notes)->GetMapiFolder();
    for (const wchar_t* subject : {L"First", L"Second"}) {
        IMessage* message = nullptr;
        ASSERT_EQ(mapiNotes->CreateMessage(nullptr, 0, &message), S_OK);
        SPropValue values[2]{};
        values[0].ulPropTag = PR_MESSAGE_CLASS_W;
        values[0].Value.lpszW = const_cast<wchar_t*>(L"IPM.StickyNote");
        values[1].ulPropTag = PR_SUBJECT_W;
        values[1].Value.lpszW = const_cast<wchar_t*>(subject);
        ASSERT_EQ(message->SetProps(2, values, nullptr), S_OK);
        // A new message is not stored in its folder until its changes are saved.
        ASSERT_EQ(message->SaveChanges(0), S_OK);
        message->Release();
    }
    // The worker's MAPI calls are answered only because it initialised MAPI
    // for itself, once, and it ended that again.
    auto callCount = MapiControl<ULONG(WINAPI*)(const char*)>("HostSimMapi_CallCount");
    ASSERT_NE(callCount, nullptr);
    // The counters are running totals that may include earlier calls, so the test compares against
    // their values just before the sync.
    const ULONG starts = callCount("MAPIInitialize"), ends = callCount("MAPIUninitialize");
    EXPECT_EQ(proxy->SyncProfilePair(computer, device, nullptr), 0);
    EXPECT_EQ(callCount("MAPIInitialize"), starts + 1);
    EXPECT_EQ(callCount("MAPIUninitialize"), ends + 1);
    // Reads the device's folder through MAPI itself instead of trusting the sync's result: two
    // messages were created, so two rows must be there.
    IMAPIFolder* deviceNotes = static_cast<MFolder*>(ChildNamed(store->GetRootFolder(), L"Notes"))->GetMapiFolder();
    IMAPITable* table = nullptr;
    ULONG count = 0;
    ASSERT_EQ(deviceNotes->GetContentsTable(0, &table), S_OK);
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    table->Release();
    EXPECT_EQ(count, 2u);

    devices->Release();
    computers->Release();
    // The proxy goes before ShutdownMapi, since its release also releases the manager that works
    // with MAPI. The files are deleted after both.
    proxy->Release();
    admin->DeleteProfile(const_cast<LPTSTR>(profileName), MAPI_UNICODE);
    admin->Release();
    ShutdownMapi();
    DeleteFileW(pst.c_str());
    for (const wchar_t* name : {L"ppstf_0.pst", L"mgrsstg.ppi", L"PC\\privpmstg.ppi"})
        DeleteFileW((std::wstring(folder) + name).c_str());
    // RemoveDirectoryW only removes an empty folder, so the files go first, then PC, then the
    // folder that holds it.
    RemoveDirectoryW((std::wstring(folder) + L"PC").c_str());
    RemoveDirectoryW(folder);
}

} // namespace
