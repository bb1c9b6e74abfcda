#pragma once
// The message loops of the framework. Every loop (the main loop, each modal
// loop) runs PreTranslate before IsDialogMessage and rethrows, after the
// Win32 call has returned, an exception a handler threw.
#include <windows.h>

#include <exception>

namespace fw {

// Offers the message to PreTranslateMessage of the target window's object and
// of each parent up to and including its top-level window. True: stop it.
bool PreTranslate(MSG& msg);

// PreTranslate, then IsDialogMessage of the target's top-level dialog, then
// TranslateMessage and DispatchMessage.
void PumpMessage(MSG& msg);

// Runs until WM_QUIT; returns its exit code. Rethrows an exception that a
// handler threw while this loop dispatched.
int RunMessageLoop();

// Handles messages already queued, without waiting; false once WM_QUIT was
// seen (it is posted again for the outer loop).
bool PumpPendingMessages();

// Kept by the window procedures and hooks of this thread when a handler
// throws; the first one wins until it is rethrown.
void StorePendingException(std::exception_ptr error) noexcept;
bool HasPendingException() noexcept;
// Throws the kept exception, if any, and forgets it.
void RethrowPendingException();

} // namespace fw
