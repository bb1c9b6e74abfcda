#pragma once
// WaitCursor: the hourglass while the object lives; framework windows of the
// thread keep showing it when the mouse moves over them. Nests. UI thread.
#include <windows.h>

namespace fw {

class WaitCursor {
public:
    WaitCursor() noexcept;
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor();

    // True while a WaitCursor lives on this thread.
    static bool Active() noexcept;

private:
    HCURSOR m_old;
};

} // namespace fw
