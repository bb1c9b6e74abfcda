// The security backup against the scripted adapter: the user's files go to
// the PC and back around a re-partition, nothing deletes the only copy of a
// file, and every device job, worker and re-plug wait ends its dialog.
#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "core/tests/ScratchFiles.h"
#include "device/facade/SharedNotifier.h"
#include "device/tests/DeviceTestSupport.h"
#include "security/device/BackupWorker.h"
#include "security/device/CResizeExplanationDlg.h"
#include "security/device/SecurityBackup.h"
#include "security/device/tests/ChooserTestHost.h"
#include "security/device/tests/AreaFiles.h"
#include "security/device/tests/ScriptedAdapter.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace {

using namespace areafiles;
using Clock = std::chrono::steady_clock;

// Runs message boxes on this thread, as the start-up window does.
class BackupHost : public ChooserHost {
public:
    DWORD GetUiThreadId() override { return m_thread; }

private:
    // Taken when the host is built, so the host must be created on the thread that is to run the
    // message boxes.
    DWORD m_thread = GetCurrentThreadId();
};

// Gives each test its own host and device folders, an environment that names them, and the
// scripted adapter behind the letters P and Q. The environment and the message box runner point
// into the fixture, so TearDown detaches both before the members are destroyed.
class SecurityBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = MakeScratch(L"t");
        area1 = ScriptedAdapter::kPublicFolder;
        area2 = ScriptedAdapter::kPrivateFolder;
        hostExec = scratch + L"\\host\\Zentavo";
        settings = scratch + L"\\device\\settings";
        CreateDirectoryTree(settings.c_str(), false);
        CreateDirectoryTree((hostExec + L"\\Temp").c_str(), false);
        environment.Set(L"QVX_HOST_EXEC_PATH", hostExec);
        environment.Set(L"QVX_HOST_TEMP_PATH", hostExec + L"\\Temp");
        environment.Set(L"QVX_HOST_APPDATA_PATH", scratch + L"\\appdata\\Vrokmar\\Zentavo");
        environment.Set(L"QVX_DEVICE_APP_SETTINGS_PATH", settings);
        SetAppEnvironment(&environment);
        // Set before the wipe because WipeAreas skips an empty path; files left by an earlier test
        // would otherwise stay in the areas.
        adapter.areaFolder1 = area1;
        adapter.areaFolder2 = area2;
        adapter.WipeAreas();
        // Written through the folder and read back through the letter. If P: is not mapped to the
        // folder, the fatal assertion ends the test here, before its body runs.
        WriteFile(area1 + L"\\probe", "probe");
        ASSERT_EQ(ReadFile(L"P:\\probe"), "probe") << "the area letter does not reach its folder";
        DeleteFileW((area1 + L"\\probe").c_str());
        adapter.areaFolder1 = area1;
        adapter.areaFolder2 = area2;
        adapter.letter1 = L'P';
        adapter.letter2 = L'Q';
        // Each box is recorded and answered with OK at once, so no test waits for a user and the
        // texts can be checked afterwards.
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& request) {
            boxes.push_back(request.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // A job still running could wipe the areas or report while the set-up is being taken
        // apart, so the threads are joined first.
        adapter.WaitIdle();
        // The runner captures this and must not outlive the fixture.
        MessageBoxService::Instance().SetRunner(nullptr);
        if (!keepAreas)
            adapter.WipeAreas();
        SetAppEnvironment(nullptr);
        DeleteDirectoryTree(scratch.c_str(), nullptr, false);
    }

    std::wstring scratch, area1, area2, hostExec, settings;
    EnvironmentMap environment;
    BackupHost host;
    ScriptedAdapter adapter;
    std::vector<std::wstring> boxes;
    bool keepAreas = false;
};

