// The run object over real folder pairs: what the listeners hear and in
// which order, the kind masks, the exit codes (clean, no pairs, an
// exception in the middle of a pair), a pair replaced by the same computer
// folder written in other case, a pair whose listing failed, a device
// listing that may be incomplete, pairs that would leave their own folder,
// and two runs back to back on one object.
#include "core/language/CMultilangSupport.h"
#include "core/language/ErrorText.h"
#include "core/language/LanguageTable.h"
#include "platform/zip/ZipException.h"
#include "security/encryption/CDiskSize.h"
#include "storage/filesystem/WindowsFileSystem.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/run/CSyncProfile.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/progress/PlumeProgressBar.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::wstring BinFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

void WriteFile(const fs::path& path, std::size_t size = 16)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// A scratch folder with, per pair, a computer folder and a device folder.
struct Scratch {
    fs::path root;
    Scratch()
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        root = fs::path(temp) / (L"zsyncrun-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(++Counter()));
        fs::remove_all(root);
        fs::create_directories(root / L"profiles");
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static int& Counter()
    {
        static int counter = 0;
        return counter;
    }
    // A pair whose computer folder has files named `conflicts` where the
    // device has folders of those names (each fails under rule 2), and
    // `plain` files that copy.
    std::unique_ptr<CProfile> Pair(const std::wstring& name, const std::vector<std::wstring>& conflicts, int plain)
    {
        const fs::path computer = root / (name + L"-computer");
        const fs::path device = root / L"device" / name;
        fs::create_directories(computer);
        fs::create_directories(device);
        for (const auto& conflict : conflicts) {
            WriteFile(computer / conflict);
            fs::create_directories(device / conflict);
        }
        for (int i = 0; i < plain; ++i)
            WriteFile(computer / (L"plain" + std::to_wstring(i) + L".txt"));
        auto profile = std::make_unique<CProfile>((root / L"profiles" / (name + L".ini")).wstring());
        profile->SetBaseFolder((root / L"device").wstring());
        return profile;
    }
    std::wstring Computer(const std::wstring& name) const { return (root / (name + L"-computer")).wstring(); }
};

class Recorder : public ISyncNotification {
public:
    void OnItem(const std::wstring& computer, const std::wstring& device, DWORD error) override
    {
        Log(L"item " + fs::path(computer).filename().wstring() + L" " + std::to_wstring(error != 0));
        std::lock_guard<std::mutex> lock(m_lock);
        items.push_back({device, error});
    }
    void OnProfileSynced(CProfile* profile) override
    {
        if (bar)
            positions.push_back(bar->GetPos());
        Log(L"synced " + profile->GetName());
    }
    void OnSyncFinished() override
    {
        Log(L"finished");
        finished = true;
        if (lingerMs) {
            ::Sleep(lingerMs);
            Log(L"finished-returned");
        }
    }
    std::vector<std::wstring> Events()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }

    PlumeProgressBar* bar = nullptr;
    std::vector<float> positions;
    // The device path and the error of each OnItem.
    std::vector<std::pair<std::wstring, DWORD>> items;
    std::atomic<bool> finished{false};
    DWORD lingerMs = 0;

private:
    void Log(const std::wstring& event)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event);
    }
    std::mutex m_lock;
    std::vector<std::wstring> m_events;
};

int RunToEnd(CSyncProfile& run)
{
    EXPECT_TRUE(run.StartThread());
    EXPECT_TRUE(run.WaitForThread(60000));
    int code = 99;
    EXPECT_TRUE(run.GetExitCode(code));
    return code;
}

using Events = std::vector<std::wstring>;

} // namespace

TEST(SyncRun, FailuresInWalkOrderThenEachPairThenOneEnd)
{
    Scratch scratch;
    auto first = scratch.Pair(L"First", {L"a.txt", L"b.txt"}, 3);
    auto second = scratch.Pair(L"Second", {L"z.txt"}, 2);
    CSyncProfile run;
    run.SetRule(2);
    ASSERT_EQ(run.AddFolderPair(scratch.Computer(L"First"), first->GetFullPath(), first.get(), 2, true), 0);
    ASSERT_EQ(run.AddFolderPair(scratch.Computer(L"Second"), second->GetFullPath(), second.get(), 2, true), 0);
    PlumeProgressBar bar;
    Recorder recorder;
    recorder.bar = &bar;
    run.AddListener(&recorder, 0xFFFFFFFFu);
    run.SetProgressBar(&bar);
    run.SetKind(2);
    const int total = run.GetTotalItems();
    EXPECT_EQ(RunToEnd(run), 0);
    EXPECT_EQ(recorder.Events(), (Events{L"item a.txt 1", L"item b.txt 1", L"synced First", L"item z.txt 1",
                                         L"synced Second", L"finished"}));
    // The bar counts each side's listing: it grows pair by pair and ends full.
    EXPECT_EQ(bar.GetMax(), static_cast<float>(total));
    ASSERT_EQ(recorder.positions.size(), 2u);
    EXPECT_GT(recorder.positions[0], 0.0f);
    EXPECT_LT(recorder.positions[0], recorder.positions[1]);
    EXPECT_EQ(recorder.positions[1], static_cast<float>(total));
    EXPECT_TRUE(fs::exists(scratch.root / L"device" / L"First" / L"plain2.txt"));
}

