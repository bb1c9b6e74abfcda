// A profile pair synchronised through the proxy while the check script
// (olk_proxy_screens.py, which sets ZENTAVO_SCREEN_DIR and builds the
// computer profile) looks on: the first sync, a second one held on the
// screen in the middle of its second folder, and a third one cancelled with
// the dialog's own button. At each stop the test writes <name>.txt (the
// sync's result or the dialog's rectangles) and waits for <name>.go.
// Skipped in ordinary runs.
#include "outlook/manager/MapiManager.h"
#include "outlook/manager/tests/ManagerTestSupport.h"
#include "outlook/mapi/MProfileList.h"
#include "outlook/proxy/COlkManagerProxy.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace olkmanager::test;

namespace {

const wchar_t kComputerProfile[] = L"Zentavo Proxy Screen";
const wchar_t kDeviceProfile[] = L"Backup of (PC)Outlook";
const wchar_t* const kFolders[] = {L"Inbox", L"Calendar", L"Contacts"};

std::wstring ScreenDir()
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_SCREEN_DIR");
    return dir ? dir : L"";
}

// Writes <name>.txt and waits (up to 5 minutes) for <name>.go.
void Stop(const wchar_t* name, const std::string& text)
{
    const std::wstring base = ScreenDir() + L"\\" + name;
    FILE* file = _wfopen((base + L".txt").c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
    const std::wstring go = base + L".go";
    for (int i = 0; i < 3000 && GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
}

std::string Rect(const char* key, HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    char line[96];
    std::snprintf(line, sizeof(line), "%s %ld %ld %ld %ld\n", key, r.left, r.top, r.right, r.bottom);
    return line;
}

// Passes the run's reports on to the dialog and, at the chosen item step
// of the chosen folder, holds the run (on the worker) for the check.
class HeldProgress final : public IQJOlkSyncProgress {
public:
    HeldProgress(IQJOlkSyncProgress* dialog, const wchar_t* folder, int step, int count, const wchar_t* stop)
        : m_dialog(dialog), m_holdFolder(folder), m_holdStep(step), m_holdCount(count), m_stop(stop)
    {
    }
    int BeginProfilePair(IQJOlkProfile* computer, IQJOlkProfile* device) override
    {
        return m_dialog->BeginProfilePair(computer, device);
    }
    int BeginStore(IQJOlkMsgStoreInfo* store) override { return m_dialog->BeginStore(store); }
    int BeginFolder(IQJOlkFolder* folder) override
    {
        m_folder = folder->GetName();
        m_steps = 0;
        return m_dialog->BeginFolder(folder);
    }
    int EndFolder(int a, int b, int c, int d, int e, int f, int g, int h) override
    {
        return m_dialog->EndFolder(a, b, c, d, e, f, g, h);
    }
    int EndSync() override { return m_dialog->EndSync(); }
    int ItemStep(int step, const wchar_t* subject) override
    {
        const int result = m_dialog->ItemStep(step, subject);
        if (m_stop && step == m_holdStep && m_folder == m_holdFolder && ++m_steps == m_holdCount) {
            const HWND window = WaitForOwnWindow(std::wstring(L"Synchronizing ") + kComputerProfile + L" - " +
                                                     kDeviceProfile,
                                                 10000);
            // The dialog shows a report at its next refresh.
            Sleep(500);
            Stop(m_stop, Rect("window", window) + Rect("main", GetDlgItem(window, IDC_PROGRESS_MAIN_BAR)) +
                             Rect("sub", GetDlgItem(window, IDC_PROGRESS_SUB_BAR)) +
                             Rect("line1", GetDlgItem(window, IDC_PROGRESS_LINE1)) +
                             Rect("cancel", GetDlgItem(window, IDC_PROGRESS_CANCEL)));
        }
        return result;
    }

private:
    IQJOlkSyncProgress* m_dialog;
    std::wstring m_holdFolder;
    int m_holdStep;
    int m_holdCount;
    const wchar_t* m_stop;
    std::wstring m_folder;
    int m_steps = 0;
};

// The manager, its sync reporting through a HeldProgress set up beforehand.
class HeldManager final : public mmapi_utils::MapiManager {
public:
    int SyncProfilePair(IQJOlkProfile* computer, IQJOlkProfile* device, IQJOlkSyncProgress* progress) override
    {
        HeldProgress held(progress, holdFolder, holdStep, holdCount, stop);
        return MapiManager::SyncProfilePair(computer, device, &held);
    }
    const wchar_t* holdFolder = L"";
    int holdStep = 0;
    int holdCount = 0;
    const wchar_t* stop = nullptr;
};

} // namespace

TEST(ProxyScreen, AProfilePairSynchronisesBothWaysUnderTheDialog)
{
    if (ScreenDir().empty())
        GTEST_SKIP() << "only for the screenshot check";
    TestUiHost host;
    OutlookRegistration outlook;
    ASSERT_TRUE(outlook.Register(11));
    auto* manager = new HeldManager();
    COlkManagerProxy* proxy = COlkManagerProxy::Create(manager);
    ASSERT_NE(proxy, nullptr);
    const std::wstring device = ScreenDir() + L"\\device\\";
    CreateDirectoryW(device.c_str(), nullptr);
    ASSERT_EQ(proxy->Initialize(device.c_str(), (device + L"PC").c_str()), 0);

    IQJOlkProfileList* computers = nullptr;
    ASSERT_EQ(proxy->GetProfiles(&computers), 0);
    IQJOlkProfile* computer = computers->FindByName(kComputerProfile);
    ASSERT_NE(computer, nullptr);
    IQJOlkProfile* profile = proxy->CreatePrivateProfile(kDeviceProfile);
    IQJOlkMsgStoreInfo* store = profile->CreateStore(nullptr);
    ASSERT_NE(store, nullptr);
    auto* devices = new MProfileList();
    devices->Add(profile);
    ASSERT_EQ(proxy->SavePrivateProfiles(devices), 0);
    ASSERT_EQ(computer->GetStore(0)->SetPartner(store), 0);
    for (const wchar_t* name : kFolders)
        ASSERT_EQ(ChildNamed(computer->GetStore(0)->GetRootFolder(), name)
                      ->SetPartner(kOlkRuleSynchronize, ChildNamed(store->GetRootFolder(), name)),
                  0);
    ASSERT_EQ(proxy->PairProfiles(computer, profile), 0);

    Stop(L"first", "result " + std::to_string(proxy->SyncProfilePair(computer, profile, nullptr)) + "\n");
    // Held at the fourth change of the second folder.
    manager->holdFolder = L"Calendar";
    manager->holdStep = kOlkStepItemChange;
    manager->holdCount = 4;
    manager->stop = L"held";
    Stop(L"second", "result " + std::to_string(proxy->SyncProfilePair(computer, profile, nullptr)) + "\n");
    // Held at the second item read, where the check clicks Cancel.
    manager->holdFolder = L"Inbox";
    manager->holdStep = kOlkStepItemRead;
    manager->holdCount = 2;
    manager->stop = L"cancel";
    const int cancelled = proxy->SyncProfilePair(computer, profile, nullptr);
    EXPECT_EQ(cancelled, -5);
    Stop(L"third", "result " + std::to_string(cancelled) + "\n");

    devices->Release();
    computers->Release();
    proxy->Release();
    ShutdownMapi();
}
