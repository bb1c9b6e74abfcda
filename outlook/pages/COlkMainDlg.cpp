/*
 * Hosts two sub-pages behind a pair of tab buttons and owns the synchronisation session they work
 * with. Initialising builds both pages, hands them a pointer back to this window and shows the
 * create page; from then on ShowTab keeps the buttons and the visible page in step. OpenSession
 * and CloseSession bracket the use of the device's mail area, with a flag remembering whether it
 * must be encrypted again. Profile pointers placed in list views belong to the session's lists, so
 * the pages have to go before the session does.
 */
#include "outlook/pages/COlkMainDlg.h"

#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "mailbackup/pages/OutlookExpressMain.h"
#include "outlook/pages/COlkSubActivateDlg.h"
#include "outlook/pages/COlkSubCreateDlg.h"
#include "outlook/pages/OlkPagesRes.h"
#include "storage/engine/CryptEngine.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/pages/TabPageLayout.h"

#include <commctrl.h>

namespace {

constexpr UINT kStringTitle = 446;
constexpr UINT kStringCreateTab = 447;
constexpr UINT kStringRunTab = 448;
constexpr UINT kStringProfileActivated = 449;
// "Outlook option is not available!": told when the session cannot open.
constexpr UINT kStringSessionFailed = 437;
constexpr UINT kStringProfilesDamaged = 3477;
constexpr UINT kStringErrorCaption = 102;
constexpr UINT kQuestionPicture = 330;
constexpr UINT kErrorPicture = 331;

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(COlkMainDlg, PlumeDialogEx)
    FW_COMMAND(IDC_OLK_CREATE_TAB, OnCreateSyncTab)
    FW_COMMAND(IDC_OLK_RUN_TAB, OnRunBackupTab)
    FW_ON(WM_CLOSE, OnClose)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

COlkMainDlg::COlkMainDlg(HWND parent, AppConfiguration* settings, CDiskSize* diskSize,
                         std::function<void(bool)> busy)
    : PlumeDialogEx(IDD_OLK_MAIN, parent), m_parent(parent), m_settings(settings), m_diskSize(diskSize),
      m_busy(std::move(busy))
{
    AddDialogStyle(kStyleEraseBackground);
    m_pages.SetHostWindow(this);
    CMultilangSupport::Instance().AddListener(this);
}

COlkMainDlg::~COlkMainDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
    // The pages go first because their lists may hold pointers to the session's profiles.
    m_pages.RemoveAllPages();
    // The program's end closes the session first; a page dropped by a
    // rebuild leaves nothing open either.
    CloseSession();
}

bool COlkMainDlg::OnInitDialog()
{
    PlumeDialogEx::OnInitDialog();
    if (m_parent) {
        // SetParent does not turn a popup into a child, so the style is changed beforehand.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
    }
    m_title.SubclassDlgItem(IDC_OLK_TITLE, m_hwnd);
    m_createTab.SubclassDlgItem(IDC_OLK_CREATE_TAB, m_hwnd);
    m_runTab.SubclassDlgItem(IDC_OLK_RUN_TAB, m_hwnd);
    ApplyMailPageColours(*this, m_parent, m_title, {&m_createTab, &m_runTab});
    SetWindowRect(0, 0, 513, 670, FALSE);
    ::MoveWindow(m_title.Hwnd(), 24, 8, 465, 16, FALSE);
    ::MoveWindow(m_createTab.Hwnd(), 0, 33, 165, 24, FALSE);
    ::MoveWindow(m_runTab.Hwnd(), 165, 33, 165, 24, FALSE);
    Relabel();
    CreateSubPages();
    // Needs the pages that CreateSubPages has just registered, since ShowTab finds them by
    // template id.
    ShowTab(true);
    return false;
}

void COlkMainDlg::CreateSubPages()
{
    HWND frame = GetDlgItem(IDC_OLK_FRAME);
    m_createPage = new COlkSubCreateDlg(frame);
    m_activatePage = new COlkSubActivateDlg(frame);
    // The back pointer is set before the container receives the page, so the page has it from its
    // first use there.
    m_createPage->SetMainPage(this);
    m_activatePage->SetMainPage(this);
    m_pages.AddPage(m_createPage, IDD_OLK_CREATE);
    m_pages.AddPage(m_activatePage, IDD_OLK_ACTIVATE);
    LayoutSubPages();
}

void COlkMainDlg::LayoutSubPages()
{
    PlumeButton* buttons[] = {&m_createTab, &m_runTab};
    fw::Window* pages[] = {m_createPage, m_activatePage};
    LayoutTabPages(*this, 2, buttons, 2, pages);
}

PageDialog* COlkMainDlg::GetSubPage(UINT dialogId)
{
    return m_pages.FindPage(dialogId);
}

void COlkMainDlg::ShowTab(bool createSync)
{
    // Both buttons are set explicitly, so a call also repairs the state a click left behind when
    // the switch was refused.
    m_createTab.SendMessage(BM_SETCHECK, createSync ? BST_CHECKED : BST_UNCHECKED, 0);
    m_runTab.SendMessage(BM_SETCHECK, createSync ? BST_UNCHECKED : BST_CHECKED, 0);
    m_pages.ShowPage(createSync ? IDD_OLK_CREATE : IDD_OLK_ACTIVATE);
}

