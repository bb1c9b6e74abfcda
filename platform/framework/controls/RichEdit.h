#pragma once
// Rich edit 2.0 ("RichEdit20W"); riched20.dll is loaded on the first Create
// and stays loaded for the life of the process.
#include "platform/framework/windows/Window.h"

namespace fw {

class RichEdit : public Window {
public:
    using Window::Create;
    // False also when riched20.dll cannot be loaded.
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle = WS_EX_CLIENTEDGE);
    // Loads riched20.dll (once); dialogs whose templates hold a rich edit
    // control call it before they are created.
    static bool LoadLibrary();

    DWORD SetEventMask(DWORD mask);
    COLORREF SetBackgroundColor(COLORREF color);
    void SetSel(LONG start, LONG end);
    void ReplaceSel(const std::wstring& text);
    void SetReadOnly(bool readOnly = true);
    // Replaces the content with RTF text (SF_RTF); false when the stream fails.
    bool SetRtf(const std::string& rtf);
};

} // namespace fw
