#include "FaultingCalls.h"

namespace store_test {

std::atomic<int> FaultingCalls::s_kind{0};
std::atomic<int> FaultingCalls::s_failAt{0};
std::atomic<int> FaultingCalls::s_calls{0};
std::atomic<bool> FaultingCalls::s_fired{false};
std::atomic<bool> FaultingCalls::s_endProcess{false};

namespace {

using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using MoveFileFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR);
using MoveFileExFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using DeleteFileFn = BOOL(WINAPI*)(LPCWSTR);

WriteFileFn g_writeFile;
MoveFileFn g_moveFile;
MoveFileExFn g_moveFileEx;
DeleteFileFn g_deleteFile;

// True when this call is the one to fail; sets its error.
bool Fails(FaultKind kind, DWORD error)
{
    if (FaultingCalls::s_kind.load() != static_cast<int>(kind))
        return false;
    // Numbers start at 1, so a failAt of 0 matches none. With 3, calls 1 and 2 pass, 3 fails and 4
    // passes again. The atomic increment gives concurrent callers different numbers.
    const int call = ++FaultingCalls::s_calls;
    if (call != FaultingCalls::s_failAt.load())
        return false;
    FaultingCalls::s_fired = true;
    if (FaultingCalls::s_endProcess.load())
        ::TerminateProcess(::GetCurrentProcess(), FaultingCalls::kEndedExitCode);
    ::SetLastError(error);
    return true;
}

BOOL WINAPI FaultingWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (Fails(FaultKind::Write, ERROR_DISK_FULL)) {
        if (written)
            *written = 0;
        return FALSE;
    }
    return g_writeFile(file, data, size, written, overlapped);
}

BOOL WINAPI FaultingMoveFile(LPCWSTR from, LPCWSTR to)
{
    return Fails(FaultKind::Rename, ERROR_ACCESS_DENIED) ? FALSE : g_moveFile(from, to);
}

BOOL WINAPI FaultingMoveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    return Fails(FaultKind::Rename, ERROR_ACCESS_DENIED) ? FALSE : g_moveFileEx(from, to, flags);
}

BOOL WINAPI FaultingDeleteFile(LPCWSTR path)
{
    return Fails(FaultKind::Delete, ERROR_ACCESS_DENIED) ? FALSE : g_deleteFile(path);
}

// Replaces every import table entry of the program that holds from by to.
void Redirect(void* from, void* to)
{
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return;
    // Both loops stop at a zeroed entry. Entries are matched by resolved address, not by name, so
    // the same walk installs and removes.
    for (auto* module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name; ++module) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk); thunk->u1.Function;
             ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) != from)
                continue;
            // The table's page may be read-only, so it is made writable for this one store and
            // then gets its old protection back.
            DWORD old = 0;
            ::VirtualProtect(&thunk->u1.Function, sizeof(thunk->u1.Function), PAGE_READWRITE, &old);
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(to);
            ::VirtualProtect(&thunk->u1.Function, sizeof(thunk->u1.Function), old, &old);
        }
    }
}

} // namespace

FaultingCalls::FaultingCalls()
{
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    g_writeFile = reinterpret_cast<WriteFileFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "WriteFile")));
    g_moveFile = reinterpret_cast<MoveFileFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "MoveFileW")));
    g_moveFileEx = reinterpret_cast<MoveFileExFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "MoveFileExW")));
    g_deleteFile = reinterpret_cast<DeleteFileFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "DeleteFileW")));
    Disarm();
    Patch(true);
}

void FaultingCalls::Disarm()
{
    // Matches no FaultKind, so Fails returns before it counts.
    s_kind = -1;
    s_failAt = 0;
}

FaultingCalls::~FaultingCalls()
{
    Disarm();
    Patch(false);
}

void FaultingCalls::Arm(FaultKind kind, int failAt)
{
    // With 0 here no call can fail while the counters are reset; the real target is stored last.
    s_failAt = 0;
    s_calls = 0;
    s_fired = false;
    s_endProcess = false;
    s_kind = static_cast<int>(kind);
    s_failAt = failAt;
}

void FaultingCalls::ArmEnd(FaultKind kind, int endAt)
{
    // Arm clears s_endProcess, so the flag is set after it, and before the target, so that the
    // chosen call cannot merely fail.
    Arm(kind, 0);
    s_endProcess = true;
    s_failAt = endAt;
}

void FaultingCalls::Patch(bool install)
{
    const std::pair<void*, void*> pairs[] = {
        {reinterpret_cast<void*>(g_writeFile), reinterpret_cast<void*>(&FaultingWriteFile)},
        {reinterpret_cast<void*>(g_moveFile), reinterpret_cast<void*>(&FaultingMoveFile)},
        {reinterpret_cast<void*>(g_moveFileEx), reinterpret_cast<void*>(&FaultingMoveFileEx)},
        {reinterpret_cast<void*>(g_deleteFile), reinterpret_cast<void*>(&FaultingDeleteFile)},
    };
    for (const auto& [real, standIn] : pairs)
        install ? Redirect(real, standIn) : Redirect(standIn, real);
}

} // namespace store_test
