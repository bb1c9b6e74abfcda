/*
 * Alternates between waiting for the handle and emptying the thread's message queue, until the
 * wait returns something other than "input arrived".
 */
#include "ui/ModalWait.h"

#include "platform/framework/MessageLoop.h"

DWORD WaitDispatching(HANDLE handle)
{
    bool quit = false;
    WPARAM quitCode = 0;
    DWORD result = WAIT_FAILED;
    for (;;) {
        result = ::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
        // With one handle, WAIT_OBJECT_0 + 1 means queued input; the handle's own signal and
        // WAIT_FAILED both end the loop.
        if (result != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            fw::PumpMessage(msg);
        }
    }
    if (quit)
        ::PostQuitMessage(static_cast<int>(quitCode));
    return result;
}
