/*
 * Shows the library's sites as rows and lets the user delete them or open their address. Refresh
 * empties the list and walks the library's site iterator from its start, keeping each site's id as
 * the row's data; DeleteSelected hands that id back to the library. Column 1 holds the address,
 * which OpenSelected checks and quotes before the browser gets it. Without a loaded library,
 * Refresh leaves the list empty and DeleteSelected does nothing.
 */
#include "security/vault/CPasswordVaultList.h"

#include "core/language/CMultilangSupport.h"
#include "security/vault/VaultFiles.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeFontTable.h"

#include <windowsx.h>

#include <memory>
#include <vector>

namespace {

constexpr UINT kListFont = 5;
constexpr UINT kStringError = 102;
constexpr UINT kStringDeleteFailed = 685;
constexpr UINT kPictureError = 331;

struct ColumnSpec {
    UINT caption;
    UINT format;
    int width;
};
// The order is fixed by the code below: Refresh fills columns 0, 1 and 2 from its three buffers,
// and DeleteSelected and OpenSelected read the address from column 1.
constexpr ColumnSpec kColumns[] = {{651, 0x104144, 161}, {650, 0x104145, 170}, {657, 0x104145, 170}};

// "%s" of the message replaced by the text (the message is the language's).
std::wstring Format(const std::wstring& pattern, const std::wstring& text)
{
    std::wstring out = pattern;
    // A plain search, not printf formatting, so a percent sign in an address is just text. Only
    // the first %s is replaced; a message without one comes back unchanged and the text is not
    // shown.
    const size_t at = out.find(L"%s");
    if (at != std::wstring::npos)
        out.replace(at, 2, text);
    return out;
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CPasswordVaultList, CTreeListCtrl)
    FW_MESSAGE(WM_LBUTTONDBLCLK, OnDoubleClick)
FW_END_MESSAGE_MAP()

CPasswordVaultList::~CPasswordVaultList()
{
    m_library.Unload();
}

void CPasswordVaultList::Initialize()
{
    SetStyle(kListStyle);
    SetImageList(&m_images);
    const CMultilangSupport& language = CMultilangSupport::Instance();
    for (const ColumnSpec& column : kColumns)
        InsertColumn(language.GetString(column.caption).c_str(), column.format, column.width);
    FitLastColumn(TRUE);
    SetFont(GetPlumeFont(kListFont));
    GetHeaderCtrl()->RefreshFont();
}

void CPasswordVaultList::Relabel()
{
    const CMultilangSupport& language = CMultilangSupport::Instance();
    for (int i = 0; i < GetColumnCount() && i < int(std::size(kColumns)); ++i)
        SetColumnText(i, language.GetString(kColumns[i].caption).c_str());
    if (m_hwnd)
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
}

void CPasswordVaultList::Refresh()
{
    DeleteAllItems();
    if (!m_library.IsLoaded())
        return;
    m_library.ResetSiteIterator();
    std::vector<wchar_t> buffers[3];
    for (;;) {
        // Each call is told the buffers' real sizes; a negative answer
        // writes the needed length back.
        std::uint32_t lengths[3];
        for (int i = 0; i < 3; ++i)
            lengths[i] = static_cast<std::uint32_t>(buffers[i].size());
        int siteId = 0;
        const int answer = m_library.GetNextSite(buffers[0].empty() ? nullptr : buffers[0].data(), &lengths[0],
                                                 buffers[1].empty() ? nullptr : buffers[1].data(), &lengths[1],
                                                 buffers[2].empty() ? nullptr : buffers[2].data(), &lengths[2],
                                                 &siteId);
        // -1, -2 and -3 name the buffer that is too small: -2 gives which = 1, the address. With
        // empty buffers the first site can take four calls, say -1, -2, -3 and then 1, and the row
        // is made on the last.
        if (answer >= -3 && answer <= -1) {
            const int which = -answer - 1;
            // A length that does not grow would ask again for ever.
            if (lengths[which] <= buffers[which].size())
                return;
            buffers[which].assign(lengths[which], L'\0');
            continue;
        }
        // Only 1 brings a site; 0 and any other answer end the listing with the rows added so far.
        if (answer != 1)
            return;
        CTreeListItem* item = InsertItem(buffers[0].data());
        if (!item)
            return;
        SetItemText(item, buffers[1].data(), 1);
        SetItemText(item, buffers[2].data(), 2);
        SetItemData(item, static_cast<DWORD_PTR>(siteId));
        // The site and address buffers are made for each site; the account
        // buffer is kept until a longer name comes.
        buffers[0].clear();
        buffers[1].clear();
    }
}

void CPasswordVaultList::DeleteSelected()
{
    if (!m_library.IsLoaded() || GetSelectedCount() == 0)
        return;
    // The selection is gathered before anything is deleted, and the rows are deleted after the
    // loop, so GetNextSelectedItem does not step from a row that is gone.
    std::vector<CTreeListItem*> selected;
    for (CTreeListItem* item = GetSelectedItem(); item; item = GetNextSelectedItem(item))
        selected.push_back(item);
    std::vector<CTreeListItem*> removed;
    std::wstring failed;
    for (CTreeListItem* item : selected) {
        if (m_library.RemoveSiteItem(static_cast<int>(GetItemData(item))) != 0) {
            removed.push_back(item);
        } else {
            // With one row selected the refused address stays within the message's sentence; with
            // several, each refused address starts a new line.
            if (selected.size() > 1)
                failed += L"\r\n";
            failed += GetItemText(item, 1);
        }
    }
    for (CTreeListItem* item : removed)
        DeleteItem(item);
    if (removed.size() == selected.size())
        return;
    const CMultilangSupport& language = CMultilangSupport::Instance();
    const std::wstring caption = language.GetString(kStringError);
    const std::wstring text = Format(language.GetString(kStringDeleteFailed), failed);
    ShowAppMessageBox(caption.c_str(), text.c_str(), MB_BTN_OK, kPictureError, 0, nullptr, 0);
}

bool CPasswordVaultList::OpenSelected()
{
    CTreeListItem* item = GetSelectedItem();
    if (!item || !m_browser)
        return false;
    const std::wstring url = GetItemText(item, 1) ? GetItemText(item, 1) : L"";
    // Addresses come from web pages: nothing but a web address reaches the
    // browser's command line, and that as one argument.
    if (!vault::IsWebAddress(url))
        return false;
    return m_browser->StartBrowser(vault::QuoteArgument(url).c_str());
}

LRESULT CPasswordVaultList::OnDoubleClick(WPARAM wParam, LPARAM lParam)
{
    // The base class handles the click first, then the first selected row is opened. A row without
    // a web address opens nothing, and no message is shown.
    OnLButtonDblClk(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    OpenSelected();
    return 0;
}
