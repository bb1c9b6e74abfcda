/*
 * Creates a toolbar, fills it with buttons and changes their state through TB_ messages. Create
 * has to come first, because it also tells the control the button structure's size. Buttons are
 * appended in call order and afterwards addressed by command id, not by position.
 */
#pragma once
#include "platform/framework/windows/Window.h"

#include <commctrl.h>
#include <string>

namespace fw {

class Toolbar : public Window {
public:
    using Window::Create;
    // Common controls must be initialised (InitCommonControlsEx, ICC_BAR_CLASSES).
    bool Create(DWORD style, HWND parent, UINT id)
    {
        // The empty rectangle is enough because a toolbar by default works out its own size and
        // place in the parent.
        if (!Window::Create(TOOLBARCLASSNAMEW, L"", style, RECT{0, 0, 0, 0}, parent, id))
            return false;
        // The control needs this size to know which TBBUTTON layout it is given, so it must be
        // sent before any button is added.
        SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
        return true;
    }
    HIMAGELIST SetImageList(HIMAGELIST list)
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list)));
    }
    // A button with command `id` and image `image` (I_IMAGENONE for none).
    bool AddButton(UINT id, int image, const std::wstring& text = {}, BYTE style = BTNS_BUTTON)
    {
        TBBUTTON button{};
        button.iBitmap = image;
        button.idCommand = static_cast<int>(id);
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = style;
        // iString carries either a string index or a pointer; here it is a pointer to the text, or
        // 0 when there is none.
        button.iString = text.empty() ? 0 : reinterpret_cast<INT_PTR>(text.c_str());
        return SendMessage(TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button)) != FALSE;
    }
    bool AddSeparator()
    {
        TBBUTTON button{};
        button.fsStyle = BTNS_SEP;
        return SendMessage(TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button)) != FALSE;
    }
    // Separators are counted too.
    int GetButtonCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }
    // The new state travels in the low word of LPARAM.
    bool EnableButton(UINT id, bool enable = true) { return SendMessage(TB_ENABLEBUTTON, id, MAKELPARAM(enable ? TRUE : FALSE, 0)) != FALSE; }
    bool IsButtonEnabled(UINT id) const { return SendMessage(TB_ISBUTTONENABLED, id) != FALSE; }
    bool CheckButton(UINT id, bool check = true) { return SendMessage(TB_CHECKBUTTON, id, MAKELPARAM(check ? TRUE : FALSE, 0)) != FALSE; }
    bool IsButtonChecked(UINT id) const { return SendMessage(TB_ISBUTTONCHECKED, id) != FALSE; }
    void AutoSize() { SendMessage(TB_AUTOSIZE); }
};

} // namespace fw
