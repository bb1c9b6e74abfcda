/*
 * Wraps the date and time picker of the common controls, whose class must be registered before
 * Create; the time itself is kept by the control.
 */
#pragma once
#include "platform/framework/windows/Window.h"

#include <commctrl.h>

namespace fw {

class DateTimePicker : public Window {
public:
    using Window::Create;
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id)
    {
        return Window::Create(DATETIMEPICK_CLASSW, L"", style, rect, parent, id);
    }
    // GDT_VALID, or GDT_NONE when a DTS_SHOWNONE picker is unchecked.
    DWORD GetTime(SYSTEMTIME& time) const
    {
        return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)));
    }
    // Sends GDT_VALID, so it sets a time but cannot uncheck a DTS_SHOWNONE picker.
    bool SetTime(const SYSTEMTIME& time)
    {
        return SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time)) != FALSE;
    }
    bool SetFormat(const std::wstring& format)
    {
        return SendMessage(DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format.c_str())) != FALSE;
    }
};

} // namespace fw
