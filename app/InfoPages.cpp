/*
 * Builds the welcome page with its picture and the about page with version, links, agreement text
 * and update button. Both register for language changes in the constructor and leave again in the
 * destructor, and both end OnInitDialog with Relabel, so first display and language change share
 * one path. The about page reuses the agreement helpers for its text pane and link clicks. Its
 * update button runs a modal update while the main window is marked busy.
 */
#include "app/InfoPages.h"

#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "app/CAppBlindWindow.h"
#include "app/CLiveUpdateProgressDlg.h"
#include "app/CVelmoraDlg.h"
#include "app/DialogHelpers.h"
#include "platform/framework/controls/RichEdit.h"
#include "resources/app/AppRes.h"
#include "resources/skin/SkinIds.h"
#include "ui/host/AppUiHost.h"
#include "ui/skin/PlumeColorTable.h"

namespace {

struct Placement {
    UINT id;
    int x, y, cx, cy;
};

// Some rectangles overlap on purpose. The links and the version label lie inside the 513 by 65
// header, and the update button spans 102 to 141 vertically, across the update group's lower edge
// at 122.
constexpr Placement kAboutPlacements[] = {
    {IDC_ABOUT_HEADER, 0, 0, 513, 65},           {IDC_ABOUT_UPDATE_GROUP, 0, 73, 252, 49},
    {IDC_ABOUT_WEBSITE_LINK, 184, 16, 111, 16},  {IDC_ABOUT_HELP_LINK, 166, 33, 150, 16},
    {IDC_ABOUT_UPDATE_BUTTON, 195, 102, 39, 39}, {IDC_ABOUT_VERSION, 15, 45, 188, 16},
    {IDC_ABOUT_UPDATE_LABEL, 15, 94, 113, 16},   {IDC_ABOUT_AGREEMENT_TITLE, 53, 232, 408, 16},
    {IDC_ABOUT_NOTICE, 53, 379, 408, 16},        {IDC_AGREEMENT_TEXT, 53, 254, 408, 122},
};

constexpr int kGroupTextColor = 26;

// A page takes the background of the window that hosts it.
void TakeParentBackground(PlumeDialog& page)
{
    // The cast gives null when the parent has no window object or is not a PlumeDialog; the page
    // then keeps its own background.
    auto* host = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(::GetParent(page.Hwnd())));
    if (host)
        page.SetBackgroundColor(host->GetBackgroundColor());
}

void MovePlaced(HWND dialog, const Placement& p)
{
    ::MoveWindow(::GetDlgItem(dialog, p.id), p.x, p.y, p.cx, p.cy, FALSE);
}

} // namespace

// --- welcome page

CWelcomeDlg::CWelcomeDlg(HWND parent) : PlumeDialog(IDD_WELCOME_PAGE, parent)
{
    AddDialogStyle(kStyleEraseBackground);
    CMultilangSupport::Instance().AddListener(this);
}

CWelcomeDlg::~CWelcomeDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

// The picture control gets WS_DISABLED, so it takes no mouse or keyboard input. The parent's
// background is taken over before Relabel sets the bitmap and repaints.
bool CWelcomeDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    ::SetWindowLongW(GetDlgItem(IDC_WELCOME_PICTURE), GWL_STYLE,
                     ::GetWindowLongW(GetDlgItem(IDC_WELCOME_PICTURE), GWL_STYLE) | WS_DISABLED);
    SetWindowPos(nullptr, 0, 0, 513, 676, SWP_NOZORDER | SWP_NOACTIVATE);
    MovePlaced(m_hwnd, {IDC_WELCOME_PICTURE, 0, 0, 513, 397});
    m_picture.SubclassDlgItem(IDC_WELCOME_PICTURE, m_hwnd);
    TakeParentBackground(*this);
    Relabel();
    return true;
}

void CWelcomeDlg::Relabel()
{
    // Needed because the constructor registers the listener while there is no window yet.
    if (!m_hwnd)
        return;
    m_picture.SetBitmapId(IDB_WELCOME);
    Invalidate();
}

// --- about page

FW_BEGIN_MESSAGE_MAP(CWinAboutDlg, PlumeDialog)
    FW_COMMAND(IDC_ABOUT_UPDATE_BUTTON, OnCheckForUpdates)
    FW_NOTIFY(IDC_AGREEMENT_TEXT, EN_LINK, OnLink)
FW_END_MESSAGE_MAP()

CWinAboutDlg::CWinAboutDlg(HWND parent) : PlumeDialog(IDD_ABOUT_PAGE, parent)
{
    AddDialogStyle(kStyleEraseBackground);
    // The version label sits on the header picture, which an opaque label background would cover.
    m_version.AddLabelStyle(PlumeLabel::kTransparent);
    // The rich edit class must be registered before this page's window is created from its
    // template.
    fw::RichEdit::LoadLibrary();
    m_text = LoadEulaText();
    CMultilangSupport::Instance().AddListener(this);
}