// The pages' protocol without its dialogs: the explanation is recorded.
class Backup : public SecurityBackup {
public:
    std::vector<std::pair<float, float>> explained;
    int pagesWritten = 0;
    bool writePages = false;

protected:
    // Records the two sizes instead of opening a modal dialog, which would hold the test until
    // somebody closed it.
    void ShowResizeExplanation(float totalMB, float privateMB) override
    {
        explained.emplace_back(totalMB, privateMB);
    }
    bool WriteLostAndFoundPages(const std::wstring&, const std::wstring& folder) override
    {
        // Counts the calls, including those that write nothing. The folder must end in a
        // backslash, because the file names are appended to it directly.
        ++pagesWritten;
        if (!writePages)
            return false;
        WriteFile(folder + L"Lost And Found.html", "<html>classic</html>");
        WriteFile(folder + L"StuffBak.html", "<html>stuffbak</html>");
        return true;
    }
};

} // namespace

TEST_F(SecurityBackupTest, FilesSurviveARepartitionInBothDirections)
{
    // The first case asks for 512 * 1024 = 524288 KB, a private area of 512 MB on the adapter's
    // 1024 MB. The second asks for 0, which leaves a public area alone.
    struct Case {
        bool fromPublic;
        uint32_t secureKB;
    } cases[] = {{true, 512 * 1024}, {false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromPublic ? "public to private" : "private to public");
        const std::wstring& from = c.fromPublic ? area1 : area2;
        const std::wstring& to = c.fromPublic ? area2 : area1;
        FillArea(from);
        const auto original = Snapshot(from);
        // Guards the comparisons below: two empty snapshots would also be equal.
        ASSERT_GT(original.size(), 10u);

        Backup backup;
        ASSERT_TRUE(backup.BackupOrRestore(c.fromPublic, false));
        // Configure takes both passwords by reference and must leave them empty, so they are set
        // anew in each case.
        std::wstring current = L"old secret", fresh = L"new secret";
        ASSERT_TRUE(backup.Configure(current, fresh, L"hint", c.secureKB, 0, 0, true));
        EXPECT_TRUE(current.empty());
        EXPECT_TRUE(fresh.empty());
        // The job empties both areas. What is found in the receiving area later can therefore only
        // have come out of the backup.
        EXPECT_TRUE(Snapshot(from).empty()) << "the re-partition did not wipe the area";
        // The restore goes to the opposite area: files backed up from the public area (true) are
        // restored with false, into the private one.
        ASSERT_TRUE(backup.BackupOrRestore(!c.fromPublic, true));
        EXPECT_EQ(Snapshot(to), original);
        EXPECT_FALSE(Exists(SecurityBackup::BackupFolder())) << "a verified restore keeps no backup";
        EXPECT_TRUE(backup.MovedAsideFolder().empty());
        EXPECT_TRUE(boxes.empty());
        // The job reports its result from its own thread and may not have ended yet.
        adapter.WaitIdle();
        // The receiving area of the first case is the source of the second, so it has to be empty
        // before FillArea runs again.
        DeleteDirectoryTree(to.c_str(), nullptr, false);
        CreateDirectoryTree(to.c_str(), false);
    }
}

