#pragma once
// Dialog: a window made from a DIALOGEX template of the resources, modal
// (DoModal, with the framework's own nested loop) or modeless (Create).
#include "platform/framework/windows/Window.h"

namespace fw {

class Dialog : public Window {
public:
    Dialog() noexcept = default;
    // The template is looked up in `module` (nullptr: ResourceModule()).
    explicit Dialog(UINT templateId, HWND parent = nullptr, HINSTANCE module = nullptr) noexcept;

    void SetTemplate(UINT templateId, HINSTANCE module = nullptr) noexcept;
    void SetParentWindow(HWND parent) noexcept { m_parent = parent; }
    UINT TemplateId() const noexcept { return m_templateId; }

    // Runs the dialog modally: its owner (the parent's top-level window, or
    // the active window) is disabled until the dialog ends. Returns the value
    // given to EndDialog, or -1 when the template or window could not be
    // made. An exception thrown by a handler ends the dialog and comes out
    // of DoModal. Nests: a handler may run another DoModal. show false: the
    // dialog runs hidden (a start-up window that only hosts others). A
    // dialog destroyed from outside while it runs (its owner went away)
    // ends with -1, even when it deleted itself.
    INT_PTR DoModal(bool show = true);

    // Creates the dialog modeless. Exceptions of handlers come out of Create.
    using Window::Create;
    bool Create(UINT templateId = 0, HWND parent = nullptr);

    // Modal: ends the loop with `result` (also from OnInitDialog). Modeless:
    // hides the window (destroy it with DestroyWindow).
    void EndDialog(INT_PTR result);
    bool IsModal() const noexcept { return m_modal; }

protected:
    // WM_INITDIALOG; true lets the system give the focus to the first control.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    FW_DECLARE_MESSAGE_MAP()

private:
    HWND CreateFromTemplate(HWND owner);
    HWND ModalOwner() const;

    UINT m_templateId = 0;
    HWND m_parent = nullptr;
    HINSTANCE m_module = nullptr;
    bool m_modal = false;
    bool m_ended = false;
    INT_PTR m_result = -1;
};

} // namespace fw
