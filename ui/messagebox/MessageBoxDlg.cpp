/*
 * Runs one modal message box, from a request to a result code. RunMessageBoxDlg fills the dialog
 * through its setters and calls DoModal; OnInitDialog then measures the strings, gets the
 * rectangles from ComputeMessageBoxLayout and creates the controls. The setters must therefore run
 * before DoModal, since later values do not reach the controls. Buttons, Enter, Esc and the close
 * command meet in EndWithCommand, while the registered message ends the box directly with -1.
 */
#include "ui/messagebox/MessageBoxDlg.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/skin/PlumeSkinManager.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/host/UiStrings.h"
#include "platform/framework/windows/Module.h"

namespace {

constexpr UINT kIdCloseCommand = 1327;
constexpr UINT kProgramIcon = 100;
constexpr int kPushButtonSkin = 0;
constexpr int kCheckBoxSkin = 4;

SIZE BitmapSize(HBITMAP bitmap)
{
    BITMAP info{};
    if (!bitmap || !::GetObjectW(bitmap, sizeof(info), &info))
        return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

// Size of a bitmap of the program's resources; 0 x 0 when it does not load.
SIZE ProgramBitmapSize(UINT id)
{
    // Loaded just to be measured: the picture controls are given the id, not this handle, so it is
    // deleted again here.
    const auto bitmap = static_cast<HBITMAP>(
        ::LoadImageW(fw::ResourceModule(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    const SIZE size = BitmapSize(bitmap);
    if (bitmap)
        ::DeleteObject(bitmap);
    return size;
}

// The command range in the message map runs from 0xd002 to 0xd040 and so takes in numbers that
// belong to no button, such as 0xd003. Just the six exact codes may end the box.
bool IsEndingCommand(UINT id)
{
    switch (id) {
    case MB_RESULT_OK: case MB_RESULT_CANCEL: case MB_RESULT_YES:
    case MB_RESULT_NO: case MB_RESULT_RETRY: case MB_RESULT_CONTINUE:
        return true;
    default:
        return false;
    }
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CMessageBoxDlg, PlumeDialog)
    FW_COMMAND_RANGE(MB_RESULT_OK, MB_RESULT_CONTINUE, OnButton)
    FW_COMMAND(kIdCloseCommand, OnCloseCommand)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CMessageBoxDlg::CMessageBoxDlg(HWND parent) : PlumeDialog(IDD_EMPTY_POPUP, parent)
{
    AddDialogStyle(0x4F);
    const HINSTANCE module = fw::ResourceModule();
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(kProgramIcon));
    // Loaded without LR_SHARED, so this icon belongs to the dialog and the destructor destroys it.
    // The big one comes from LoadIcon, is shared and must not be destroyed.
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, 0));
}

CMessageBoxDlg::~CMessageBoxDlg()
{
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

void CMessageBoxDlg::SetPictureBitmap(UINT bitmapId)
{
    m_pictureId = bitmapId;
    m_pictureSize = ProgramBitmapSize(bitmapId);
}

void CMessageBoxDlg::SetBannerBitmap(UINT bitmapId)
{
    m_bannerId = bitmapId;
    m_bannerSize = ProgramBitmapSize(bitmapId);
}

// Starts from an empty rectangle without DT_WORDBREAK, so the text is not wrapped: lines break at
// the line breaks in the text, and the width is that of the longest line.
SIZE CMessageBoxDlg::Measure(HDC dc, const std::wstring& text, UINT format) const
{
    RECT rect{0, 0, 0, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | format);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

bool CMessageBoxDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    // Publishes the window so that MessageBoxService::ReleaseWaitingRequests can return it to a
    // caller that wants the box closed.
    if (m_sink)
        *m_sink = m_hwnd;
    // Paired with RemoveDialog in OnDestroy. While the box is on this stack, a further box can
    // find it through GetTopDialog and take it as parent.
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    SetWindowText(m_caption);

    const HFONT font = GetFont();
    MessageBoxLayoutInput in;
    {
        fw::ClientDc dc(m_hwnd);
        const auto fontInDc = dc.SelectObject(font);
        // The text control shows '&' as it stands (SS_NOPREFIX): measured with
        // prefix processing, a text holding '&' came out short and lost its
        // last word.
        in.text = Measure(dc, m_text, DT_NOPREFIX);
        // The check box draws its caption in the buttons' font, past its square
        // and the caption gap; measured with the dialog's font the caption wrapped
        // and its last word was cut off.
        const auto captionFontInDc = dc.SelectObject(GetPlumeFont(PlumeButton::kCaptionFont));
        // Format 0 keeps prefix processing on, so a single '&' in the caption adds no width here,
        // unlike in the text above.
        in.checkBoxText = Measure(dc, m_checkBoxText, 0);
        if (in.checkBoxText.cx > 0)
            in.checkBoxText.cx += PlumeButton::kDefaultIconTextGap;
    }
    in.hasText = !m_text.empty();
    in.hasCheckBox = !m_checkBoxText.empty();
    // Presence follows the id, not the size: a bitmap that did not load still gets its control and
    // its margins.
    in.hasPicture = m_pictureId != 0;
    in.picture = m_pictureSize;
    in.hasBanner = m_bannerId != 0;
    in.banner = m_bannerSize;
    in.buttons = m_buttons;
    in.captionTop = GetCaptionMetrics()->topMargin;
    in.captionHeight = GetCaptionMetrics()->captionHeight;
    m_layout = ComputeMessageBoxLayout(in);

    const DWORD pictureStyle = WS_CHILD | WS_VISIBLE | SS_ICON | SS_CENTERIMAGE;
    if (in.hasPicture) {
        m_pictureControl.Create(L"", pictureStyle, m_layout.picture, m_hwnd);
        m_pictureControl.SetBitmapId(m_pictureId);
    }
    if (in.hasText) {
        m_textControl.Create(m_text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, m_layout.text, m_hwnd);
        m_textControl.SetFont(font);
    }
    if (in.hasBanner) {
        m_bannerControl.Create(L"", pictureStyle, m_layout.banner, m_hwnd);
        m_bannerControl.SetBitmapId(m_bannerId);
    }
    if (in.hasCheckBox) {
        // The control id lies above the command range of the message map, so a click on the check
        // box does not reach OnButton and leaves the box open.
        m_checkBox.Create(m_checkBoxText, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, m_layout.checkBox, m_hwnd,
                          MB_RESULT_DONTSHOWAGAIN);
        m_checkBox.SetFont(font);
        GetPlumeSkinManager()->ApplySkin(&m_checkBox, kCheckBoxSkin);
    }
    for (const MessageBoxButtonPlace& place : m_layout.buttons) {
        std::wstring label = AppUiHost().GetString(place.labelId);
        // OK alone has a built-in label; another button with an empty string is created without
        // one.
        if (label.empty() && place.bit == MB_BTN_OK)
            label = L"Ok";
        auto button = std::make_unique<PlumeButton>();
        // The result code doubles as the control id, so a click arrives in OnButton already
        // carrying the value to return.
        button->Create(label, WS_CHILD | WS_VISIBLE, place.rect, m_hwnd, static_cast<UINT>(place.result));
        button->SetFont(font);
        GetPlumeSkinManager()->ApplySkin(button.get(), kPushButtonSkin);
        // Held by pointer, so growing the vector does not move a button object whose window
        // already exists.
        m_buttonControls.push_back(std::move(button));
    }
    Position();
    return true;
}

// Places the box first and sizes it at the end. Over a visible, not minimized main window it is
// centred across and put 64 pixels below the top: with the main window from 100 to 1100 and a box
// 425 wide, left is 100 + 575 / 2 = 387. If that window is hidden the box is centred on the
// desktop, and with another parent CenterWindow chooses.
void CMessageBoxDlg::Position()
{
    const HWND parent = GetParent() ? GetParent() : ::GetWindow(m_hwnd, GW_OWNER);
    const HWND main = AppUiHost().GetMainWindow();
    if (parent && main && parent == main && ::IsWindow(parent) && !::IsIconic(parent)) {
        const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(parent, GWL_STYLE));
        if ((style & WS_VISIBLE) && !(style & WS_MINIMIZE)) {
            RECT m{};
            ::GetWindowRect(main, &m);
            // Uses the layout width because the window does not have its final size until the last
            // SetWindowPos below.
            SetWindowPos(nullptr, m.left + (m.right - m.left - m_layout.width) / 2, m.top + 64, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
        } else {
            CenterWindow(::GetDesktopWindow());
        }
    } else {
        CenterWindow();
    }
    const HWND order = (GetDialogStyle() & MB_STYLE_TOPMOST) ? HWND_TOPMOST : HWND_TOP;
    SetWindowPos(order, 0, 0, m_layout.width, m_layout.height, SWP_NOMOVE);
}

// Button codes pass through unchanged; IDOK, IDCANCEL and the close command are replaced by
// results of buttons the layout placed, or 0 if it placed none. With OK and a ticked check box the
// result is 0xd002 | 0xd100 = 0xd102, which IsMsgBoxOk still accepts.
void CMessageBoxDlg::EndWithCommand(UINT command)
{
    int result = static_cast<int>(command);
    if (command == IDOK)
        result = m_layout.enterResult;
    else if (command == IDCANCEL || command == kIdCloseCommand)
        result = m_layout.escResult;
    // The check box has a window just when a caption was set, so the handle is tested before its
    // state is read.
    if (m_checkBox.Hwnd() && m_checkBox.GetCheck() != BST_UNCHECKED)
        result |= MB_RESULT_DONTSHOWAGAIN;
    EndDialog(result);
}

void CMessageBoxDlg::OnOK()
{
    EndWithCommand(IDOK);
}

void CMessageBoxDlg::OnCancel()
{
    EndWithCommand(IDCANCEL);
}

void CMessageBoxDlg::OnCloseCommand()
{
    EndWithCommand(kIdCloseCommand);
}

void CMessageBoxDlg::OnButton(UINT id)
{
    if (IsEndingCommand(id))
        EndWithCommand(id);
}

void CMessageBoxDlg::OnDestroy()
{
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}

// Ends the box from outside, with -1 in place of a button's result. The message still goes on to
// the base class, as do other wParam values.
LRESULT CMessageBoxDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == AppUiHost().GetAppRegisteredMessage() && wParam == 1)
        EndDialog(-1);
    return PlumeDialog::WindowProc(msg, wParam, lParam);
}

int RunMessageBoxDlg(const MessageBoxRequest* request)
{
    if (!request)
        return -1;
    IAppUiHost& host = AppUiHost();
    // The parent is read before this box puts itself on the dialog stack.
    CMessageBoxDlg box(host.GetTopDialog());
    box.SetHandleSink(MessageBoxService::Instance().HandleSlot());
    // A null caption becomes the product name; an empty one stays empty.
    box.SetCaption(request->caption ? request->caption : kProductName);
    box.SetText(request->text);
    box.SetButtons(request->buttons);
    if (request->pictureId != 0)
        box.SetPictureBitmap(request->pictureId);
    if (request->bannerBitmapId != 0)
        box.SetBannerBitmap(request->bannerBitmapId);
    box.SetCheckBoxText(request->checkBoxText);
    box.AddDialogStyle(request->extraDialogStyle);
    const bool splashWasShown = host.HideSplash();
    const int result = static_cast<int>(box.DoModal());
    // Brought back only if this call hid it, so a box shown without a splash does not make one
    // appear.
    if (splashWasShown)
        host.ShowSplash();
    return result;
}