TEST(SyncRun, MasksChooseWhatEachListenerHears)
{
    Scratch scratch;
    auto folders = scratch.Pair(L"Folders", {L"f.txt"}, 1);
    auto documents = scratch.Pair(L"Documents", {L"d.txt"}, 1);
    CSyncProfile run;
    run.SetRule(2);
    ASSERT_EQ(run.AddFolderPair(scratch.Computer(L"Folders"), folders->GetFullPath(), folders.get(), 2, true), 0);
    ASSERT_EQ(run.AddFolderPair(scratch.Computer(L"Documents"), documents->GetFullPath(), documents.get(), 4, true),
              0);
    Recorder pages, everything, documentsPage;
    run.AddListener(&pages, 2);
    run.AddListener(&everything, 0xFFFFFFFFu);
    run.AddListener(&documentsPage, 4);
    run.SetKind(4);
    EXPECT_EQ(RunToEnd(run), 0);
    EXPECT_EQ(pages.Events(), Events{});
    EXPECT_EQ(everything.Events(), (Events{L"item d.txt 1", L"synced Documents", L"finished"}));
    EXPECT_EQ(documentsPage.Events(), everything.Events());
    // The folder pairs were left alone.
    EXPECT_FALSE(fs::exists(scratch.root / L"device" / L"Folders" / L"plain0.txt"));
    EXPECT_TRUE(fs::exists(scratch.root / L"device" / L"Documents" / L"plain0.txt"));

    run.SetKind(2);
    EXPECT_EQ(RunToEnd(run), 0);
    EXPECT_EQ(pages.Events(), (Events{L"item f.txt 1", L"synced Folders", L"finished"}));
}

TEST(SyncRun, NoPairsStillEndsWithExitCodeOne)
{
    CSyncProfile run;
    Recorder recorder;
    run.AddListener(&recorder, 0xFFFFFFFFu);
    EXPECT_EQ(RunToEnd(run), 1);
    EXPECT_EQ(recorder.Events(), Events{L"finished"});
}

TEST(SyncRun, SameComputerFolderInOtherCaseReplacesThePairAndItsReservation)
{
    Scratch scratch;
    auto first = scratch.Pair(L"Data", {}, 1);
    WriteFile(scratch.root / L"Data-computer" / L"big.bin", 300000);
    auto second = scratch.Pair(L"Other", {}, 0);
    CDiskSize tracker(scratch.root.wstring()[0]);
    CSyncProfile run;
    run.SetDiskSize(&tracker);
    run.SetRule(2);
    const std::int64_t before = tracker.GetProjectedUsedBytes();
    ASSERT_EQ(run.AddFolderPair(scratch.Computer(L"Data"), first->GetFullPath(), first.get(), 2, true), 0);
    const std::int64_t reserved = tracker.GetProjectedUsedBytes() - before;
    ASSERT_GE(reserved, 300000);
    std::wstring lower = scratch.Computer(L"Data");
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(::towlower(c));
    ASSERT_EQ(run.AddFolderPair(lower, second->GetFullPath(), second.get(), 2, true), 0);
    ASSERT_EQ(run.GetPairCount(), 1u);
    EXPECT_EQ(run.GetPair(0)->GetProfile(), second.get());
    // Only the new pair's estimate stays reserved (the same folder again).
    EXPECT_EQ(tracker.GetProjectedUsedBytes() - before, reserved);
    EXPECT_TRUE(run.RemovePair(second.get()));
    EXPECT_EQ(tracker.GetProjectedUsedBytes(), before);
    EXPECT_FALSE(run.RemovePair(first.get()));
}