bool COlkMainDlg::IsCreateSyncTabChecked() const
{
    // Answers false before the button is subclassed, when there is no window to ask.
    return m_createTab.Hwnd() && ::SendMessageW(m_createTab.Hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void COlkMainDlg::OnRunBackupTab()
{
    ShowTab(false);
}

void COlkMainDlg::OnCreateSyncTab()
{
    // With a profile activated the create tab is refused: the user is told why, and ShowTab(false)
    // marks the run tab again.
    if (m_activatePage && m_activatePage->IsProfileActivated()) {
        const std::wstring text = Text(kStringProfileActivated);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kQuestionPicture, 0, nullptr, 0);
        ShowTab(false);
        return;
    }
    ShowTab(true);
}

bool COlkMainDlg::OpenSession()
{
    // An open session is kept, so repeated calls are harmless and keep the profile pointers
    // already handed out.
    if (m_session)
        return true;
    COlkSyncSession::Host host;
    host.settings = m_settings;
    host.setBusy = m_busy;
    host.owner = m_hwnd;
    auto session = std::make_unique<COlkSyncSession>(std::move(host));
    // Opening may have decrypted the device's Outlook files before a later
    // step failed: they are encrypted again at the end all the same.
    if (session->IsEncryptOnClose())
        m_encryptAtClose = true;
    if (!session->IsOpen()) {
        // The text is chosen before the reset below, because the reason for the failure is known
        // only to the session.
        const std::wstring text = Text(session->ProfilesDamaged() ? kStringProfilesDamaged : kStringSessionFailed);
        session.reset();
        ShowAppMessageBox(Text(kStringErrorCaption).c_str(), text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
        return false;
    }
    // Only an open session is stored, so a non-null GetSession means that opening succeeded.
    m_session = std::move(session);
    return true;
}

void COlkMainDlg::CloseSession()
{
    // The session is deleted before the encryption starts, so it is no longer working with the
    // files being encrypted.
    m_session.reset();
    if (!m_encryptAtClose)
        return;
    // Cleared before the attempt: the destructor calls this method again, and a second call must
    // neither encrypt twice nor repeat the error message.
    m_encryptAtClose = false;
    CryptEngine engine([] { return std::make_unique<IoProgressDlg>(); }, nullptr, EncFileExtensionSetting::Get());
    if (!engine.EncryptOutlook(g_dataEncryptionPassword))
        ShowAppMessageBox(Text(kStringErrorCaption).c_str(), engine.GetResultText(), MB_BTN_OK, kErrorPicture, 0,
                          nullptr, 0);
}

void COlkMainDlg::EnableSyncCommands(bool profileActivated)
{
    // Either pointer is null before the pages are built and after OnDestroy.
    if (m_createPage)
        m_createPage->EnableCommands(profileActivated);
    if (m_activatePage)
        m_activatePage->EnableRemove(profileActivated);
}

void COlkMainDlg::FillDeviceProfileList(HWND listView)
{
    if (!listView)
        return;
    // Emptied before the session is looked at, so a closed session leaves an empty list and no
    // stale profile pointers.
    ListView_DeleteAllItems(listView);
    IQJOlkProfileList* profiles = m_session ? m_session->GetDeviceProfiles() : nullptr;
    if (!profiles)
        return;
    for (int i = 0; i < profiles->GetCount(); ++i) {
        IQJOlkProfile* profile = profiles->GetAt(i);
        if (!profile)
            continue;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        // Each insertion at index 0 pushes the earlier ones down: profiles A, B, C end up as C, B,
        // A.
        item.iItem = 0;
        // The structure wants a non-const pointer, but the list view copies the text on insertion
        // and does not write to it.
        item.pszText = const_cast<wchar_t*>(profile->GetName());
        // A borrowed pointer: the item must not be used after the session is closed.
        item.lParam = reinterpret_cast<LPARAM>(profile);
        item.iImage = 0;
        ListView_InsertItem(listView, &item);
    }
}

void COlkMainDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_OLK_TITLE, kStringTitle)
        .SetItemText(IDC_OLK_CREATE_TAB, kStringCreateTab)
        .SetItemText(IDC_OLK_RUN_TAB, kStringRunTab);
    language.SetTargetWindow(nullptr);
}

void COlkMainDlg::OnClose()
{
    // The sub-pages are told to close before this window handles its own close. Pages that have no
    // window are passed over.
    for (UINT id : {static_cast<UINT>(IDD_OLK_CREATE), static_cast<UINT>(IDD_OLK_ACTIVATE)})
        if (PageDialog* page = m_pages.FindPage(id); page && ::IsWindow(page->Hwnd()))
            ::SendMessageW(page->Hwnd(), WM_CLOSE, 0, 0);
    Default();
}

void COlkMainDlg::OnDestroy()
{
    // After the container has dropped the pages the two pointers would dangle. Set to null, they
    // make EnableSyncCommands and OnCreateSyncTab skip the pages. The session is not closed here
    // but in CloseSession.
    m_pages.RemoveAllPages();
    m_createPage = nullptr;
    m_activatePage = nullptr;
    Default();
}
