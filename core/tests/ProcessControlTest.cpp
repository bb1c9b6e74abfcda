// Starting, finding and ending the fixture program, and running it with a
// private environment.
#include "core/processes/Kernel32Optional.h"
#include "core/processes/ProcessControl.h"
#include "core/processes/ProcessEnvironment.h"
#include "core/processes/ProcessTerminators.h"
#include "core/tests/CoreTestSupport.h"
#include "platform/win32/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::wstring FixturePath()
{
    return BinFolder() + L"\\CoreFixture.exe";
}

// The fixture under another name, so that tests running at the same time
// never see each other's copies.
std::wstring FixtureCopy(const ScratchFolder& scratch, const wchar_t* name)
{
    const std::wstring path = scratch / name;
    CopyFileW(FixturePath().c_str(), path.c_str(), FALSE);
    return path;
}

// Compares only the file name, ignoring case, so copies in different folders count alike. The
// tests therefore give their copies names of their own. The list is also empty when no snapshot
// could be taken.
std::vector<DWORD> ProcessesNamed(const wchar_t* name)
{
    std::vector<DWORD> found;
    win32::ToolhelpSnapshot snapshot;
    if (!snapshot.Create(TH32CS_SNAPPROCESS))
        return found;
    PROCESSENTRY32W entry{};
    for (bool more = snapshot.FirstProcess(entry); more; more = snapshot.NextProcess(entry)) {
        // Cuts off a folder part if the entry has one; otherwise the whole entry is the name.
        const wchar_t* slash = wcsrchr(entry.szExeFile, L'\\');
        if (_wcsicmp(slash ? slash + 1 : entry.szExeFile, name) == 0)
            found.push_back(entry.th32ProcessID);
    }
    return found;
}

