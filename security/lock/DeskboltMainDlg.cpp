/*
 * Hosts the single lock page inside a framed dialog. OnInitDialog lays out caption and frame, then
 * creates the page and hands it to the page container, which shows it again when the host is shown
 * and gives it up when the window is destroyed. The object listens for language changes from
 * constructor to destructor, so a relabel can arrive before or after the window's life.
 */
#include "security/lock/DeskboltMainDlg.h"

#include "core/language/CMultilangSupport.h"
#include "security/lock/DeskboltDlg.h"
#include "security/lock/LockRes.h"
#include "ui/skin/PlumeColorTable.h"

FW_BEGIN_MESSAGE_MAP(DeskboltMainDlg, PlumeDialog)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

DeskboltMainDlg::DeskboltMainDlg(HWND parent, DeskboltController* controller, AppConfiguration* settings)
    : PlumeDialog(IDD_DESKBOLT_MAIN, parent), m_parent(parent), m_controller(controller), m_settings(settings)
{
    AddDialogStyle(kStyleEraseBackground);
    m_pages.SetHostWindow(this);
    CMultilangSupport::Instance().AddListener(this);
}

DeskboltMainDlg::~DeskboltMainDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool DeskboltMainDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    if (m_parent) {
        // The child style is set first because SetParent leaves WS_POPUP and WS_CHILD as they are.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
    }
    SetWindowRect(0, 0, 513, 670, FALSE);
    ::MoveWindow(GetDlgItem(IDC_DESKBOLT_TITLE), 24, 8, 465, 16, FALSE);
    ::MoveWindow(GetDlgItem(IDC_DESKBOLT_FRAME), 0, 33, 513, 637, FALSE);
    if (m_parent)
        if (PlumeDialog* parent = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(m_parent)))
            SetBackgroundColor(parent->GetBackgroundColor());
    Relabel();
    auto* page = new DeskboltDlg(GetDlgItem(IDC_DESKBOLT_FRAME), m_controller, m_settings);
    m_pages.AddPage(page, kPageId);
    m_pages.ShowPage(kPageId);
    m_title.SubclassDlgItem(IDC_DESKBOLT_TITLE, m_hwnd);
    m_title.SetFont(1, FALSE);
    m_title.SetBackColor(GetBackgroundColor());
    m_title.SetTextColors(GetPlumeColorTable().GetColor(54), GetPlumeColorTable().GetColor(54));
    return false;
}

// The cast holds because the only page added under kPageId is a DeskboltDlg.
DeskboltDlg* DeskboltMainDlg::Page() const
{
    return static_cast<DeskboltDlg*>(m_pages.FindPage(kPageId));
}

void DeskboltMainDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport::Instance().SetTargetWindow(m_hwnd).SetItemText(IDC_DESKBOLT_TITLE, 726);
}

void DeskboltMainDlg::OnShowWindow(bool show, UINT)
{
    Default();
    if (show)
        m_pages.ShowPage(kPageId);
}

void DeskboltMainDlg::OnDestroy()
{
    // The pages go while the host's window still exists.
    m_pages.RemoveAllPages();
    Default();
}
