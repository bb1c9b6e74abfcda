/*
 * Supplies the password rows, messages and change notices that the settings pages build on. A page
 * calls SetUpPasswordRows once its window exists and EnableRow from then on. Apply runs inside an
 * ApplyScope: its constructor blocks a second run, Begin reads the edits into m_old, m_new,
 * m_confirm and m_hint, and the destructor wipes them again. Around a change to the device,
 * BeforeDeviceChange asks the main window for leave and AfterDeviceChange refreshes the page and
 * reports back.
 */
#include "security/device/DevicePasswordPage.h"

#include "core/language/CMultilangSupport.h"
#include "core/security/WipeText.h"
#include "resources/skin/SkinIds.h"
#include "security/device/DeviceAreaSizes.h"
#include "security/device/SecurityPagesRes.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeSkinManager.h"

namespace {

constexpr UINT kMsgBeforeDeviceChange = WM_USER + 12;
constexpr UINT kMsgAfterDeviceChange = WM_USER + 13;
constexpr int kHintLimitWithoutHints = 10;
// The page's rows, 15 pixels higher than on a page of its own: the
// container's tab row stands above them.
constexpr int kTop = -15;

struct Place {
    UINT id;
    int x, y, cx, cy;
};
constexpr Place kPlaces[] = {
    {IDC_SEC_GROUP_CURRENT, 320, 33, 180, 78},   {IDC_SEC_STATE, 335, 65, 150, 13},
    {IDC_SEC_GROUP_PASSWORD, 12, 154, 488, 145}, {IDC_SEC_OLD, 120, 176, 132, 20},
    {IDC_SEC_OLD_CAPTION, 258, 176, 227, 20},    {IDC_SEC_NEW, 120, 203, 132, 20},
    {IDC_SEC_NEW_CAPTION, 258, 203, 227, 20},    {IDC_SEC_CONFIRM, 120, 231, 132, 20},
    {IDC_SEC_CONFIRM_CAPTION, 258, 231, 227, 20}, {IDC_SEC_HINT, 120, 258, 132, 20},
    {IDC_SEC_HINT_CAPTION, 258, 258, 227, 20},   {IDOK, 183, 288, 146, 24},
};
// Both id arrays follow the order of Row, which indexes m_edits and m_captions; ApplyScope lists
// its strings in the same order.
constexpr UINT kEditIds[4] = {IDC_SEC_OLD, IDC_SEC_NEW, IDC_SEC_CONFIRM, IDC_SEC_HINT};
constexpr UINT kCaptionIds[4] = {IDC_SEC_OLD_CAPTION, IDC_SEC_NEW_CAPTION, IDC_SEC_CONFIRM_CAPTION,
                                 IDC_SEC_HINT_CAPTION};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

} // namespace

CDevicePasswordPage::CDevicePasswordPage(UINT pageId, HWND parent, HWND mainWindow, std::function<void(bool)> setBusy)
    : PlumeDialogTab(pageId, parent), m_pageId(pageId), m_mainWindow(mainWindow), m_setBusy(std::move(setBusy))
{
    // Registered before the window exists, so a language switch can reach Relabel while m_hwnd is
    // still null.
    CMultilangSupport::Instance().AddListener(this);
}

CDevicePasswordPage::~CDevicePasswordPage()
{
    // Without this a later language switch would call a destroyed page.
    CMultilangSupport::Instance().RemoveListener(this);
    for (std::wstring* text : {&m_old, &m_new, &m_confirm, &m_hint})
        WipeText(*text);
}

void CDevicePasswordPage::SetUpPasswordRows()
{
    for (const Place& p : kPlaces)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y + kTop, p.cx, p.cy, FALSE);
    m_currentGroup.SubclassDlgItem(IDC_SEC_GROUP_CURRENT, m_hwnd);
    m_passwordGroup.SubclassDlgItem(IDC_SEC_GROUP_PASSWORD, m_hwnd);
    for (PlumeGroupBox* box : {&m_currentGroup, &m_passwordGroup}) {
        box->SetNormalFont();
        box->SetTextColor(GetPlumeColorTable().GetColor(26));
    }
    m_state.AddLabelStyle(PlumeLabel::kTransparent);
    m_state.SubclassDlgItem(IDC_SEC_STATE, m_hwnd);
    for (int i = 0; i < 4; ++i) {
        m_captions[i].AddLabelStyle(PlumeLabel::kTransparent);
        m_captions[i].SubclassDlgItem(kCaptionIds[i], m_hwnd);
        m_edits[i].SubclassDlgItem(kEditIds[i], m_hwnd);
    }
    m_apply.SubclassDlgItem(IDOK, m_hwnd);
    SetButtonSkin(&m_apply, 1);

    IUSBAdapter* adapter = Adapter();
    const int passwordLimit = adapter ? adapter->GetMaxPasswordLength() : 0;
    // The first three rows are passwords; the hint in row 3 has its own limit. A limit of 0, as
    // without an adapter, leaves the edits as they are.
    for (int i = 0; i < 3; ++i)
        if (passwordLimit > 0)
            m_edits[i].SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(passwordLimit), 0);
    if (Capabilities() & kCapPasswordHint) {
        const int hintLimit = adapter->GetMaxHintLength();
        if (hintLimit > 0)
            m_edits[kHint].SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(hintLimit), 0);
    } else {
        m_edits[kHint].SendMessage(EM_LIMITTEXT, kHintLimitWithoutHints, 0);
        HideHintRow();
    }
}