std::string ReadText(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    // Reads at most 511 bytes, enough for the short probe texts. The string is built from the
    // count that was read, so an empty file gives "" and stays distinct from "<missing>".
    char buffer[512] = {};
    DWORD read = 0;
    ReadFile(file, buffer, sizeof(buffer) - 1, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

} // namespace

TEST(Kernel32Optional, EntriesArePresent)
{
    const auto& kernel = Kernel32Optional::Instance();
    EXPECT_NE(kernel.module, nullptr);
    EXPECT_NE(kernel.getProcessId, nullptr);
    EXPECT_NE(kernel.process32First, nullptr);
    EXPECT_NE(kernel.getComputerNameEx, nullptr);
}

TEST(ProcessControl, TrackedProgramsEndWithTheirOwner)
{
    ScratchFolder scratch;
    const std::wstring exe = FixtureCopy(scratch, L"ZfxTracked.exe");
    {
        // The inner block sets the lifetime of this object: leaving it runs the destructor, which
        // has to end both copies. Both launches pass true as the third argument and count as
        // tracked, whatever the fourth one is.
        ProcessControl control;
        ASSERT_TRUE(control.LaunchProcess(exe.c_str(), L"window", true, true));
        ASSERT_TRUE(control.LaunchProcess(exe.c_str(), L"window", true, false));
        EXPECT_EQ(control.TrackedCount(), 2u);
        EXPECT_EQ(ProcessesNamed(L"ZfxTracked.exe").size(), 2u);
        EXPECT_TRUE(control.IsProcessRunning(exe.c_str()));
    }
    // Checked without a pause, so the programs have to be gone by the time the destructor returns.
    EXPECT_TRUE(ProcessesNamed(L"ZfxTracked.exe").empty());
    ProcessControl control;
    EXPECT_FALSE(control.IsProcessRunning(exe.c_str()));
    // True means that no copy is left running, so it is also the answer when there was none.
    // False, as in the last line, is for a path it cannot work with.
    EXPECT_TRUE(control.KillProcess(exe.c_str()));   // nothing left to end
    EXPECT_FALSE(control.LaunchProcess((scratch / L"missing.exe").c_str(), nullptr, false, false));
    EXPECT_FALSE(control.KillProcess(L"ZfxTracked.exe"));   // a path without a backslash
}

// A console program has no message loop to wait for: the launch answers false
// at once and keeps nothing, although the program runs.
TEST(ProcessControl, ConsoleProgramRunsButIsNotReportedStarted)
{
    ScratchFolder scratch;
    const std::wstring marker = scratch / L"ran.txt";
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    // The marker path is quoted because the scratch folder may have spaces in its name.
    const std::wstring parameters = L"/c echo ran> \"" + marker + L"\"";
    ProcessControl control;
    const DWORD start = GetTickCount();
    EXPECT_FALSE(control.LaunchProcess(cmd.c_str(), parameters.c_str(), true, true));
    EXPECT_LT(GetTickCount() - start, 20000u);
    EXPECT_EQ(control.TrackedCount(), 0u);
    // The launch did not wait for cmd.exe to finish, so the file may appear later: up to 100
    // looks, 100 ms apart, give it about 10 s.
    for (int i = 0; i < 100 && !Exists(marker); ++i)
        Sleep(100);
    EXPECT_TRUE(Exists(marker));
}

TEST(ProcessControl, KillProcessEndsEveryCopyOfTheExecutable)
{
    ScratchFolder scratch;
    const std::wstring exe = FixtureCopy(scratch, L"ZfxKill.exe");
    const std::wstring other = FixtureCopy(scratch, L"ZfxOther.exe");
    ProcessControl control;
    ASSERT_TRUE(control.LaunchProcess(exe.c_str(), L"window", false, true));
    // This copy ignores WM_CLOSE, so asking windows to close is not enough for KillProcess to
    // succeed here.
    ASSERT_TRUE(control.LaunchProcess(exe.c_str(), L"stubborn", false, true));
    ASSERT_TRUE(control.LaunchProcess(other.c_str(), L"window", false, true));
    EXPECT_EQ(ProcessesNamed(L"ZfxKill.exe").size(), 2u);
    EXPECT_TRUE(control.KillProcess(exe.c_str()));
    EXPECT_TRUE(ProcessesNamed(L"ZfxKill.exe").empty());
    EXPECT_EQ(ProcessesNamed(L"ZfxOther.exe").size(), 1u);   // another path is left alone
    EXPECT_TRUE(control.KillProcess(other.c_str()));
}

TEST(ProcessTerminators, CloseTerminateAndFindByName)
{
    ScratchFolder scratch;
    const std::wstring exe = FixtureCopy(scratch, L"ZfxStubborn.exe");
    ProcessControl control;
    ASSERT_TRUE(control.LaunchProcess(exe.c_str(), L"stubborn", false, true));
    DWORD pid = 0;
    // The name is written in another case on purpose: the search must not depend on it. The
    // process number comes back through pid.
    win32::Process handle(FindProcessByExeName(L"zfxstubborn.EXE", pid));
    ASSERT_TRUE(handle.IsValid());
    EXPECT_NE(pid, 0u);
    win32::Process found;
    // A handle of its own, opened before the process ends. It keeps the process object alive, so
    // the exit code can still be read and the number is not reused meanwhile. SYNCHRONIZE is
    // needed for the wait, the query right for the exit code.
    ASSERT_TRUE(found.Open(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid));
    // It ignores WM_CLOSE, so after 5 s it is terminated with exit code 0.
    EXPECT_TRUE(CloseOrTerminateProcess(L"ZfxStubborn.exe", 0));
    ASSERT_EQ(found.Wait(2000), WAIT_OBJECT_0);
    // Starts at 1, so that the 0 expected below can only come from GetExitCode.
    DWORD code = 1;
    EXPECT_TRUE(found.GetExitCode(code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(CloseOrTerminateProcess(L"ZfxStubborn.exe", 0));   // no such process any more

    ASSERT_TRUE(control.LaunchProcess(exe.c_str(), L"window", false, true));
    // The caller owns the returned handle; only the process number is wanted here, so it is closed
    // at once.
    CloseHandle(FindProcessByExeName(L"ZfxStubborn.exe", pid));
    win32::Process second;
    ASSERT_TRUE(second.Open(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid));
    EXPECT_TRUE(TerminateProcessById(pid));
    ASSERT_EQ(second.Wait(2000), WAIT_OBJECT_0);
    EXPECT_TRUE(second.GetExitCode(code));
    // This is -1 as an unsigned number. It differs from the 0 above, which tells the two ways of
    // ending a process apart.
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_FALSE(TerminateProcessById(0x7FFFFFF0));   // no such process
}

TEST(ProcessTerminators, ModulePathKillsMatchesButNeverTheShell)
{
    ScratchFolder scratch;
    const std::wstring exe = FixtureCopy(scratch, L"ZfxModule.exe");
    ProcessControl control;
    ASSERT_TRUE(control.LaunchProcess(exe.c_str(), L"window", false, true));
    KillProcessesByModulePath(exe.c_str());
    EXPECT_TRUE(ProcessesNamed(L"ZfxModule.exe").empty());

    const auto shells = ProcessesNamed(L"explorer.exe");
    if (shells.empty())
        GTEST_SKIP() << "no explorer.exe in this Wine session";
    // The first module of a process is its own executable, so this gives the exact path the shell
    // runs from. Passing that path makes a real match, which must be spared all the same.
    win32::ToolhelpSnapshot modules;
    MODULEENTRY32W module{};
    ASSERT_TRUE(modules.Create(TH32CS_SNAPMODULE, shells.front()) && modules.FirstModule(module));
    KillProcessesByModulePath(module.szExePath);
    // Equal process numbers show that the shell was not ended and started again in between.
    EXPECT_EQ(ProcessesNamed(L"explorer.exe"), shells);
}

TEST(ProcessEnvironment, ChildSeesVariablesThisProcessDoesNot)
{
    ScratchFolder scratch;
    const std::wstring out = scratch / L"probe.txt";
    // Removed from this process first, so the child can only have it from the list it is given.
    SetEnvironmentVariableW(L"ZFX_PROBE", nullptr);
    EXPECT_TRUE(RunProcessWithEnvironment(FixturePath().c_str(), {{L"ZFX_PROBE", L"seen by child"}, {L"ZFX_OUT", out}}));
    // The fixture writes the value of ZFX_PROBE to the file named by ZFX_OUT. The file can be read
    // at once because the call above waits for the child.
    EXPECT_EQ(ReadText(out), "seen by child");
    wchar_t buffer[16];
    EXPECT_EQ(GetEnvironmentVariableW(L"ZFX_PROBE", buffer, 16), 0u);
    // A length of 0 could also mean an empty value; the error code shows that the variable does
    // not exist. It has to be read before another call changes it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_EQ(GetEnvironmentVariableW(L"ZFX_OUT", buffer, 16), 0u);

    // Names match without case: the child gets one variable, with the new value.
    SetEnvironmentVariableW(L"ZFX_PROBE", L"parent value");
    EXPECT_TRUE(RunProcessWithEnvironment(FixturePath().c_str(), {{L"zfx_probe", L"override"}, {L"ZFX_OUT", out}}));
    EXPECT_EQ(ReadText(out), "override");
    // The override was meant for the child alone, so the value in this process must be the old
    // one.
    wchar_t value[32] = {};
    GetEnvironmentVariableW(L"ZFX_PROBE", value, 32);
    EXPECT_STREQ(value, L"parent value");
    // The environment is shared by all tests in this process, so the variable is taken out again.
    SetEnvironmentVariableW(L"ZFX_PROBE", nullptr);

    EXPECT_FALSE(RunProcessWithEnvironment((scratch / L"missing.exe").c_str(), {}));
}

TEST(ProcessEnvironment, WaitIsBounded)
{
    ScratchFolder scratch;
    const std::wstring exe = FixtureCopy(scratch, L"ZfxSlow.exe");
    const DWORD start = GetTickCount();
    // The child sleeps for 20 s and the wait is limited to 1000 ms. The 10 s bound below lies
    // between the two, so a slow machine passes but a wait for the child's end does not.
    EXPECT_TRUE(RunProcessWithEnvironment(exe.c_str(), {{L"ZFX_OUT", scratch / L"slow.txt"}, {L"ZFX_SLEEP", L"20000"}},
                                          1000));
    EXPECT_LT(GetTickCount() - start, 10000u);
    DWORD pid = 0;
    win32::Process slow(FindProcessByExeName(L"ZfxSlow.exe", pid));
    ASSERT_TRUE(slow.IsValid());   // still running: the wait ended, not the program
    // Ends the sleeper now; otherwise it would keep its executable in the scratch folder in use
    // for the rest of the 20 s.
    EXPECT_TRUE(TerminateProcessById(pid));
}
