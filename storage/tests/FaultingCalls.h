#pragma once
// Makes the Nth WriteFile, the Nth rename (MoveFileW, MoveFileExW) or the
// Nth DeleteFileW of this test program fail, as a full or pulled device
// would, wherever the call is made: the ciphers, the zip kit, the engines.
// The program's import table entries of these calls are pointed at
// counting stand-ins for the life of the object; calls made inside system
// DLLs are not seen. While disarmed the stand-ins only count.
#include <windows.h>

#include <atomic>

namespace store_test {

enum class FaultKind { Write, Rename, Delete };

class FaultingCalls {
public:
    FaultingCalls();
    ~FaultingCalls();
    FaultingCalls(const FaultingCalls&) = delete;
    FaultingCalls& operator=(const FaultingCalls&) = delete;

    // From now on counts the calls of that kind from 1 and fails the Nth
    // (0: none fails, the calls are only counted).
    void Arm(FaultKind kind, int failAt);
    // As Arm, but the Nth call ends the process at once instead of failing,
    // as a pulled device ends a run (exit code kEndedExitCode).
    void ArmEnd(FaultKind kind, int endAt);
    // Neither counts nor fails.
    void Disarm();
    // Calls of the armed kind since Arm.
    int Calls() const { return s_calls.load(); }
    // True once the armed call has failed.
    bool Fired() const { return s_fired.load(); }

    static std::atomic<int> s_kind;
    static std::atomic<int> s_failAt;
    static std::atomic<int> s_calls;
    static std::atomic<bool> s_fired;
    static std::atomic<bool> s_endProcess;
    static constexpr UINT kEndedExitCode = 86;

private:
    void Patch(bool install);
};

} // namespace store_test
