#pragma once
// Helpers of the framework tests: freed objects kept poisoned, and a
// watchdog that ends a test which hangs instead of letting it block the run.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// A class deriving from this has its storage filled with 0xDD when deleted
// and kept (never handed out again), so that a test can see whether anything
// wrote to the object after it was deleted.
struct PoisonOnDelete {
    static void* operator new(std::size_t size) { return std::malloc(size); }
    static void operator delete(void* block, std::size_t size)
    {
        std::memset(block, 0xDD, size);
        Freed().push_back({block, size});
    }
    // True when `block` was deleted and nothing wrote to it since.
    static bool DeletedAndUntouched(const void* block)
    {
        for (const Freed_& f : Freed()) {
            if (f.block != block)
                continue;
            const auto* bytes = static_cast<const unsigned char*>(f.block);
            for (std::size_t i = 0; i < f.size; ++i) {
                if (bytes[i] != 0xDD)
                    return false;
            }
            return true;
        }
        return false;
    }

private:
    struct Freed_ {
        void* block;
        std::size_t size;
    };
    static std::vector<Freed_>& Freed()
    {
        static std::vector<Freed_> freed;
        return freed;
    }
};

// Ends the process with a message when the scope is not left within `ms`:
// a loop test that would hang fails instead.
class Watchdog {
public:
    Watchdog(const char* what, DWORD ms) : m_what(what), m_ms(ms), m_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = ::CreateThread(nullptr, 0, &Watchdog::Run, this, 0, nullptr);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        ::SetEvent(m_done);
        ::WaitForSingleObject(m_thread, INFINITE);
        ::CloseHandle(m_thread);
        ::CloseHandle(m_done);
    }

private:
    static DWORD WINAPI Run(void* self)
    {
        auto* dog = static_cast<Watchdog*>(self);
        if (::WaitForSingleObject(dog->m_done, dog->m_ms) == WAIT_TIMEOUT) {
            std::fprintf(stderr, "FAILED: %s did not end within %lu ms\n", dog->m_what,
                         static_cast<unsigned long>(dog->m_ms));
            std::fflush(stderr);
            ::TerminateProcess(::GetCurrentProcess(), 99);
        }
        return 0;
    }

    const char* m_what;
    DWORD m_ms;
    HANDLE m_done;
    HANDLE m_thread = nullptr;
};