TEST_F(SecurityBackupTest, BackupFolderIsPreparedForTheReceivingArea)
{
    const wchar_t* publicOnly[] = {L"Lost And Found.txt", L"Lost And Found.html", L"StuffBak.html",
                                   L"StuffBak label.gif", L"security_tests.exe"};
    // The label is looked for in the program's host folder, so it is put there once for all cases.
    WriteFile(hostExec + L"\\StuffBak label.gif", "GIF89a label");
    struct Case {
        bool publicArea, restore, detailsFile, pagesWritten;
        bool publicFilesLeft;   // the public-only files seeded into the folder stay
        bool pagesAndLabel;     // pages and label are in the folder afterwards
    } cases[] = {
        {false, true, true, true, false, false},    // restore into the private area: all five go
        {true, true, true, true, true, true},       // restore into the public area: nothing changes
        {false, false, true, true, true, true},     // private backup with details: pages and label
        {false, false, false, true, false, false},  // private backup without details: nothing added
        {false, false, true, false, false, false},  // pages not written: no label either
        {true, false, true, true, false, false},    // public backup: nothing added
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "public " << c.publicArea << " restore " << c.restore << " details "
                                        << c.detailsFile << " pages " << c.pagesWritten);
        // PrepareBackupFolder gets the path with its trailing backslash, and the tests append
        // names to it in the same way.
        const std::wstring folder = scratch + L"\\prepare\\";
        DeleteDirectoryTree((scratch + L"\\prepare").c_str(), nullptr, false);
        CreateDirectoryTree(folder.c_str(), false);
        // Just the restore cases start with the five files in place. In a backup case the folder
        // holds keep.txt alone, so a page or label found afterwards was added by the call.
        if (c.restore) {
            for (const wchar_t* name : publicOnly)
                WriteFile(folder + name, "public");
        }
        WriteFile(folder + L"keep.txt", "user data");
        // The settings folder outlives the case, so a case without details has to remove the file
        // that an earlier one wrote.
        if (c.detailsFile)
            WriteFile(settings + L"\\Lost And Found.txt", "[Owner]\r\nName=A\r\n");
        else
            DeleteFileW((settings + L"\\Lost And Found.txt").c_str());
        Backup backup;
        backup.writePages = c.pagesWritten;
        // Success is expected in every case, also where the pages could not be written: missing
        // pages must not stop a backup.
        EXPECT_TRUE(backup.PrepareBackupFolder(folder, c.publicArea, c.restore));
        EXPECT_EQ(ReadFile(folder + L"keep.txt"), "user data");
        if (c.restore) {
            for (const wchar_t* name : publicOnly)
                EXPECT_EQ(Exists(folder + name), c.publicFilesLeft) << std::string(name, name + wcslen(name));
        } else {
            EXPECT_EQ(Exists(folder + L"Lost And Found.html"), c.pagesAndLabel);
            EXPECT_EQ(Exists(folder + L"StuffBak.html"), c.pagesAndLabel);
            EXPECT_EQ(Exists(folder + L"StuffBak label.gif"), c.pagesAndLabel);
            if (c.pagesAndLabel) {
                EXPECT_EQ(ReadFile(folder + L"StuffBak label.gif"), "GIF89a label");
            }
            // The details file decides whether pages are added, but it is not itself put into a
            // backup.
            EXPECT_FALSE(Exists(folder + L"Lost And Found.txt"));
        }
    }
}

// An earlier backup may hold the only copy of the user's files: a failed
// re-partition or restore leaves it, and the next backup moves it aside
// whole and starts from an empty folder.
TEST_F(SecurityBackupTest, NoBackupIsEverDeletedBeforeItsRestoreIsVerified)
{
    FillArea(area1);
    const auto original = Snapshot(area1);
    Backup backup;
    ASSERT_TRUE(backup.BackupOrRestore(true, false));
    const std::wstring folder = SecurityBackup::BackupFolder();
    // BackupFolder ends in a backslash, which is cut off for the snapshots of the folder as a
    // whole.
    const std::wstring folderPath = folder.substr(0, folder.size() - 1);

    // The job still runs to its end but wipes nothing and reports 0, so the failure arrives as a
    // result and not as a refused call.
    adapter.jobSucceeds = false;
    std::wstring a = L"x", b = L"y";
    EXPECT_FALSE(backup.Configure(a, b, L"", 1024, 0, 0, true));
    // The passwords must be cleared on the failing path too, not just after a success.
    EXPECT_TRUE(a.empty() && b.empty());
    EXPECT_EQ(Snapshot(folderPath), original) << "a failed re-partition touched the backup";

    // The next backup, of another area's content.
    WriteFile(area1 + L"\\only-new.txt", "new");
    // One file is added and a folder is deleted, so the second tree differs from the first both
    // ways. A new backup mixed with remains of the old one would not match it.
    DeleteDirectoryTree((area1 + L"\\a").c_str(), nullptr, false);
    const auto second = Snapshot(area1);
    ASSERT_TRUE(backup.BackupOrRestore(true, false));
    const std::wstring aside = backup.MovedAsideFolder();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(Snapshot(aside), original) << "the earlier backup was not kept whole";
    EXPECT_EQ(Snapshot(folderPath), second) << "the new backup did not start empty";
    // Exactly one box, for the folder moved aside; the failed re-partition before it is not
    // announced by a box of its own.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(aside), std::wstring::npos) << "the user was not told where the backup is";

    // A restore that fails half-way keeps the backup: the area holds a
    // folder where a file must go.
    adapter.jobSucceeds = true;
    std::wstring c = L"", d = L"z";
    ASSERT_TRUE(backup.Configure(c, d, L"", 1024, 0, 0, true));
    // Folders occupy the file's final name and its partial name, so the copy can neither be
    // written nor renamed into place. They are made after Configure, because the re-partition
    // empties the area.
    CreateDirectoryTree((area2 + L"\\only-new.txt").c_str(), false);
    CreateDirectoryTree((area2 + L"\\only-new.txt" + BackupWorker::kPartSuffix).c_str(), false);
    EXPECT_FALSE(backup.BackupOrRestore(false, true));
    EXPECT_EQ(Snapshot(folderPath), second) << "a failed restore lost the backup";
    DeleteDirectoryTree(aside.c_str(), nullptr, false);
}

