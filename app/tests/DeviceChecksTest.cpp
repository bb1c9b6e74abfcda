// The start-up's device checks and the main window's Sync All. The checks
// over described device trees are DISABLED_ cases that main_window_checks.py
// runs with the tree and the drive mappings set up from outside; Sync All
// runs over fake area pages here.
#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageStartup.h"
#include "app/CAppBlindWindow.h"
#include "app/CVelmoraDlg.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/StartupTestSupport.h"
#include "device/facade/IUSBAdapter.h"
#include "device/facade/SharedNotifier.h"
#include "security/encryption/CDiskSize.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "platform/framework/windows/MessageLoop.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/tests/SkinTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class StartupFixture : public testing::Test {
protected:
    void SetUp() override
    {
        window = OpenQuietStartup();
        ASSERT_NE(window, nullptr);
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& request) {
            boxes.push_back(request.text ? request.text : L"");
            return answer;
        });
    }
    void TearDown() override
    {
        MessageBoxService::Instance().SetRunner(nullptr);
        CloseQuietStartup(window);
    }

    std::wstring Text(UINT id) { return CMultilangSupport::Instance().GetString(id); }
    size_t Count(const std::wstring& text) const
    {
        size_t n = 0;
        for (const std::wstring& box : boxes)
            n += box == text;
        return n;
    }

    std::unique_ptr<QuietStartup> window;
    std::vector<std::wstring> boxes;
    int answer = MB_RESULT_OK;
};

using DeviceChecks = StartupFixture;

// Sticks R (serial ZLOCK-R) and S as the device stand-in describes them: its
// tree file, named in the registry before the start-up window binds the
// device adapter.
class LockDeviceChecks : public StartupFixture {
protected:
    static std::string Stick(const char* serial, const char* letter)
    {
        return std::string("device serial=\"") + serial + "\" vid=0781 pid=5567 present=yes\n"
               + "disk vendor=Lock product=Stick number=" + (letter[0] == 'R' ? "5" : "6") + "\n"
               + "volume letter=" + letter + " type=2 size=1000000\n";
    }
    void SetUp() override
    {
        ASSERT_TRUE(WriteBytes(tree, Stick("ZLOCK-R", "R") + Stick("ZLOCK-S", "S")));
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kHostSim, L"DeviceTree", REG_SZ, tree.c_str(),
                                    static_cast<DWORD>((tree.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        StartupFixture::SetUp();
    }
    void TearDown() override
    {
        StartupFixture::TearDown();
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kHostSim, L"DeviceTree");
    }

    static constexpr const wchar_t* kHostSim = L"Software\\Vrokmar\\Zentavo\\HostSim";
    ScratchFolder devices;
    const std::wstring tree = devices / L"devices.tree";
};

} // namespace

// No device present: message 42 after each of the two passes and at the
// final check, and the start-up ends.
TEST_F(DeviceChecks, DISABLED_NoDevice)
{
    EXPECT_FALSE(window->RefreshDevices());
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(Count(Text(42)), 3u);
    EXPECT_FALSE(Text(42).empty());
}

// Two sticks, none current, no "-l": the chooser runs; closed, the start-up ends.
TEST_F(DeviceChecks, DISABLED_TwoSticksChooserCancelled)
{
    ASSERT_TRUE(window->RefreshDevices());
    EXPECT_EQ(window->ArrivedDevices().size(), 2u);
    std::atomic<HWND> chooser{nullptr};
    std::thread closer([&] {
        for (int i = 0; i < 300 && !chooser; ++i) {
            HWND top = window->GetTopDialog();
            if (top && ::IsWindowVisible(top))
                chooser = top;
            else
                ::Sleep(50);
        }
        if (chooser)
            ::PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
    });
    const auto result = window->RunDeviceChecks(0);
    closer.join();
    EXPECT_NE(chooser.load(), nullptr) << "no device chooser";
    EXPECT_EQ(result, CAppBlindWindow::CheckResult::kRefuse);
    EXPECT_TRUE(boxes.empty());
}

// One stick on R: the checks pass; the program copy on R: is replaced or
// kept by its version (compared from outside), the drive letters are set.
TEST_F(DeviceChecks, DISABLED_OneStickOnR)
{
    ScratchFolder host;
    window->SetEnvVariable(L"QVX_HOST_EXEC_PATH", host / L"Zentavo");
    window->SetEnvVariable(L"QVX_HOST_TEMP_PATH", host / L"Zentavo\\Temp");
    window->SetEnvVariable(L"QVX_HOST_APPDATA_PATH", host / L"AppData");
    window->PrepareHostFolders();
    ASSERT_TRUE(window->RefreshDevices());
    EXPECT_EQ(window->RunDeviceChecks(L'R'), CAppBlindWindow::CheckResult::kGoOn);
    EXPECT_EQ(window->GetEnvVariable(L"QVX_DEVICE_DATA_LETTER"), L"R:");
    EXPECT_EQ(window->GetEnvVariable(L"QVX_DEVICE_EXE_LETTER"), L"R:");
    EXPECT_EQ(window->GetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE"), L"true");
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : std::string(boxes[0].begin(), boxes[0].end()));
}

