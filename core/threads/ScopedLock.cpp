/*
 * Pairs one EnterCriticalSection with one LeaveCriticalSection by comparing thread ids; with a
 * null section or lockNow false, Unlock and the destructor leave nothing.
 */
#include "core/threads/ScopedLock.h"

ScopedLock::ScopedLock(CRITICAL_SECTION* section, bool lockNow) : m_section(section)
{
    if (lockNow && m_section) {
        EnterCriticalSection(m_section);
        m_enteredBy = GetCurrentThreadId();
    }
}

ScopedLock::~ScopedLock()
{
    Unlock();
    m_enteredBy = 0;
}

void ScopedLock::Unlock()
{
    if (m_section && m_enteredBy != 0 && m_enteredBy == GetCurrentThreadId()) {
        m_enteredBy = 0;
        LeaveCriticalSection(m_section);
    }
}