TEST(SyncRun, PairWhoseListingFailedIsReportedNotSynced)
{
    Scratch scratch;
    auto gone = scratch.Pair(L"Gone", {}, 2);
    auto fine = scratch.Pair(L"Fine", {}, 1);
    CSyncProfile run;
    run.SetRule(4);   // mirror to the device: a missing computer folder must not count as empty
    ASSERT_EQ(run.AddFolderPair(scratch.Computer(L"Gone"), gone->GetFullPath(), gone.get(), 2, true), 0);
    ASSERT_EQ(run.AddFolderPair(scratch.Computer(L"Fine"), fine->GetFullPath(), fine.get(), 2, true), 0);
    fs::remove_all(scratch.Computer(L"Gone"));
    Recorder recorder;
    run.AddListener(&recorder, 0xFFFFFFFFu);
    run.SetKind(2);
    EXPECT_EQ(RunToEnd(run), 0);
    EXPECT_EQ(recorder.Events(), (Events{L"item Gone-computer 1", L"synced Fine", L"finished"}));
}

namespace {

// A device side whose listings may lack items, as an archive whose
// directory was rebuilt from its entries' headers.
class IncompleteListing : public WindowsFileSystem {
public:
    const wchar_t* GetIncompleteListing() override { return L"X:\\My Folders\\Pair.zip"; }
    void Release() override {}
};

} // namespace

// Under the mirror towards the computer, what the device's incomplete
// listing lacks is not gone: the computer keeps it, and the run names the
// store to the listeners.
TEST(SyncRun, IncompleteDeviceListingIsToldAndDeletesNothing)
{
    Scratch scratch;
    auto profile = scratch.Pair(L"Pair", {}, 2);
    CSyncProfile run;
    run.SetRule(3);
    ASSERT_EQ(run.AddFolderPair(scratch.Computer(L"Pair"), profile->GetFullPath(), profile.get(), 2, true), 0);
    IncompleteListing device;
    run.GetPair(0)->SetFileSystems(profile->GetFileSystemManager()->GetFileSystem(0), &device);
    Recorder recorder;
    run.AddListener(&recorder, 0xFFFFFFFFu);
    run.SetKind(2);
    EXPECT_EQ(RunToEnd(run), 0);
    EXPECT_EQ(recorder.Events(), (Events{L"item Pair-computer 1", L"synced Pair", L"finished"}));
    ASSERT_EQ(recorder.items.size(), 1u);
    EXPECT_EQ(recorder.items[0].first, L"X:\\My Folders\\Pair.zip");
    EXPECT_EQ(recorder.items[0].second, static_cast<DWORD>(ERROR_FILE_CORRUPT));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(fs::exists(fs::path(scratch.Computer(L"Pair")) / (L"plain" + std::to_wstring(i) + L".txt")));
}

// A pair whose copy would not be a folder of its own inside the base
// folder, or whose computer folder is, holds or lies inside that folder,
// is refused; a sound pair of the same profile that joined before goes.
TEST(SyncRun, PairsThatWouldLeaveTheirOwnFolderAreRefused)
{
    Scratch scratch;
    const fs::path base = scratch.root / L"device";
    fs::create_directories(base / L"Other");
    const std::wstring computer = (scratch.root / L"computer").wstring();
    fs::create_directories(computer);
    CSyncProfile run;
    run.SetRule(4);
    for (const wchar_t* file : {L".ini", L"..ini", L"a..ini", L"CON.ini", L"x .ini"}) {
        CProfile profile((scratch.root / L"profiles" / file).wstring());
        profile.SetBaseFolder(base.wstring());
        EXPECT_EQ(run.AddFolderPair(computer, profile.GetFullPath(), &profile, 2, true), CSyncProfile::kBadRoots)
            << fs::path(file).string();
    }
    CProfile sound((scratch.root / L"profiles" / L"Sound.ini").wstring());
    sound.SetBaseFolder(base.wstring());
    for (const fs::path& overlapping : {base, base / L"Other", base / L"Other" / L"..", base / L"Sound" / L"sub"}) {
        ASSERT_EQ(run.AddFolderPair(computer, sound.GetFullPath(), &sound, 2, true), 0);
        EXPECT_EQ(run.AddFolderPair(overlapping.wstring(), sound.GetFullPath(), &sound, 2, true),
                  CSyncProfile::kBadRoots)
            << overlapping.string();
        EXPECT_EQ(run.GetPairCount(), 0u);
    }
}