// The copy is stopped at each file in turn (a folder stands where its copy
// goes): every file of the target is then its old or its new version.
TEST_F(SecurityBackupTest, StoppedCopyLeavesEveryFileOldOrNew)
{
    const std::wstring source = scratch + L"\\src", target = scratch + L"\\dst";
    FillArea(source);
    const auto fresh = Snapshot(source);
    std::vector<std::wstring> files;
    // Folders are left out, since a stopped copy can only cut a file. The names are later appended
    // to the target with no separator in between.
    for (const auto& [name, entry] : fresh)
        if (entry.content != "<dir>")
            files.push_back(name);
    for (size_t n = 0; n < files.size(); ++n) {
        SCOPED_TRACE(std::string(files[n].begin(), files[n].end()));
        // Each round starts from a fresh target where every file holds the old version, so files
        // copied in an earlier round cannot hide a loss.
        DeleteDirectoryTree(target.c_str(), nullptr, false);
        CreateDirectoryTree(target.c_str(), false);
        for (const std::wstring& name : files)
            WriteFile(target + name, "old version");
        // A folder under the partial name keeps the worker from writing this one copy, which stops
        // the run at file n.
        CreateDirectoryTree((target + files[n] + BackupWorker::kPartSuffix).c_str(), false);
        IoProgressDlg dialog;
        // Asked for before Start, because the worker's thread begins before RunModal opens the
        // window.
        dialog.SetWaitForWindow();
        BackupWorker worker({source}, &dialog);
        auto thread = worker.Start(target);
        ASSERT_NE(thread, nullptr);
        dialog.RunModal(thread->Get(), FALSE);
        EXPECT_TRUE(dialog.HasFailed());
        // The blocked file must still be the old one. The others may be either, depending on
        // whether the worker reached them before it stopped.
        EXPECT_EQ(ReadFile(target + files[n]), "old version");
        for (const std::wstring& name : files) {
            const std::string now = ReadFile(target + name);
            EXPECT_TRUE(now == "old version" || now == fresh.at(name).content)
                << std::string(name.begin(), name.end()) << " is cut or lost";
        }
    }
}