// A data drive that refuses the test write: three tries 500 ms apart, then
// message 367 with the drive letter and the text of message 183.
TEST_F(DeviceChecks, DISABLED_DataDriveRefusesWrites)
{
    ASSERT_TRUE(window->RefreshDevices());
    const DWORD start = ::GetTickCount();
    EXPECT_FALSE(window->InitDriveLetters(true));
    EXPECT_GE(::GetTickCount() - start, 1000u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L"W:\\"), std::wstring::npos);
    EXPECT_NE(boxes[0].find(Text(183)), std::wstring::npos);
    EXPECT_EQ(boxes[0].find(L"%"), std::wstring::npos);
}

// The capacity figures of the drive ZENTAVO_TEST_DRIVE names, for the
// outside comparison with statvfs.
TEST(DiskSize, DISABLED_PrintTotal)
{
    wchar_t letter[8] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"ZENTAVO_TEST_DRIVE", letter, 8), 0u);
    CDiskSize size(letter[0]);
    std::printf("total=%llu\n", static_cast<unsigned long long>(size.GetTotalBytes()));
}

namespace {

struct FakeSettingsPage : ISyncAllSettingsPage {
    bool ticked[kSyncAllAreas] = {};
    int shown = 0;
    int scheduled = 0;
    bool IsAreaChecked(SyncAllArea area) override { return ticked[static_cast<int>(area)]; }
    void ShowSyncAllPage() override { ++shown; }
    void UpdateSchedule() override { ++scheduled; }
};

struct FakeAreaPage : ISyncAllAreaPage {
    FakeAreaPage(char name, std::string& log) : name(name), log(log) {}
    char name;
    std::string& log;
    bool usable = true;
    bool succeeds = true;
    bool CanSync() override { return usable; }
    bool SyncForAll() override
    {
        log += name;
        return succeeds;
    }
};

using SyncAll = StartupFixture;

} // namespace

