/*
 * Builds a dialog that swaps sub-pages under a row of tab buttons. OnInitDialog fits the window
 * into its parent, attaches the controls, and then calls CreatePages, ShowPage and Relabel in that
 * order, because pages must be in m_pages before one can be shown. Tab commands end in ShowPage,
 * which sets the button checks and the visible page together. The two pages made here report busy
 * state through lambdas to m_busy, while the encrypted page comes from a factory that has to be
 * set before the window is initialised.
 */
#include "sync/pages/CFolderMainDlg.h"

#include "core/language/CMultilangSupport.h"
#include "sync/pages/CFolderSyncDlg.h"
#include "sync/pages/CMyDocumentsDlg.h"
#include "sync/pages/SyncPagesRes.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/pages/TabPageLayout.h"

FW_BEGIN_MESSAGE_MAP(CFolderMainDlg, PlumeDialog)
    FW_COMMAND(IDC_FILESYNC_MYDOCS_TAB, OnMyDocumentsTab)
    FW_COMMAND(IDC_FILESYNC_FOLDERS_TAB, OnFolderSyncTab)
    FW_COMMAND(IDC_FILESYNC_ENCRYPTED_TAB, OnEncryptedTab)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CFolderMainDlg::CFolderMainDlg(CSyncProfile* run, HWND parent, bool controller, std::function<bool()> encryptionOn)
    : PlumeDialog(IDD_FILESYNC_MAIN, parent), m_run(run), m_parent(parent), m_controller(controller),
      m_encryptionOn(std::move(encryptionOn))
{
    AddDialogStyle(kStyleEraseBackground);
    m_pages.SetHostWindow(this);
    // Registration happens before there is a window, so Relabel can be called early; it returns at
    // once while m_hwnd is null. The destructor takes the listener out again, so the language
    // singleton keeps no pointer to a dead dialog.
    CMultilangSupport::Instance().AddListener(this);
}

CFolderMainDlg::~CFolderMainDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CFolderMainDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    if (m_parent) {
        // SetParent does not change WS_POPUP or WS_CHILD itself, so the style is switched to child
        // first. Without a parent the dialog stays as its template made it.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
    }
    SetWindowRect(0, 0, 513, 670, FALSE);
    ::MoveWindow(GetDlgItem(IDC_FILESYNC_TITLE), 24, 8, 465, 16, FALSE);
    ::MoveWindow(GetDlgItem(IDC_FILESYNC_MYDOCS_TAB), 0, 33, 165, 24, FALSE);
    ::MoveWindow(GetDlgItem(IDC_FILESYNC_FOLDERS_TAB), 165, 33, 165, 24, FALSE);
    ::MoveWindow(GetDlgItem(IDC_FILESYNC_ENCRYPTED_TAB), 330, 33, 165, 24, FALSE);
    // The cast gives null for a parent that is not a PlumeDialog, and the dialog then keeps its
    // own colour. This has to come before the loop below, which passes GetBackgroundColor() on to
    // the tabs.
    if (m_parent)
        if (PlumeDialog* parent = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(m_parent)))
            SetBackgroundColor(parent->GetBackgroundColor());
    m_heading.SubclassDlgItem(IDC_FILESYNC_TITLE, m_hwnd);
    m_heading.SetFont(1, FALSE);
    m_heading.SetTextColors(GetPlumeColorTable().GetColor(54), GetPlumeColorTable().GetColor(54));
    m_myDocuments.SubclassDlgItem(IDC_FILESYNC_MYDOCS_TAB, m_hwnd);
    m_folderSync.SubclassDlgItem(IDC_FILESYNC_FOLDERS_TAB, m_hwnd);
    m_encrypted.SubclassDlgItem(IDC_FILESYNC_ENCRYPTED_TAB, m_hwnd);
    for (PlumeButton* tab : {&m_myDocuments, &m_folderSync, &m_encrypted})
        tab->SetBackColor(GetBackgroundColor());
    // On a controller device the button is attached but hidden, so ShowPage can still send it a
    // check state without testing for the device kind.
    m_encrypted.ShowWindow(m_controller ? SW_HIDE : SW_SHOW);
    CreatePages();
    ShowPage(kMyDocumentsPage);
    Relabel();
    return false;
}

