/*
 * Runs the library's dialogs: two resizable lists of saved sites, one to choose from and one to
 * delete from, and an about box. When a list dialog opens, it attaches the list control, then
 * FillList has the derived class's LoadSites prepare the process-wide site list and drains it
 * through the exported GetNextSite. That cursor is shared and used up by reading, so every fill
 * starts with a new load. Each row carries its site id as item data, which is how a selected row
 * leads back to the database. Relabel sets the translated texts and has to tolerate being called
 * before the window or list exists.
 */
#include "sigilbox/SigilboxDialogs.h"

#include "core/language/CMultilangSupport.h"
#include "sigilbox/LoginStore.h"
#include "sigilbox/SigilboxApi.h"
#include "sigilbox/SigilboxRes.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace sigilbox {

namespace {

constexpr UINT kTextSite = 757;
constexpr UINT kTextAccounts = 758;
// Pixel widths of the site, URL and account columns, in that order.
constexpr int kColumnWidths[] = {100, 150, 120};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

void SetControlText(HWND dialog, UINT id, UINT stringId)
{
    ::SetDlgItemTextW(dialog, static_cast<int>(id), Text(stringId).c_str());
}

// LVCOLUMNW wants a non-const pointer, but setting a column only reads the text. The mask names
// the text alone, so the column keeps its width.
void SetColumnText(fw::ListView& list, int column, const std::wstring& text)
{
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT;
    info.pszText = const_cast<wchar_t*>(text.c_str());
    list.SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
}

// Measures in the control's own font and without padding, so the caller has to add some.
int StringWidth(fw::ListView& list, const std::wstring& text)
{
    return static_cast<int>(list.SendMessage(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

// A control's rectangle in the dialog's client coordinates.
RECT ChildRect(HWND dialog, UINT id)
{
    // GetWindowRect answers in screen coordinates. The rectangle is mapped as two points, so both
    // of its corners are converted.
    RECT rect{};
    HWND child = ::GetDlgItem(dialog, static_cast<int>(id));
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Negative sizes become 0, as the layouts subtract fixed margins and can fall below it in a small
// window. SWP_NOZORDER keeps the null handle from moving the control to the top, which would alter
// the tab order.
void Place(HWND dialog, UINT id, int x, int y, int cx, int cy)
{
    ::SetWindowPos(::GetDlgItem(dialog, static_cast<int>(id)), nullptr, x, y, std::max(cx, 0), std::max(cy, 0),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// One entry of the site iterator, read in the calling order every caller can
// use: empty buffers first, then buffers of the sizes it asks for.
int ReadNextSite(std::wstring& domain, std::wstring& url, std::wstring& account, int& siteId)
{
    std::vector<wchar_t> domainBuffer;
    std::vector<wchar_t> urlBuffer;
    std::vector<wchar_t> accountBuffer;
    std::uint32_t domainChars = 0;
    std::uint32_t urlChars = 0;
    std::uint32_t accountChars = 0;
    // Each "too small" answer enlarges just that buffer to the count written back and asks again,
    // so one entry can take several rounds. This relies on the iterator staying on the same entry
    // until it is handed out.
    for (;;) {
        const int result = GetNextSite(domainBuffer.empty() ? nullptr : domainBuffer.data(), &domainChars,
                                       urlBuffer.empty() ? nullptr : urlBuffer.data(), &urlChars,
                                       accountBuffer.empty() ? nullptr : accountBuffer.data(), &accountChars,
                                       &siteId);
        switch (result) {
        case kNextSiteDomainTooSmall:
            domainBuffer.assign(domainChars, L'\0');
            break;
        case kNextSiteUrlTooSmall:
            urlBuffer.assign(urlChars, L'\0');
            break;
        case kNextSiteAccountTooSmall:
            accountBuffer.assign(accountChars, L'\0');
            break;
        case kNextSiteHandedOut:
            domain = domainBuffer.data();
            url = urlBuffer.data();
            account = accountBuffer.data();
            return result;
        // The end of the list and any other result leave the caller's strings untouched.
        default:
            return result;
        }
    }
}

} // namespace

CLibraryDialog::CLibraryDialog(UINT templateId, HWND parent) : fw::Dialog(templateId, parent)
{
    CMultilangSupport::Instance().AddListener(this);
}

CLibraryDialog::~CLibraryDialog()
{
    // Unregistered before the window goes, so a language change cannot reach a dialog that is
    // being torn down.
    CMultilangSupport::Instance().RemoveListener(this);
    if (m_hwnd)
        DestroyWindow();
}

bool CLibraryDialog::OnInitDialog()
{
    fw::Dialog::OnInitDialog();
    Relabel();
    CenterWindow();
    return true;
}

FW_BEGIN_MESSAGE_MAP(CSiteListDialog, CLibraryDialog)
    FW_ON(WM_SIZE, OnSize)
    FW_MESSAGE(WM_GETMINMAXINFO, OnGetMinMaxInfo)
FW_END_MESSAGE_MAP()

bool CSiteListDialog::OnInitDialog()
{
    // Calls the framework's base directly and skips CLibraryDialog's version, which would relabel
    // and center before the list is attached and laid out.
    fw::Dialog::OnInitDialog();
    m_list.SubclassDlgItem(IDC_SIGILBOX_LIST, m_hwnd);
    m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    const std::wstring headings[] = {Text(kTextSite), L"URL", Text(kTextAccounts)};
    for (int column = 0; column < 3; ++column)
        m_list.InsertColumn(column, headings[column], StringWidth(m_list, headings[column]) + 15);
    Relabel();
    // These fixed widths replace the ones measured from the headings at insertion.
    for (int column = 0; column < 3; ++column)
        m_list.SetColumnWidth(column, kColumnWidths[column]);
    // LoadIconW returns a shared icon, which must not be destroyed.
    HICON icon = ::LoadIconW(fw::CodeModule(), MAKEINTRESOURCEW(IDI_SIGILBOX));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    FillList();
    RECT client{};
    ::GetClientRect(m_hwnd, &client);
    // OnSize ignores sizes that arrive before the list is attached, so the first layout is made
    // here. The client rectangle starts at 0,0, so its right and bottom are the width and height.
    Layout(client.right, client.bottom);
    CenterWindow();
    return true;
}

// Column 1 is left out because its heading "URL" is not translated.
void CSiteListDialog::Relabel()
{
    if (!m_list.Hwnd())
        return;
    SetColumnText(m_list, 0, Text(kTextSite));
    SetColumnText(m_list, 2, Text(kTextAccounts));
}

// Gives -1 when no row is selected; callers have to test for it.
int CSiteListDialog::SelectedRow() const
{
    return m_list.GetNextItem(-1, LVNI_SELECTED);
}

void CSiteListDialog::FillList()
{
    m_list.SendMessage(WM_SETREDRAW, FALSE);
    // Read before the rows are deleted, since the selection goes with them. It is a row number,
    // not a site id.
    const int remembered = SelectedRow();
    m_list.DeleteAllItems();
    LoadSites();
    std::wstring domain;
    std::wstring url;
    std::wstring account;
    int siteId = 0;
    for (int row = 0; ReadNextSite(domain, url, account, siteId) == kNextSiteHandedOut; ++row) {
        // The texts below go to the index the control returns, which need not be the one asked
        // for.
        const int index = m_list.InsertItem(row, domain, -1, static_cast<LPARAM>(siteId));
        m_list.SetItemText(index, 1, url);
        m_list.SetItemText(index, 2, account);
    }
    const int rows = m_list.GetItemCount();
    // An empty list must not reach std::clamp, whose upper bound would be -1, below the lower one.
    // After row 4 of 5 is removed, 4 is clamped to 3, the new last row; with nothing selected
    // before, -1 becomes 0.
    if (rows > 0) {
        const int select = std::clamp(remembered, 0, rows - 1);
        m_list.SetItemState(select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_list.EnsureVisible(select);
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE);
    m_list.Invalidate();
}

void CSiteListDialog::OnSize(UINT, int cx, int cy)
{
    if (!m_list.Hwnd())
        return;
    // Drawing is off while the controls move, so the whole window and its children have to be
    // invalidated afterwards.
    SendMessage(WM_SETREDRAW, FALSE);
    Layout(cx, cy);
    SendMessage(WM_SETREDRAW, TRUE);
    ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Limits only how far the user can drag the border; the other values stay as Windows filled them
// in.
LRESULT CSiteListDialog::OnGetMinMaxInfo(WPARAM, LPARAM lParam)
{
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    info->ptMinTrackSize = {kMinTrackWidth, kMinTrackHeight};
    info->ptMaxTrackSize = {kMaxTrackWidth, kMaxTrackHeight};
    return 0;
}

FW_BEGIN_MESSAGE_MAP(CSelectReplaceDlg, CSiteListDialog)
    FW_COMMAND(IDC_SIGILBOX_ADD_NEW, OnAddNew)
    FW_COMMAND(IDC_SIGILBOX_OVERWRITE, OnChoose)
FW_END_MESSAGE_MAP()

CSelectReplaceDlg::CSelectReplaceDlg(HWND parent) : CSiteListDialog(IDD_SIGILBOX_SELECT, parent) {}

// Has to be called before the dialog opens: Relabel reads the mode and LoadSites the URL while it
// initializes.
void CSelectReplaceDlg::SetMode(int mode, const std::wstring& url)
{
    m_mode = mode;
    m_url = url;
}

void CSelectReplaceDlg::Relabel()
{
    if (!m_hwnd)
        return;
    ::SetWindowTextW(m_hwnd, Text(749).c_str());
    // Any mode other than kSaveMode gets the second set of texts.
    const bool save = m_mode == kSaveMode;
    SetControlText(m_hwnd, IDC_SIGILBOX_QUESTION, save ? 753 : 756);
    SetControlText(m_hwnd, IDC_SIGILBOX_ADD_NEW, save ? 754 : 62);
    SetControlText(m_hwnd, IDC_SIGILBOX_OVERWRITE, save ? 755 : 6);
    CSiteListDialog::Relabel();
}

// Fills the shared list for m_url alone; FillList then reads it through the same iterator that
// serves the full list.
void CSelectReplaceDlg::LoadSites()
{
    site_list().load_domain_sites(store_settings(), m_url);
}

void CSelectReplaceDlg::Layout(int cx, int cy)
{
    const int h8 = Height(ChildRect(m_hwnd, IDC_SIGILBOX_QUESTION));
    const RECT choose = ChildRect(m_hwnd, IDC_SIGILBOX_OVERWRITE);
    const RECT add = ChildRect(m_hwnd, IDC_SIGILBOX_ADD_NEW);
    // With a question 20 high, buttons 23 high and a client area of 400 by 300, the list starts at
    // 32 and is 225 high. It ends at 257, 10 above the buttons at 267.
    Place(m_hwnd, IDC_SIGILBOX_LIST, 10, h8 + 12, cx - 20, cy - h8 - Height(choose) - 32);
    Place(m_hwnd, IDC_SIGILBOX_OVERWRITE, cx - Width(choose) - 10, cy - Height(choose) - 10, Width(choose),
          Height(choose));
    Place(m_hwnd, IDC_SIGILBOX_ADD_NEW, cx - Width(add) - Width(choose) - 20, cy - Height(add) - 10, Width(add),
          Height(add));
}

// Enter presses the default button.
void CSelectReplaceDlg::OnOK()
{
    OnChoose();
}

void CSelectReplaceDlg::OnAddNew()
{
    // The button's id is the dialog result, so the caller can tell adding from overwriting; no
    // site id is stored here.
    EndDialog(IDC_SIGILBOX_ADD_NEW);
}

void CSelectReplaceDlg::OnChoose()
{
    const int row = SelectedRow();
    // Without a selection the dialog stays open.
    if (row < 0)
        return;
    // Stored before the dialog ends, so the id is ready when the caller sees the result.
    m_chosenSiteId = static_cast<int>(m_list.GetItemData(row));
    EndDialog(IDC_SIGILBOX_OVERWRITE);
}

FW_BEGIN_MESSAGE_MAP(CConfigDlg, CSiteListDialog)
    FW_COMMAND(IDC_SIGILBOX_REMOVE, OnRemoveSelected)
FW_END_MESSAGE_MAP()

CConfigDlg::CConfigDlg(HWND parent) : CSiteListDialog(IDD_SIGILBOX_CONFIG, parent) {}

void CConfigDlg::Relabel()
{
    if (!m_hwnd)
        return;
    ::SetWindowTextW(m_hwnd, Text(751).c_str());
    SetControlText(m_hwnd, IDC_SIGILBOX_REMOVE, 752);
    SetControlText(m_hwnd, IDOK, 63);
    CSiteListDialog::Relabel();
}

// Goes through the export and so restarts the iterator that the library's callers share; a walk
// they have under way loses its place.
void CConfigDlg::LoadSites()
{
    ResetSiteIterator();
}

void CConfigDlg::Layout(int cx, int cy)
{
    const RECT ok = ChildRect(m_hwnd, IDOK);
    const RECT remove = ChildRect(m_hwnd, IDC_SIGILBOX_REMOVE);
    // The 30 is three margins of 10: above the list, between list and buttons, and below the
    // buttons.
    Place(m_hwnd, IDC_SIGILBOX_LIST, 10, 10, cx - 20, cy - Height(ok) - 30);
    Place(m_hwnd, IDOK, cx - Width(ok) - 10, cy - Height(ok) - 10, Width(ok), Height(ok));
    Place(m_hwnd, IDC_SIGILBOX_REMOVE, cx - Width(remove) - Width(ok) - 20, cy - Height(remove) - 10,
          Width(remove), Height(remove));
}

void CConfigDlg::OnRemoveSelected()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const int siteId = static_cast<int>(m_list.GetItemData(row));
    // "No" is the default button, so pressing Enter by reflex deletes nothing.
    if (::MessageBoxW(m_hwnd, Text(759).c_str(), Text(760).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDYES)
        return;
    RemoveSiteItem(siteId);
    // Reloads whatever RemoveSiteItem returned, so the rows come from a new load and not from an
    // assumed success.
    FillList();
}

CAboutDlg::CAboutDlg(HWND parent) : CLibraryDialog(IDD_SIGILBOX_ABOUT, parent) {}

// CLibraryDialog::OnInitDialog calls this once the window exists; without a window there are no
// controls to label.
void CAboutDlg::Relabel()
{
    if (!m_hwnd)
        return;
    ::SetWindowTextW(m_hwnd, Text(728).c_str());
    SetControlText(m_hwnd, IDC_SIGILBOX_NOTICE, 50);
    SetControlText(m_hwnd, IDOK, 63);
}

} // namespace sigilbox