TEST_F(SyncAll, AreasRunInOrderAndOnlyAFullSuccessIsReported)
{
    struct Case {
        const char* name;
        bool ticked[4];
        bool usable[4];
        bool succeeds[4];
        const char* ran;
        UINT message;   // 0: none
        bool report;
    };
    const Case cases[] = {
        {"all ticked and fine", {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, "FODS", 292, true},
        {"no report asked", {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, "FODS", 0, false},
        {"nothing ticked", {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, "", 544, true},
        {"outlook alone fails", {0, 1, 0, 0}, {1, 1, 1, 1}, {1, 0, 1, 1}, "O", 0, true},
        {"folders fail after the others", {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 0}, "FODS", 0, true},
        {"a ticked area cannot run", {1, 0, 1, 0}, {1, 1, 0, 1}, {1, 1, 1, 1}, "F", 0, true},
        {"two of four ticked", {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, "DS", 292, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        std::string log;
        FakeSettingsPage settings;
        FakeAreaPage areas[4] = {{'F', log}, {'O', log}, {'D', log}, {'S', log}};
        CVelmoraDlg main(*window);
        main.SetSyncAllSettings(&settings);
        for (int i = 0; i < 4; ++i) {
            settings.ticked[i] = c.ticked[i];
            areas[i].usable = c.usable[i];
            areas[i].succeeds = c.succeeds[i];
            main.SetSyncAllArea(static_cast<SyncAllArea>(i), &areas[i]);
        }
        main.RunSyncAll(c.report);
        EXPECT_EQ(log, c.ran);
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], Text(c.message));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(settings.shown, c.message == 544 ? 1 : 0);
        EXPECT_EQ(settings.scheduled, 1);
        EXPECT_FALSE(window->IsSyncAllMode());
        EXPECT_FALSE(main.IsBusy());
    }
}

TEST_F(SyncAll, BusyWindowOrMissingSettingsPageRunsNothing)
{
    std::string log;
    FakeSettingsPage settings;
    settings.ticked[0] = true;
    FakeAreaPage favourites('F', log);
    CVelmoraDlg main(*window);
    main.SetSyncAllArea(SyncAllArea::kFavorites, &favourites);
    main.RunSyncAll(true);
    EXPECT_EQ(log, "");
    main.SetSyncAllSettings(&settings);
    main.SetBusy(true);
    main.RunSyncAll(true);
    EXPECT_EQ(log, "");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(settings.scheduled, 0);
}

TEST(StartupVersion, DeviceCopyIsComparedAsFourNumbers)
{
    struct Case {
        const wchar_t* version;
        bool older;
    } const cases[] = {
        {L"10.0.0.0", false}, {L"3.0.3.0", false}, {L"3.0.10.0", false}, {L"4.0.0.0", false},
        {L"3.0.2.9", true},   {L"2.99.99.99", true}, {L"", true},        {L"3.0.3", true},
        {L"3.0.3.0.1", true}, {L"a.b.c.d", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDeviceCopyOlder(c.version), c.older) << std::string(c.version, c.version + wcslen(c.version));
}

namespace {

INT_PTR g_promptResult = 0;
int g_promptRuns = 0;

INT_PTR ScriptedPrompt(CAppBlindWindow&)
{
    ++g_promptRuns;
    return g_promptResult;
}

} // namespace

// Only an accepted password or a quit request let the start-up on; the
// device gone (1) or a prompt that could not run (-1) refuse.
TEST_F(DeviceChecks, EncryptionPromptResultsAndTheExtensionSetting)
{
    CAppBlindWindow::SetPasswordPromptRunner(&ScriptedPrompt);
    for (auto [result, goOn] : {std::pair{INT_PTR(0), true}, {INT_PTR(2), true}, {INT_PTR(1), false},
                                {INT_PTR(-1), false}, {INT_PTR(3), false}}) {
        g_promptResult = result;
        EXPECT_EQ(window->AskEncryptionPassword(), goOn) << result;
    }
    EXPECT_EQ(g_promptRuns, 5);
    CAppBlindWindow::SetPasswordPromptRunner(nullptr);

    ScratchFolder scratch;
    window->GetConfiguration().SetIndependentFile((scratch / L"computerIndependent.ini").c_str());
    for (auto [text, on] : {std::pair{L"1", true}, {L"0", false}, {L"yes", false}, {L"1", true}}) {
        window->GetConfiguration().WriteSetting(7, text);
        window->LoadEncFileExtensionSetting();
        EXPECT_EQ(window->UseEncFileExtension(), on) << text;
        EXPECT_EQ(EncFileExtensionSetting::Get(), on) << text;
    }
    EncFileExtensionSetting::Set(false);
}

// The workstation lock under the start-up window: armed (row 32), the
// device going locks the workstation and the program keeps running; the
// quit request is ignored while locked; another device does not unlock. A
// program device without a serial number could never unlock: its going
// ends the program as usual and locks nothing.
TEST_F(LockDeviceChecks, WorkstationLockFollowsTheDeviceEvents)
{
    IUSBAdapter* adapter = window->GetUsbAdapter();
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(adapter->EnumerateDevices(true, nullptr));
    ASSERT_TRUE(adapter->SelectDevice(L'R'));
    ScratchFolder host;
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"\\Deskbolt.dll").c_str(), (host / L"Deskbolt.dll").c_str(), FALSE));
    window->SetEnvVariable(L"QVX_HOST_EXEC_PATH", host.Path());
    window->SetEnvVariable(L"QVX_DEVICE_DATA_PATH", host / L"data");
    window->GetConfiguration().SetIndependentFile((host / L"computerIndependent.ini").c_str());
    window->GetConfiguration().SetDependentFile((host / L"computerDependent.ini").c_str());
    window->GetConfiguration().WriteSetting(DeskboltController::kRowArmed, L"1");
    ASSERT_TRUE(window->StartDeskbolt(false));
    EXPECT_TRUE(window->IsDeskboltStarted());
    DeskboltController* lock = window->GetDeskboltController();
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->IsLocked());
    EXPECT_TRUE(window->IsDeskboltActive());

    window->OnDeviceArrived(L'R');
    window->OnDeviceRemoved(L'R');
    EXPECT_TRUE(lock->IsLocked());

    window->SetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE", L"true");
    window->SendMessage(AppUiHost().GetAppRegisteredMessage(), 1, 0);
    EXPECT_FALSE(window->IsQuitRequested());
    EXPECT_EQ(window->GetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE"), L"true");

    window->OnDeviceArrived(L'S');
    EXPECT_TRUE(lock->IsLocked()) << "S is not the unlocking device";
    EXPECT_TRUE(lock->Unlock());
    EXPECT_FALSE(lock->IsLocked());
    EXPECT_TRUE(boxes.empty());

    ASSERT_TRUE(WriteBytes(tree, Stick("", "R") + Stick("ZLOCK-S", "S")));
    ASSERT_TRUE(adapter->EnumerateDevices(true, nullptr));
    ASSERT_TRUE(adapter->SelectDevice(L'R'));
    ASSERT_TRUE(window->StartDeskbolt(false));
    lock = window->GetDeskboltController();
    const UINT request = AppUiHost().GetAppRegisteredMessage();
    auto quitAsked = [&] {
        bool asked = false;
        MSG posted{};
        while (::PeekMessageW(&posted, window->Hwnd(), request, request, PM_REMOVE))
            asked = asked || posted.wParam == 1;
        return asked;
    };
    window->OnDeviceRemoved(L'S');   // R is the one device left
    quitAsked();
    window->OnDeviceArrived(L'R');
    window->OnDeviceRemoved(L'R');
    EXPECT_FALSE(lock->IsLocked()) << "a lock that no device could end";
    EXPECT_TRUE(quitAsked()) << "the program ends as without a lock";
}