TEST(SyncRun, BackToBackRunsNeverShareThePairs)
{
    Scratch scratch;
    auto profile = scratch.Pair(L"Twice", {L"c.txt"}, 1);
    CSyncProfile run;
    run.SetRule(2);
    ASSERT_EQ(run.AddFolderPair(scratch.Computer(L"Twice"), profile->GetFullPath(), profile.get(), 2, true), 0);
    Recorder recorder;
    recorder.lingerMs = 400;   // the first thread is still returning when the next run starts
    run.AddListener(&recorder, 0xFFFFFFFFu);
    run.SetKind(2);
    ASSERT_TRUE(run.StartThread());
    for (int i = 0; i < 3000 && !recorder.finished; ++i)
        ::Sleep(5);
    ASSERT_TRUE(recorder.finished);
    ASSERT_TRUE(run.StartThread());
    ASSERT_TRUE(run.WaitForThread(60000));
    int code = 99;
    EXPECT_TRUE(run.GetExitCode(code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(recorder.Events(),
              (Events{L"item c.txt 1", L"synced Twice", L"finished", L"finished-returned", L"item c.txt 1",
                      L"synced Twice", L"finished", L"finished-returned"}));
}

namespace {

// Plain folders whose copies throw once `throwAfter` copies went through
// (counted atomically: the pair's copy threads call it).
class ThrowingFileSystem : public WindowsFileSystem {
public:
    std::atomic<int> throwAfter{0};
    bool zipFailure = true;
    BOOL CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg* progress) override
    {
        if (throwAfter.fetch_sub(1) <= 0) {
            if (zipFailure)
                throw zip::ZipException(zip::ZipError::FileError, "device gone", ERROR_NOT_READY, L"X:\\gone.txt");
            throw std::runtime_error("out of order");
        }
        return WindowsFileSystem::CopyFile(source, target, failIfExists, progress);
    }
    void Release() override {}
};

// The start-up window's error texts, English.
class ErrorTextHost : public TestUiHost {
public:
    std::wstring FormatError(UINT ownCode, DWORD windowsCode, va_list args) override
    {
        ErrorText text(&CMultilangSupport::Instance());
        return text.Format(ownCode, windowsCode, args);
    }
};

} // namespace

TEST(SyncRun, ExceptionEndsTheRunWithItsErrorBoxAndTheEnd)
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    if (!language.IsLanguageLoaded(kEnglish))
        language.LoadLanguageLibrary(kEnglish, BinFile(L"LangENG.dll").c_str());
    language.SelectLanguage(kEnglish, true, true);
    ErrorTextHost host;
    std::mutex lock;
    std::vector<std::wstring> boxes;
    MessageBoxService::Instance().SetRunner([&](const MessageBoxRequest& request) {
        std::lock_guard<std::mutex> guard(lock);
        boxes.push_back(request.text ? request.text : L"");
        return 1;
    });
    for (const bool zipFailure : {true, false}) {
        Scratch scratch;
        auto before = scratch.Pair(L"Before", {}, 1);
        auto broken = scratch.Pair(L"Broken", {}, 3);
        auto after = scratch.Pair(L"After", {}, 1);
        CSyncProfile run;
        run.SetRule(2);
        for (CProfile* profile : {before.get(), broken.get(), after.get()})
            ASSERT_EQ(run.AddFolderPair(scratch.Computer(profile->GetName()), profile->GetFullPath(), profile, 2,
                                        true),
                      0);
        ThrowingFileSystem throwing;
        throwing.throwAfter = 1;
        throwing.zipFailure = zipFailure;
        run.GetPair(1)->SetFileSystems(broken->GetFileSystemManager()->GetFileSystem(0), &throwing);
        Recorder recorder;
        run.AddListener(&recorder, 0xFFFFFFFFu);
        run.SetKind(2);
        ASSERT_TRUE(run.StartThread());
        // The box is run by this thread's call queue.
        ASSERT_TRUE(PumpUntil([&] { return run.WaitForThread(0); }, 60000));
        int code = 0;
        EXPECT_TRUE(run.GetExitCode(code));
        EXPECT_EQ(code, -1);
        EXPECT_EQ(recorder.Events(), (Events{L"synced Before", L"finished"}));
    }
    MessageBoxService::Instance().SetRunner(nullptr);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind(L"Synchronization failed at file \"X:\\gone.txt\"\ndevice gone", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1].rfind(L"Synchronization failed", 0), 0u) << boxes[1];
    EXPECT_EQ(boxes[1].find(L"at file"), std::wstring::npos) << boxes[1];
}