TEST_F(SecurityBackupTest, ThrowingWorkerEndsItsDialogAsFailed)
{
    class Throwing : public BackupWorker {
    public:
        using BackupWorker::BackupWorker;
        bool fileError = false;

    protected:
        // Only the copying of a single file is replaced, so the thread, the walk over the source
        // and the handling of exceptions are those of the real worker.
        bool CopyOneFile(const std::wstring& from, const std::wstring&, const std::wstring&) override
        {
            // Two kinds are tried: the worker's own error type with its path and text, and a
            // standard exception that it does not throw on purpose.
            if (fileError)
                throw BackupFileError{from, ERROR_DISK_FULL, L"the disk is full"};
            throw std::runtime_error("broken");
        }
    };
    const std::wstring source = scratch + L"\\src";
    WriteFile(source + L"\\one.txt", "1");
    for (bool fileError : {true, false}) {
        IoProgressDlg dialog;
        dialog.SetWaitForWindow();
        Throwing worker({source}, &dialog);
        worker.fileError = fileError;
        const auto started = Clock::now();
        auto thread = worker.Start(scratch + L"\\dst");
        ASSERT_NE(thread, nullptr);
        dialog.RunModal(thread->Get(), FALSE);
        // The dialog is modal, so an exception that ended the thread without closing it would hold
        // the test. The limit also catches a dialog that closes late.
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1000));
        EXPECT_TRUE(dialog.HasFailed());
        // Starts at 0, so a call that leaves it untouched cannot pass for the expected code, -1
        // stored as 4294967295.
        DWORD code = 0;
        EXPECT_TRUE(thread->GetExitCode(code));
        EXPECT_EQ(code, static_cast<DWORD>(-1));
    }
}

TEST_F(SecurityBackupTest, ReplugWaitFailsWithoutARestartReport)
{
    Backup backup;
    // The scripted restart reports after about 100 ms, well within 1500 ms, while a missing report
    // costs the test just a second and a half.
    backup.SetReplugWaitMs(1500);
    EXPECT_TRUE(backup.ReplugDevice());
    // Joins the first restart's thread, so its report cannot arrive during the next wait.
    adapter.WaitIdle();
    adapter.restartReports = false;
    const auto started = Clock::now();
    EXPECT_FALSE(backup.ReplugDevice()) << "the wait took the previous wait's success";
    // A loose bound over the 1500 ms limit: it leaves room for a slow machine and still tells a
    // time-out from a wait without end.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    adapter.restartReports = true;
    // Now a report does come, but with the value 0. The wait must judge the value and not merely
    // the arrival.
    adapter.restartValue = 0;
    EXPECT_FALSE(backup.ReplugDevice());
}

TEST_F(SecurityBackupTest, ConfigureExplainsAndLogsInOnlyWithAPrivateArea)
{
    // The explanation depends on the size alone, the login on the re-plug as well: 502 MB without
    // a re-plug request is explained but not logged in.
    struct Case {
        uint32_t secureKB;
        bool replug;
        bool explained;
        bool login;
    } cases[] = {{0, true, false, false}, {502 * 1024, true, true, true}, {502 * 1024, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.secureKB << " replug " << c.replug);
        // The cases share the fixture's adapter, and a login recorded in one would count for the
        // next.
        adapter.calls.clear();
        adapter.jobAsksReplug = c.replug;
        Backup backup;
        std::wstring current = L"old", fresh = L"brand new";
        EXPECT_TRUE(backup.Configure(current, fresh, L"", c.secureKB, 0, 0, true));
        // The job's thread reads jobAsksReplug, which the next round sets, so it has to be
        // finished by then.
        adapter.WaitIdle();
        ASSERT_EQ(backup.explained.size(), c.explained ? 1u : 0u);
        if (c.explained) {
            // The adapter reports 1024 MB, but the total explained is 1004 MB, 20 MB less. With
            // 502 MB private, 502 MB remain public.
            EXPECT_FLOAT_EQ(backup.explained[0].first, 1004.0f);
            EXPECT_FLOAT_EQ(backup.explained[0].second, 502.0f);
        }
        const bool loggedIn = std::find(adapter.calls.begin(), adapter.calls.end(), "login") != adapter.calls.end();
        EXPECT_EQ(loggedIn, c.login);
        if (c.login) {
            // It has to be the new password: the finished re-partition has stored it, and the
            // adapter accepts no other. Configure must use it before clearing the string.
            EXPECT_EQ(adapter.loginPassword, L"brand new");
        }
        EXPECT_TRUE(current.empty() && fresh.empty());
    }
    // The adapter now refuses each job at once and sends no report, so both calls have to fail
    // from the return value instead of waiting for a result.
    adapter.postJobs = false;
    Backup backup;
    std::wstring current = L"old", fresh = L"new";
    EXPECT_FALSE(backup.Configure(current, fresh, L"", 0, 0, 0, true));
    EXPECT_FALSE(backup.ReformatDevice());
    EXPECT_TRUE(current.empty() && fresh.empty());
}

