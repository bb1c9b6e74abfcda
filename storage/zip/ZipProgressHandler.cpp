/*
 * Throttles archive work: Begin decides per action whether its reports count, and Callback adds
 * them up and sleeps once full pause units have gathered.
 */
#include "storage/zip/ZipProgressHandler.h"

#include <windows.h>

void ZipProgressHandler::Begin(zip::ZipActions action, std::uint64_t)
{
    // Deletes and directory writes report entries, not bytes.
    m_countsBytes = action != zip::CallbackDelete && action != zip::CallbackSave;
}

bool ZipProgressHandler::Callback(std::uint64_t progress)
{
    if (!m_countsBytes)
        return true;
    m_pending += progress;
    if (m_pending >= kPauseBytes) {
        // With 2.5 MiB pending this sleeps 10 ms and keeps 0.5 MiB for later calls.
        const std::uint64_t steps = m_pending / kPauseBytes;
        m_pending %= kPauseBytes;
        const std::uint64_t milliseconds = steps * kPauseMilliseconds;
        m_paused += milliseconds;
        ::Sleep(static_cast<DWORD>(milliseconds));
    }
    return true;
}