void CFolderMainDlg::CreatePages()
{
    HWND frame = GetDlgItem(IDC_FILESYNC_FRAME);
    auto* documents = new CMyDocumentsDlg(m_run, frame);
    documents->SetEncryptionSource(m_encryptionOn);
    documents->SetControllerDevice(m_controller);
    // The lambda reads m_busy when it is called, not when it is made, so a handler set or replaced
    // after the pages exist still takes effect. With no handler set, the call does nothing.
    documents->SetBusyHandler([this](bool busy) {
        if (m_busy)
            m_busy(busy);
    });
    PageDialog* myDocuments = m_pages.AddPage(documents, kMyDocumentsPage);
    auto* folders = new CFolderSyncDlg(m_run, frame);
    folders->List().SetEncryptionSource(m_encryptionOn);
    folders->SetControllerDevice(m_controller);
    folders->SetBusyHandler([this](bool busy) {
        if (m_busy)
            m_busy(busy);
    });
    PageDialog* folderPage = m_pages.AddPage(folders, kFolderSyncPage);
    std::vector<PlumeButton*> buttons = {&m_myDocuments, &m_folderSync};
    // Only pages that AddPage really returned go into the layout list; a null result is dropped
    // rather than passed on.
    std::vector<fw::Window*> pages;
    for (PageDialog* page : {myDocuments, folderPage})
        if (page)
            pages.push_back(page);
    // A controller device lays out two buttons. Elsewhere the third button is added whether or not
    // a factory was set, so three buttons can go with two pages.
    if (!m_controller) {
        if (m_encryptedPage)
            if (PageDialog* encrypted = m_pages.AddPage(m_encryptedPage(frame), kEncryptedDataPage))
                pages.push_back(encrypted);
        buttons.push_back(&m_encrypted);
    }
    LayoutTabPages(*this, static_cast<int>(buttons.size()), buttons.data(), static_cast<int>(pages.size()),
                   pages.data());
}

CFolderSyncDlg* CFolderMainDlg::FolderSyncPage() const
{
    // The result is null when the container has no such page or the page is of another type, so
    // callers must test it.
    return dynamic_cast<CFolderSyncDlg*>(m_pages.FindPage(kFolderSyncPage));
}

void CFolderMainDlg::SetBusyHandler(std::function<void(bool)> handler)
{
    m_busy = std::move(handler);
}

void CFolderMainDlg::ShowPage(UINT pageId)
{
    // Each button gets its state explicitly, so one tab at most is checked. For example, page 119
    // checks m_folderSync and clears the other two, also when the call comes from code and not
    // from a click.
    m_myDocuments.SendMessage(BM_SETCHECK, pageId == kMyDocumentsPage ? BST_CHECKED : BST_UNCHECKED, 0);
    m_folderSync.SendMessage(BM_SETCHECK, pageId == kFolderSyncPage ? BST_CHECKED : BST_UNCHECKED, 0);
    m_encrypted.SendMessage(BM_SETCHECK, pageId == kEncryptedDataPage ? BST_CHECKED : BST_UNCHECKED, 0);
    m_pages.ShowPage(static_cast<int>(pageId));
}

void CFolderMainDlg::OnShowWindow(bool show, UINT)
{
    Default();
    // Encryption is asked about again at each showing, so the tab follows a change made while the
    // page was hidden. The handle tests cover a message that arrives before the button is attached
    // or after it has gone.
    if (show && m_encrypted.Hwnd() && ::IsWindow(m_encrypted.Hwnd()) && m_encryptionOn)
        m_encrypted.EnableWindow(m_encryptionOn());
}

void CFolderMainDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_FILESYNC_TITLE, 369)
        .SetItemText(IDC_FILESYNC_MYDOCS_TAB, 372)
        .SetItemText(IDC_FILESYNC_FOLDERS_TAB, 373)
        .SetItemText(IDC_FILESYNC_ENCRYPTED_TAB, 412);
    // The target window is state of the shared singleton, so it is cleared once the texts are set.
    language.SetTargetWindow(nullptr);
}

void CFolderMainDlg::OnDestroy()
{
    // The pages are removed while this window still exists, before the default handling of the
    // destroy message.
    m_pages.RemoveAllPages();
    Default();
}