TEST_F(SecurityBackupTest, WithoutAnAreaLetterNothingIsCopied)
{
    // Without a device the adapter answers 0 for the area letters, although letter1 and letter2
    // are still set.
    adapter.device = false;
    Backup backup;
    EXPECT_FALSE(backup.BackupOrRestore(true, false));
    EXPECT_FALSE(backup.HasFreeSpace());
    // The refusal must come before anything is created, as an empty backup folder could later be
    // taken for a backup.
    EXPECT_FALSE(Exists(SecurityBackup::BackupFolder()));
}

TEST(ResizeExplanation, ShowsBothSizesOfAnEvenSplit)
{
    // The explanation's wording comes from the host's language library, so the host has to exist
    // before the dialog asks for it.
    ChooserHost host;
    CResizeExplanationDlg dialog(1004.0f, 502.0f, nullptr);
    // The dialog is given the total and the private size and derives the public one: 1004 - 502 =
    // 502.
    EXPECT_FLOAT_EQ(dialog.PublicMB(), 502.0f);
    const std::wstring text = dialog.ExplanationText();
    EXPECT_NE(text.find(L"public partition (502.00 MB)"), std::wstring::npos);
    EXPECT_NE(text.find(L"private partition (502.00 MB)"), std::wstring::npos);
}

// The copy of a child process that is killed at ever later moments: every
// file of the target is then its old or its new version, never cut, and the
// source is untouched. The child is this program with ZENTAVO_BACKUP_CHILD
// naming source and target.
TEST(BackupKill, Child)
{
    wchar_t value[2048] = {};
    // The call returns 0 when the variable is not set, as in an ordinary run, and the test is then
    // skipped.
    if (!GetEnvironmentVariableW(L"ZENTAVO_BACKUP_CHILD", value, 2048))
        GTEST_SKIP() << "run by BackupKill.KilledCopyLeavesEveryFileOldOrNew";
    const std::wstring both = value;
    // A Windows file name cannot contain a bar, so the first one found separates source and target
    // without doubt.
    const size_t bar = both.find(L'|');
    // The copy runs without a progress dialog, so no window is needed in the child.
    BackupWorker worker({both.substr(0, bar)}, nullptr);
    auto thread = worker.Start(both.substr(bar + 1));
    ASSERT_NE(thread, nullptr);
    // The process would otherwise end while the worker is still copying, and a run left to finish
    // would be cut like a killed one.
    thread->Wait();
}

