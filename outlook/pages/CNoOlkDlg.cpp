/*
 * Two near-identical notice pages share one base class, and each derived constructor hands it only
 * a template, three text ids and a page height. Initialising turns the popup into a child of the
 * parent window, takes over the parent's background colour, then subclasses, places and colours
 * the title, group box and text. The labels are filled by Relabel, called once at that point and
 * again through the language listener registered between construction and destruction.
 */
#include "outlook/pages/CNoOlkDlg.h"

#include "core/language/CMultilangSupport.h"
#include "outlook/pages/OlkPagesRes.h"
#include "ui/skin/PlumeColorTable.h"

namespace {

constexpr int kGroupTitleColour = 26;

} // namespace

CNotAvailablePage::CNotAvailablePage(UINT templateId, HWND parent, const Texts& texts)
    : PlumeDialog(templateId, parent), m_parent(parent), m_texts(texts)
{
    AddDialogStyle(kStyleEraseBackground);
    CMultilangSupport::Instance().AddListener(this);
}

CNotAvailablePage::~CNotAvailablePage()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CNotAvailablePage::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    if (m_parent) {
        // SetParent leaves the window styles alone, so WS_POPUP is exchanged for WS_CHILD before
        // it is called.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
        if (auto* host = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(m_parent)))
            SetBackgroundColor(host->GetBackgroundColor());
    }
    SetWindowRect(0, 0, 513, m_texts.pageHeight, FALSE);
    m_title.SubclassDlgItem(IDC_OLK_TITLE, m_hwnd);
    m_group.SubclassDlgItem(IDC_OLK_NA_GROUP, m_hwnd);
    m_text.SubclassDlgItem(IDC_OLK_NA_TEXT, m_hwnd);
    ::MoveWindow(m_group.Hwnd(), 24, 33, 465, 163, FALSE);
    ::MoveWindow(m_title.Hwnd(), 24, 8, 465, 16, FALSE);
    ::MoveWindow(m_text.Hwnd(), 39, 49, 435, 130, FALSE);
    m_group.SetNormalFont();
    m_group.SetTextColor(GetPlumeColorTable().GetColor(kGroupTitleColour));
    // Read after the parent's colour was taken over above; earlier, the labels would get the
    // dialog's own background.
    m_title.SetBackColor(GetBackgroundColor());
    m_text.SetBackColor(GetBackgroundColor());
    Relabel();
    return false;
}

void CNotAvailablePage::Relabel()
{
    // The constructor already registers the listener, so a language change can arrive before the
    // window exists.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_OLK_TITLE, m_texts.title)
        .SetItemText(IDC_OLK_NA_GROUP, m_texts.group)
        .SetItemText(IDC_OLK_NA_TEXT, m_texts.text);
    language.SetTargetWindow(nullptr);
}

CNoOlkDlg::CNoOlkDlg(HWND parent) : CNotAvailablePage(IDD_OLK_NO_OUTLOOK, parent, {437, 43, 438, 673}) {}

CNoOutlookExpress::CNoOutlookExpress(HWND parent)
    : CNotAvailablePage(IDD_OLK_NO_OUTLOOK_EXPRESS, parent, {278, 279, 280, 670})
{
}
