#pragma once
// Run-time class check on the object bound to a window: the object as T, or
// nullptr when the window has no object or its object is not a T.
#include "platform/framework/windows/Window.h"

namespace fw {

template <class T>
T* FromHandleAs(HWND hwnd) noexcept
{
    return dynamic_cast<T*>(Window::FromHandle(hwnd));
}

} // namespace fw
