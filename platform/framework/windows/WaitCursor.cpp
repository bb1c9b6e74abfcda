/*
 * Each object restores the cursor it replaced, so nested ones must end in reverse order; a
 * per-thread count backs Active().
 */
#include "platform/framework/windows/WaitCursor.h"

namespace fw {

namespace {

thread_local int t_waiting = 0;

} // namespace

WaitCursor::WaitCursor() noexcept : m_old(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT)))
{
    ++t_waiting;
}

WaitCursor::~WaitCursor()
{
    --t_waiting;
    ::SetCursor(m_old);
}

bool WaitCursor::Active() noexcept
{
    return t_waiting > 0;
}

} // namespace fw