CWinAboutDlg::~CWinAboutDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CWinAboutDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    TakeParentBackground(*this);
    // Four states get bitmaps of their own: 0, 1, 2 and 8. The slots between them are given image
    // numbers by the loop below.
    m_update.SetStateBitmap(0, IDB_UPDATE_NORMAL);
    m_update.SetStateBitmap(1, IDB_UPDATE_HOVER);
    m_update.SetStateBitmap(2, IDB_UPDATE_PRESSED);
    m_update.SetStateBitmap(8, IDB_UPDATE_DISABLED);
    const UINT images[] = {2, 0, 1, 2, 2};
    // The array starts at slot 3: slot 3 gets image 2, slot 4 image 0, slot 5 image 1, and slots 6
    // and 7 image 2.
    for (UINT slot = 3; slot <= 7; ++slot)
        m_update.SetStateImage(slot, images[slot - 3]);
    // Disabled, so that the header does not take mouse input meant for the links lying over it.
    const HWND header = GetDlgItem(IDC_ABOUT_HEADER);
    ::SetWindowLongW(header, GWL_STYLE, ::GetWindowLongW(header, GWL_STYLE) | WS_DISABLED);
    SetWindowPos(nullptr, 0, 0, 513, 670, SWP_NOZORDER | SWP_NOACTIVATE);
    for (const Placement& p : kAboutPlacements)
        MovePlaced(m_hwnd, p);

    m_header.SubclassDlgItem(IDC_ABOUT_HEADER, m_hwnd);
    m_header.SetBitmapId(IDB_ABOUT_HEADER);
    // Runs after TakeParentBackground, because m_background must already hold the host's colour
    // for the labels and the button to blend in.
    for (PlumeLabel* label : {&m_version, &m_updateLabel, &m_agreementTitle, &m_notice})
        label->SetBackColor(m_background);
    m_version.SubclassDlgItem(IDC_ABOUT_VERSION, m_hwnd);
    m_updateLabel.SubclassDlgItem(IDC_ABOUT_UPDATE_LABEL, m_hwnd);
    m_agreementTitle.SubclassDlgItem(IDC_ABOUT_AGREEMENT_TITLE, m_hwnd);
    m_notice.SubclassDlgItem(IDC_ABOUT_NOTICE, m_hwnd);
    // The group also gets WS_CLIPSIBLINGS below, which keeps its painting off the label and button
    // that overlap it.
    m_updateGroup.SubclassDlgItem(IDC_ABOUT_UPDATE_GROUP, m_hwnd);
    m_updateGroup.SetNormalFont();
    m_updateGroup.SetTextColor(GetPlumeColorTable().GetColor(kGroupTextColor));
    ::SetWindowLongW(m_updateGroup, GWL_STYLE, ::GetWindowLongW(m_updateGroup, GWL_STYLE) | WS_CLIPSIBLINGS);
    m_webSite.SubclassDlgItem(IDC_ABOUT_WEBSITE_LINK, m_hwnd);
    m_webSite.SetUrl(kMakerWebSite);
    m_help.SubclassDlgItem(IDC_ABOUT_HELP_LINK, m_hwnd);
    m_help.SetUrl(kMakerOnlineHelp);
    m_update.SubclassDlgItem(IDC_ABOUT_UPDATE_BUTTON, m_hwnd);
    m_update.SetBackColor(m_background);
    m_richEdit.SubclassDlgItem(IDC_AGREEMENT_TEXT, m_hwnd);
    // Comes after the subclassing, since it needs the control's handle; m_text was loaded by the
    // constructor.
    SetUpAgreementPane(*this, m_richEdit.Hwnd(), m_text);
    Relabel();
    return true;
}

void CWinAboutDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    // The version is read from the running program's own file, so the page needs no separate
    // version constant. It is joined to text 320 here, whereas the other texts are plain strings
    // set by identifier. The group is redrawn at once with its frame, because its caption has
    // changed.
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring version;
    GetFileVersionString(version, path);
    m_version.SetWindowText(language.GetString(320) + L" " + version);
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDC_ABOUT_NOTICE, 50)
        .SetItemText(IDC_ABOUT_AGREEMENT_TITLE, 389)
        .SetItemText(IDC_ABOUT_UPDATE_LABEL, 47)
        .SetItemText(IDC_ABOUT_UPDATE_GROUP, 48)
        .SetItemText(IDC_ABOUT_HELP_LINK, 331);
    ::RedrawWindow(m_updateGroup, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_INVALIDATE);
}

void CWinAboutDlg::OnCheckForUpdates()
{
    // The update dialog needs the start-up window object, so the button does nothing when the
    // current host is of another type. The main window pointer is fetched before the dialog runs
    // and kept in a local, not in a member of this page.
    auto* startup = dynamic_cast<CAppBlindWindow*>(&AppUiHost());
    if (!startup)
        return;
    // Sync All waits meanwhile. A finished update ends the main window, which
    // deletes this page before the dialog returns: nothing of the page is
    // used after it.
    CVelmoraDlg* main = startup->GetMainWindowObject();
    if (main)
        main->SetBusy(true);
    {
        CLiveUpdateProgressDlg update(*startup);
        update.RunModal();
    }
    if (main)
        main->SetBusy(false);
}

LRESULT CWinAboutDlg::OnLink(NMHDR* header)
{
    // The cast relies on NMHDR being the first member of ENLINK; the message map sends only
    // EN_LINK of the agreement control here.
    return OpenClickedLink(*reinterpret_cast<ENLINK*>(header));
}