TEST(BackupKill, KilledCopyLeavesEveryFileOldOrNew)
{
    const std::wstring scratch = MakeScratch(L"kill");
    const std::wstring source = scratch + L"\\src", target = scratch + L"\\dst";
    FillArea(source);
    // Six files of 3 << 20 = 3145728 bytes, each filled with its own letter. They take long enough
    // to write for the parent to catch one under way, and their size shows when one is complete.
    for (int i = 0; i < 6; ++i)
        WriteFile(source + L"\\large\\part" + std::to_wstring(i) + L".bin", std::string(3 << 20, char('a' + i)));
    const auto fresh = Snapshot(source);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The path is quoted because it may contain spaces, and the filter keeps the child from
    // running this test again and starting children of its own.
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=BackupKill.Child";
    // The child is created without an environment block of its own and inherits this one, so the
    // variable is set before the first start.
    SetEnvironmentVariableW(L"ZENTAVO_BACKUP_CHILD", (source + L"|" + target).c_str());
    int killed = 0;
    bool finished = false;
    // Each run is killed while a large file is being written, after k of
    // them are complete; the last run is let finish (within a minute).
    auto largeDone = [&] {
        int done = 0;
        for (int i = 0; i < 6; ++i) {
            WIN32_FILE_ATTRIBUTE_DATA data{};
            const std::wstring name = target + L"\\large\\part" + std::to_wstring(i) + L".bin";
            // A file counts once it has its full 3145728 bytes. The old version is 11 bytes long,
            // so a file not yet replaced adds 0.
            done += GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow == (3u << 20);
        }
        return done;
    };
    auto partUnderWay = [&] {
        // A file with the partial suffix in this folder shows that a large file is being written
        // now. Partial files of an earlier round are gone, since each round deletes the target.
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW((target + L"\\large\\*" + BackupWorker::kPartSuffix).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        FindClose(find);
        return true;
    };
    int halfWay = 0;
    // A run that ends before its kill came (a busy machine can starve the
    // watching loop) does not end the rounds: the next one tries again.
    for (int k = 0; k <= 6; ++k) {
        DeleteDirectoryTree(target.c_str(), nullptr, false);
        // Only the part files begin with an old version. The other files start absent and may be
        // missing after a kill, which is why the check for lost files looks at the part files
        // alone.
        for (const auto& [name, entry] : fresh) {
            if (entry.content != "<dir>" && name.find(L"part") != std::wstring::npos)
                WriteFile(target + name, "old version");
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command line it is given, so each round passes a copy
        // of its own.
        std::wstring line = command;
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &process));
        const auto started = Clock::now();
        bool ended = false;
        for (;;) {
            // The wait of 1 ms is also the pause between two looks at the target. It comes first,
            // so a child that has already ended is not counted as killed.
            if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) {
                ended = finished = true;
                break;
            }
            if (Clock::now() - started > std::chrono::seconds(60)) {
                ADD_FAILURE() << "the copy hangs";
                break;
            }
            // With k = 2 the child is killed once two large files are complete and a further one
            // is being written. With k = 6 the condition is false from the start, and the run goes
            // to its end.
            if (k < 6 && largeDone() >= k && partUnderWay()) {
                TerminateProcess(process.hProcess, 9);
                // TerminateProcess returns before the process is gone. Its files may stay open
                // until then, so the target is not read or deleted earlier.
                WaitForSingleObject(process.hProcess, 10000);
                ++killed;
                ++halfWay;
                break;
            }
        }
        // Leaving the loop by the time limit does not stop the child, which would go on writing
        // into the target while it is checked.
        if (!ended && Clock::now() - started > std::chrono::seconds(60)) {
            TerminateProcess(process.hProcess, 9);
            WaitForSingleObject(process.hProcess, 10000);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const auto now = Snapshot(target);
        for (const auto& [name, entry] : now) {
            const std::string text(name.begin(), name.end());
            if (name.size() > 9 && name.ends_with(BackupWorker::kPartSuffix))
                continue;   // a copy under way, never a name of the user's
            // Fatal, because the lookup of the same name with at() below would throw if the source
            // did not have it.
            ASSERT_TRUE(fresh.count(name)) << text << " appeared from nowhere";
            if (entry.content == "<dir>")
                continue;
            EXPECT_TRUE(entry.content == fresh.at(name).content || entry.content == "old version")
                << text << " is cut after kill " << k;
        }
        for (const auto& [name, entry] : fresh) {
            // Replacing a file must leave its name present at every moment; deleting the old
            // version before the new one is in place would show up here.
            if (name.find(L"part") != std::wstring::npos && entry.content != "<dir>") {
                EXPECT_TRUE(now.count(name)) << std::string(name.begin(), name.end()) << " was lost";
            }
        }
        // Compared after each round, so a copy that changed the source is caught in the round
        // where it happened.
        ASSERT_EQ(Snapshot(source), fresh);
    }
    // Cleared so that BackupKill.Child, should it run later in this process, skips itself again
    // instead of starting a copy.
    SetEnvironmentVariableW(L"ZENTAVO_BACKUP_CHILD", nullptr);
    EXPECT_TRUE(finished) << "the copy never finished";
    EXPECT_GT(killed, 0) << "no copy was killed";
    // Six rounds can end in a kill, and at least three must. This leaves room for rounds where the
    // child finished before the watching loop caught it.
    EXPECT_GT(halfWay, 2) << "too few kills fell inside the copy of a large file";
    // The last round was not killed, so the target must equal the source in contents and
    // attributes, with no partial file left over.
    EXPECT_EQ(Snapshot(target), fresh);
    DeleteDirectoryTree(scratch.c_str(), nullptr, false);
}

