/*
 * Shows the agreement text in a skinned modal-style dialog with an accept and a decline button.
 * The constructor does what must precede the window: it loads the rich edit library, the text and
 * the icons, and registers for language changes. OnInitDialog then places and skins the controls,
 * and Relabel fills in their texts, both at that point and on later language changes. The dialog
 * is on the host's open-dialog stack from OnInitDialog until OnDestroy.
 */
#include "app/EulaDlg.h"

#include "core/language/CMultilangSupport.h"
#include "app/DialogHelpers.h"
#include "platform/framework/controls/RichEdit.h"
#include "resources/app/AppRes.h"
#include "resources/skin/SkinIds.h"
#include "ui/host/AppUiHost.h"
#include "ui/skin/PlumeSkinManager.h"

namespace {

struct Placement {
    UINT id;
    int x, y, cx, cy;
};

// Pixel positions for a window 519 wide. The buttons span 144 to 375, which leaves 144 on either
// side; changing the window size in OnInitDialog breaks this centring.
constexpr Placement kPlacements[] = {
    {IDC_EULA_TITLE, 11, 41, 498, 13}, {IDC_EULA_LINE1, 53, 65, 456, 13}, {IDC_EULA_LINE2, 53, 81, 456, 13},
    {IDOK, 144, 371, 108, 24},         {IDCANCEL, 267, 371, 108, 24},     {IDC_AGREEMENT_TEXT, 11, 114, 498, 244},
};

} // namespace

FW_BEGIN_MESSAGE_MAP(EulaDlg, PlumeDialog)
    FW_ON(WM_DESTROY, OnDestroy)
    FW_NOTIFY(IDC_AGREEMENT_TEXT, EN_LINK, OnLink)
FW_END_MESSAGE_MAP()

EulaDlg::EulaDlg(HWND parent) : PlumeDialog(IDD_EULA_DLG, parent)
{
    AddDialogStyle(kStyleEraseBackground | kStyleBorder | kStyleRoundedCorners | kStyleCaptionBar |
                   kStyleCaptionIcon | kStyleCloseButton);
    DialogLayout::ApplyDefaultMargins(this);
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    // LoadIconW returns a shared icon that must not be destroyed. The small one below comes from
    // LoadImageW without LR_SHARED, so this object owns it and the destructor frees it.
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_APP));
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, LR_VGACOLOR));
    // Must happen before the window is created, because the template's rich edit control needs its
    // window class registered.
    fw::RichEdit::LoadLibrary();
    m_text = LoadEulaText();
    CMultilangSupport::Instance().AddListener(this);
}

EulaDlg::~EulaDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

bool EulaDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    // Paired with OnTrackedDialogDestroy in OnDestroy.
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    SetWindowRect(0, 0, 519, 406, TRUE);
    for (const Placement& p : kPlacements)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y, p.cx, p.cy, FALSE);
    SetWindowText(L"Zentavo");
    for (PlumeLabel* label : {&m_title, &m_line1, &m_line2})
        label->SetBackColor(m_background);
    m_title.SubclassDlgItem(IDC_EULA_TITLE, m_hwnd);
    m_line1.SubclassDlgItem(IDC_EULA_LINE1, m_hwnd);
    m_line2.SubclassDlgItem(IDC_EULA_LINE2, m_hwnd);
    m_accept.SubclassDlgItem(IDOK, m_hwnd);
    m_decline.SubclassDlgItem(IDCANCEL, m_hwnd);
    for (PlumeButton* button : {&m_accept, &m_decline}) {
        GetPlumeSkinManager()->ApplySkin(button, 0);
        button->SetBackColor(m_background);
    }
    m_richEdit.SubclassDlgItem(IDC_AGREEMENT_TEXT, m_hwnd);
    SetUpAgreementPane(*this, m_richEdit.Hwnd(), m_text);
    ShowWindow(SW_SHOW);
    Relabel();
    return true;
}

void EulaDlg::Relabel()
{
    // Listening starts in the constructor, so a language change can arrive before the window
    // exists.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    // The target window has to be set first; the chained SetItemText calls name only control
    // identifiers.
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDOK, 339)
        .SetItemText(IDCANCEL, 338)
        .SetItemText(IDC_EULA_TITLE, 389)
        .SetItemText(IDC_EULA_LINE1, 336)
        .SetItemText(IDC_EULA_LINE2, 337);
}

void EulaDlg::OnDestroy()
{
    OnTrackedDialogDestroy(m_hwnd);
    Default();
}

LRESULT EulaDlg::OnLink(NMHDR* header)
{
    // NMHDR is the first member of ENLINK, so for EN_LINK the header pointer is also the pointer
    // to the whole structure.
    return OpenClickedLink(*reinterpret_cast<ENLINK*>(header));
}
