#pragma once
// Holds a critical section for the thread that locked it. Unlock acts only
// for that thread and only once, so an Unlock before the destructor is safe.
#include <windows.h>

class ScopedLock {
public:
    ScopedLock(CRITICAL_SECTION* section, bool lockNow);
    ~ScopedLock();
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void Unlock();

private:
    CRITICAL_SECTION* m_section;
    DWORD m_enteredBy = 0;   // id of the thread that entered through this guard, 0 when none
};