// With the light adapter the public area is the demo device E: itself: its
// root is backed up for real and its free space is Windows' answer.
TEST(SecurityBackupLight, BacksUpTheDemoDevicesRoot)
{
    DescribedTreeFile tree("device serial=DEMO1 vid=0781 pid=5567\n"
                           "disk vendor=SanDisk product=Cruzer number=1 name=\"SanDisk Cruzer USB Device\"\n"
                           "volume letter=E\n");
    const std::wstring scratch = MakeScratch(L"light");
    EnvironmentMap environment;
    environment.Set(L"QVX_HOST_TEMP_PATH", scratch);
    SetAppEnvironment(&environment);
    BackupHost host;
    SetUseSharedDeviceNotifier(true);
    {
        // The probe goes into the root of a drive this test does not own, and the process id keeps
        // its name apart from that of another run.
        const std::wstring probe = L"E:\\zentavo-backup-probe-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        WriteFile(probe, "on the demo device", FILE_ATTRIBUTE_HIDDEN);
        // The inner scope destroys the backup before the shared notifier is switched off and the
        // environment removed.
        Backup backup;
        IUSBAdapter& adapter = *backup.GetAdapter();
        ASSERT_TRUE(adapter.EnumerateDevices(true, nullptr));
        // The light adapter takes the drive letter as the device handle, and the device must have
        // been enumerated before.
        ASSERT_TRUE(adapter.SelectDevice(L'E'));
        EXPECT_TRUE(backup.HasFreeSpace());
        EXPECT_TRUE(backup.BackupOrRestore(true, false));
        const std::wstring copy = SecurityBackup::BackupFolder() + probe.substr(3);
        EXPECT_EQ(ReadFile(copy), "on the demo device");
        EXPECT_TRUE(GetFileAttributesW(copy.c_str()) & FILE_ATTRIBUTE_HIDDEN);
        // Compares a whole folder of the device with its copy, contents and attributes alike,
        // where the probe covers a single file in the root.
        EXPECT_EQ(Snapshot(SecurityBackup::BackupFolder() + L"Personal Data"), Snapshot(L"E:\\Personal Data"));
        SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(probe.c_str());
    }
    SetUseSharedDeviceNotifier(false);
    SetAppEnvironment(nullptr);
    DeleteDirectoryTree(scratch.c_str(), nullptr, false);
}

// For security_backup_checks.py, which names a reference folder in
// ZENTAVO_ROUNDTRIP_REF: the same tree goes there and into the public area,
// then through backup, re-partition and restore into the private area,
// which the script compares with diff -r and getfattr. Skipped otherwise.
TEST_F(SecurityBackupTest, RoundTripForOutsideCheck)
{
    wchar_t reference[1024] = {};
    if (!GetEnvironmentVariableW(L"ZENTAVO_ROUNDTRIP_REF", reference, 1024))
        GTEST_SKIP() << "run by security_backup_checks.py";
    // Set ahead of the first assertion, so that TearDown leaves the areas for the script even when
    // a later step fails.
    keepAreas = true;
    // The reference is filled by the same function but takes no part in the backup, so a
    // difference found later arose on the way through it.
    FillArea(reference);
    FillArea(area1);
    Backup backup;
    ASSERT_TRUE(backup.BackupOrRestore(true, false));
    // The current password stays empty, as for a device that has none yet; the re-partition then
    // stores the new one.
    std::wstring current, fresh = L"secret";
    ASSERT_TRUE(backup.Configure(current, fresh, L"", 512 * 1024, 0, 0, true));
    // The files came from the public area and go into the private one, which is where the script
    // has to look for them.
    ASSERT_TRUE(backup.BackupOrRestore(false, true));
    EXPECT_FALSE(Exists(SecurityBackup::BackupFolder()));
}