// The hint row goes; the group ends one row earlier and Apply moves up by
// the same distance.
void CDevicePasswordPage::HideHintRow()
{
    m_edits[kHint].ShowWindow(SW_HIDE);
    m_captions[kHint].ShowWindow(SW_HIDE);
    RECT confirm{}, hint{};
    ::GetWindowRect(GetDlgItem(IDC_SEC_CONFIRM), &confirm);
    ::GetWindowRect(GetDlgItem(IDC_SEC_HINT), &hint);
    // A difference of two screen positions needs no mapping. With the places above it is 27 (258 -
    // 231), so the group shrinks from 145 to 118 and Apply moves from y 273 to 246.
    const int row = hint.top - confirm.top;
    for (UINT id : {static_cast<UINT>(IDC_SEC_GROUP_PASSWORD), static_cast<UINT>(IDOK)}) {
        HWND control = GetDlgItem(id);
        RECT r{};
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
        if (id == IDOK)
            ::MoveWindow(control, r.left, r.top - row, r.right - r.left, r.bottom - r.top, FALSE);
        else
            ::MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top - row, FALSE);
    }
}

void CDevicePasswordPage::EnableRow(Row row, bool enable, bool caption)
{
    m_edits[row].EnableWindow(enable);
    // With caption false the label keeps its present look.
    if (caption)
        m_captions[row].EnableWindow(enable);
}

void CDevicePasswordPage::SetStateText(bool partitionPage)
{
    m_state.SetWindowText(Text(SecurityStateText(DevicePresent(), SecurityFlags(), partitionPage)));
}

void CDevicePasswordPage::ShowRefusal(UINT textId, UINT captionId)
{
    // Kept in a local so that the pointer stays valid while the box is open.
    const std::wstring caption = captionId ? Text(captionId) : std::wstring();
    ShowAppMessageBox(captionId ? caption.c_str() : nullptr, Text(textId).c_str(), MB_BTN_OK, IDB_SIGN_ERROR, 0,
                      nullptr, 0);
}

void CDevicePasswordPage::ShowSuccess(UINT textId)
{
    ShowAppMessageBox(nullptr, Text(textId).c_str(), MB_BTN_OK, IDB_SIGN_INFORMATION, 0, nullptr, 0);
}

bool CDevicePasswordPage::BeforeDeviceChange()
{
    if (!DevicePresent() || !m_mainWindow)
        return false;
    // SendMessage waits for the answer. 0 refuses the change, and that is also what a window
    // normally gives for a message it does not handle.
    return ::SendMessageW(m_mainWindow, kMsgBeforeDeviceChange, m_pageId, 0) != 0;
}

bool CDevicePasswordPage::AfterDeviceChange()
{
    if (!DevicePresent())
        return false;
    RefreshFromDevice();
    if (m_mainWindow)
        ::SendMessageW(m_mainWindow, kMsgAfterDeviceChange, m_pageId, 0);
    return true;
}

CDevicePasswordPage::ApplyScope::ApplyScope(CDevicePasswordPage& page, bool markBusy) : m_page(page)
{
    // m_engaged stays false, so this scope's destructor does not clear the flag the running one
    // holds.
    if (page.m_applying)
        return;
    m_engaged = true;
    page.m_applying = true;
    if (markBusy)
        Begin();
}

void CDevicePasswordPage::ApplyScope::Begin()
{
    // A second call would save the wait cursor as the one to restore.
    if (m_begun)
        return;
    m_begun = true;
    if (m_page.m_setBusy)
        m_page.m_setBusy(true);
    m_cursor = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    std::wstring* texts[4] = {&m_page.m_old, &m_page.m_new, &m_page.m_confirm, &m_page.m_hint};
    for (int i = 0; i < 4; ++i)
        *texts[i] = m_page.m_edits[i].GetWindowText();
}

CDevicePasswordPage::ApplyScope::~ApplyScope()
{
    if (!m_engaged)
        return;
    // A scope that never began read nothing, so the typed text is left in the edits.
    if (m_begun) {
        ::SetCursor(m_cursor);
        if (m_page.m_setBusy)
            m_page.m_setBusy(false);
        std::wstring* texts[4] = {&m_page.m_old, &m_page.m_new, &m_page.m_confirm, &m_page.m_hint};
        for (int i = 0; i < 4; ++i) {
            WipeText(*texts[i]);
            // The page's window may have gone during a modal dialog.
            if (m_page.m_edits[i].Hwnd())
                m_page.m_edits[i].SetWindowText(L"");
        }
    }
    // Cleared last, so no new Apply can start before the strings are wiped and the edits emptied.
    m_page.m_applying = false;
}
