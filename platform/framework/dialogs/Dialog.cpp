/*
 * Builds a dialog from a resource template and runs it modeless or in a nested message loop. Both
 * paths meet in CreateFromTemplate, which reads m_modal to decide whether the template's visible
 * bit is removed. In the modal case EndDialog just records a result and wakes the loop; DoModal
 * then leaves, and its Cleanup enables the owner and destroys the window. A Watch tells the loop
 * and Cleanup whether the object still exists.
 */
#include "platform/framework/dialogs/Dialog.h"

#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/windows/Module.h"

#include <cstring>
#include <vector>

namespace fw {

namespace {

// Every message goes through the subclass procedure first; the dialog
// manager only needs a procedure that leaves the rest to it.
INT_PTR CALLBACK PassiveDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

} // namespace

FW_BEGIN_MESSAGE_MAP(Dialog, Window)
    FW_COMMAND(IDOK, OnOK)
    FW_COMMAND(IDCANCEL, OnCancel)
FW_END_MESSAGE_MAP()

Dialog::Dialog(UINT templateId, HWND parent, HINSTANCE module) noexcept
    : m_templateId(templateId), m_parent(parent), m_module(module)
{
}

void Dialog::SetTemplate(UINT templateId, HINSTANCE module) noexcept
{
    m_templateId = templateId;
    m_module = module;
}

bool Dialog::OnInitDialog()
{
    return true;
}

void Dialog::OnOK()
{
    EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT Dialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Handled before the base class sees it, so the return value of OnInitDialog decides the
    // initial focus.
    if (msg == WM_INITDIALOG)
        return OnInitDialog() ? TRUE : FALSE;
    return Window::WindowProc(msg, wParam, lParam);
}

void Dialog::EndDialog(INT_PTR result)
{
    m_result = result;
    if (m_modal) {
        // The window stays alive until the loop has left, so a handler can still read its controls
        // after this call.
        m_ended = true;
        if (m_hwnd != nullptr)
            ::PostMessageW(m_hwnd, WM_NULL, 0, 0);   // wakes the modal loop
    } else if (m_hwnd != nullptr) {
        ::ShowWindow(m_hwnd, SW_HIDE);
    }
}

HWND Dialog::CreateFromTemplate(HWND owner)
{
    HINSTANCE module = m_module != nullptr ? m_module : ResourceModule();
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(m_templateId), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (found == nullptr)
        return nullptr;
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    const DWORD size = ::SizeofResource(module, found);
    if (bytes == nullptr || size < sizeof(DLGTEMPLATE))
        return nullptr;
    // A modal dialog is shown by the modal loop once OnInitDialog is done,
    // never when its template says WS_VISIBLE: one that ends in OnInitDialog
    // must not flash.
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(bytes),
                                    static_cast<const unsigned char*>(bytes) + size);
    // The copy is edited because resource memory is read-only.
    if (m_modal) {
        const bool extended = size >= 16 && copy[0] == 1 && copy[1] == 0 && copy[2] == 0xFF && copy[3] == 0xFF;
        // An extended template starts with the words 1 and 0xFFFF, then has a help id and an
        // extended style of four bytes each, so its style lies at 2 + 2 + 4 + 4 = 12. A plain
        // DLGTEMPLATE starts with the style.
        const size_t styleOffset = extended ? 12 : 0;
        DWORD style = 0;
        std::memcpy(&style, copy.data() + styleOffset, sizeof(style));
        style &= ~static_cast<DWORD>(WS_VISIBLE);
        std::memcpy(copy.data() + styleOffset, &style, sizeof(style));
    }
    const auto* tpl = reinterpret_cast<const DLGTEMPLATE*>(copy.data());
    return CreateBound(owner, [&] {
        return ::CreateDialogIndirectParamW(module, tpl, owner, &PassiveDialogProc, 0);
    });
}

bool Dialog::Create(UINT templateId, HWND parent)
{
    // Zero and null keep the values set earlier.
    if (templateId != 0)
        m_templateId = templateId;
    if (parent != nullptr)
        m_parent = parent;
    if (m_hwnd != nullptr) {
        ::SetLastError(ERROR_ALREADY_INITIALIZED);
        return false;
    }
    // Must be set before the window is made: OnInitDialog may already call EndDialog, which acts
    // on this flag.
    m_modal = false;
    return CreateFromTemplate(m_parent) != nullptr;
}

HWND Dialog::ModalOwner() const
{
    // An owner is a top-level window, so a child given as parent is replaced by its root;
    // disabling just the child would leave the rest of that window usable.
    HWND start = m_parent != nullptr ? m_parent : ::GetActiveWindow();
    return start != nullptr ? ::GetAncestor(start, GA_ROOT) : nullptr;
}

INT_PTR Dialog::DoModal(bool show)
{
    // m_modal is tested as well because a modal run may have no window, either before creation or
    // after its destruction while the loop unwinds.
    if (m_hwnd != nullptr || m_modal) {
        ::SetLastError(ERROR_ALREADY_INITIALIZED);
        return -1;
    }
    RethrowScope scope(*this);
    HWND owner = ModalOwner();
    // An owner that was already disabled, say by an outer modal dialog, is not enabled again here;
    // that is left to whoever disabled it.
    const bool disableOwner = owner != nullptr && ::IsWindowEnabled(owner);
    m_modal = true;
    m_ended = false;
    m_result = -1;

    // Runs on every way out, exceptions included. A self-deleting dialog may
    // be gone already (destroyed from outside: its owner went away, the
    // program closes all windows), or go with DestroyWindow: nothing of it
    // is touched then.
    struct Cleanup {
        Dialog& dialog;
        const Watch& watch;
        HWND owner;
        bool enableOwner;
        ~Cleanup()
        {
            // The owner is enabled before the dialog is hidden and destroyed; otherwise Windows
            // could not activate it and might bring another program's window forward. This uses no
            // member of the dialog, so it is valid after deletion too.
            if (enableOwner && ::IsWindow(owner))
                ::EnableWindow(owner, TRUE);
            if (watch.Deleted())
                return;
            HWND hwnd = dialog.m_hwnd;
            dialog.m_modal = false;
            if (hwnd != nullptr) {
                if (owner != nullptr && ::GetActiveWindow() == hwnd)
                    ::SetActiveWindow(owner);
                ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                               SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                ::DestroyWindow(hwnd);
            }
        }
    };
    if (disableOwner)
        ::EnableWindow(owner, FALSE);
    Watch watch(*this);
    // Declared after watch, so it is destroyed first and can still ask it about deletion.
    Cleanup cleanup{*this, watch, owner, disableOwner};

    if (CreateFromTemplate(owner) == nullptr)
        return -1;
    // When OnInitDialog has already ended the dialog, the window is not shown, the loop below does
    // not run and the result is returned at once.
    if (show && !m_ended && !::IsWindowVisible(m_hwnd))
        ::ShowWindow(m_hwnd, SW_SHOWNORMAL);

    MSG msg{};
    // The order matters: the members may be read only once the Watch has shown that the object
    // still exists.
    while (!watch.Deleted() && !m_ended && m_hwnd != nullptr) {
        BOOL got = GetMessageWithIdle(msg);
        if (got == -1)
            break;
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));   // for the outer loop
            break;
        }
        PumpMessage(msg);
        // Pending exceptions are raised here, outside message dispatch, so that they leave through
        // Cleanup.
        RethrowPendingException();
    }
    // m_result is still -1 if the loop stopped without EndDialog, for instance on WM_QUIT.
    return watch.Deleted() ? -1 : m_result;
}

} // namespace fw
