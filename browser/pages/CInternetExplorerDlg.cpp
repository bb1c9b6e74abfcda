/*
 * Runs one no-trace browser session at a time and deletes chosen browsing traces from the computer
 * or the device. Activate and the browser buttons go through SwitchSession, which ends the running
 * session, may start a new one and then sets the controls from the engine's state. m_engine is the
 * shared state: StartNoTraceSession creates it and EndNoTraceSession resets it. With data
 * encryption on, a start decrypts the no-trace area and an end encrypts it again, so a start that
 * fails once the engine exists also goes through EndNoTraceSession.
 */
#include "browser/pages/CInternetExplorerDlg.h"

#include "browser/pages/BrowserPagesRes.h"
#include "browser/pages/ConfirmCloseBrowserWindows.h"
#include "browser/safe/FirefoxSafeInternet.h"
#include "browser/safe/InternetExplorerSafeInternet.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "platform/framework/windows/WaitCursor.h"
#include "sync/engine/CProfile.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"

namespace {

constexpr UINT kPictureWarning = 330, kPictureError = 331, kPictureInformation = 332;
constexpr UINT kTextError = 102, kTextWarning = 95, kTextSelectItems = 190, kTextDeleteFromDevice = 191;
constexpr UINT kTextDeleteFromComputer = 274, kTextClearComputerFavorites = 323, kTextDeletingTitle = 298;

struct Place {
    UINT id;
    int x, y, cx, cy;
};

// The numbers go to MoveWindow unchanged, so they are pixels, not dialog units. The computer group
// spans 24 to 242 and the device group 272 to 490; a moved group needs its boxes and buttons moved
// with it.
constexpr Place kPlaces[] = {
    {IDC_NT_IE, 182, 10, 150, 34},              {IDC_NT_FIREFOX, 182, 44, 150, 34},
    {IDC_NT_SESSION_GROUP, 24, 37, 465, 133},   {IDC_NT_ACTIVATE, 39, 76, 435, 20},
    {IDC_NT_EXPLANATION, 39, 101, 435, 49},     {IDC_NT_START, 171, 158, 173, 24},
    {IDC_NT_COMPUTER_GROUP, 24, 190, 218, 133}, {IDC_NT_DEVICE_GROUP, 272, 190, 218, 133},
    {IDC_NT_COMPUTER_ALL, 39, 206, 188, 16},    {IDC_NT_DEVICE_ALL, 287, 208, 188, 16},
    {IDC_NT_COMPUTER_FAVORITES, 39, 232, 188, 16}, {IDC_NT_DEVICE_FAVORITES, 287, 234, 188, 16},
    {IDC_NT_COMPUTER_CACHE, 39, 250, 188, 16},  {IDC_NT_DEVICE_CACHE, 287, 250, 188, 16},
    {IDC_NT_COMPUTER_HISTORY, 39, 268, 188, 16}, {IDC_NT_DEVICE_HISTORY, 287, 267, 188, 16},
    {IDC_NT_COMPUTER_COOKIES, 39, 286, 188, 16}, {IDC_NT_DEVICE_COOKIES, 287, 283, 188, 16},
    {IDC_NT_COMPUTER_DELETE, 60, 310, 146, 24}, {IDC_NT_DEVICE_DELETE, 308, 310, 146, 24},
};

// A group's four boxes with their trace kinds, then Select all and Delete trace.
struct TraceGroup {
    // boxes and masks run in parallel: a check in boxes[i] asks for the trace kind masks[i].
    UINT boxes[4];
    int masks[4];
    UINT selectAll;
    UINT remove;
};

constexpr TraceGroup kComputerGroup{{IDC_NT_COMPUTER_FAVORITES, IDC_NT_COMPUTER_CACHE, IDC_NT_COMPUTER_HISTORY,
                                     IDC_NT_COMPUTER_COOKIES},
                                    {TRACE_FAVORITES, TRACE_CACHE, TRACE_HISTORY, TRACE_COOKIES},
                                    IDC_NT_COMPUTER_ALL,
                                    IDC_NT_COMPUTER_DELETE};
constexpr TraceGroup kDeviceGroup{{IDC_NT_DEVICE_FAVORITES, IDC_NT_DEVICE_CACHE, IDC_NT_DEVICE_HISTORY,
                                   IDC_NT_DEVICE_COOKIES},
                                  {TRACE_FAVORITES, TRACE_CACHE, TRACE_HISTORY, TRACE_COOKIES},
                                  IDC_NT_DEVICE_ALL,
                                  IDC_NT_DEVICE_DELETE};

const TraceGroup& GroupOf(bool device)
{
    return device ? kDeviceGroup : kComputerGroup;
}

// The sixteen buttons in the order of m_buttons.
constexpr UINT kButtonIds[16] = {
    IDC_NT_IE, IDC_NT_FIREFOX, IDC_NT_ACTIVATE, IDC_NT_START, IDC_NT_COMPUTER_ALL, IDC_NT_DEVICE_ALL,
    IDC_NT_COMPUTER_FAVORITES, IDC_NT_DEVICE_FAVORITES, IDC_NT_COMPUTER_CACHE, IDC_NT_DEVICE_CACHE,
    IDC_NT_COMPUTER_HISTORY, IDC_NT_DEVICE_HISTORY, IDC_NT_COMPUTER_COOKIES, IDC_NT_DEVICE_COOKIES,
    IDC_NT_COMPUTER_DELETE, IDC_NT_DEVICE_DELETE,
};

} // namespace

// The four boxes of a group share one handler because it reads the whole group again and need not
// know which box was clicked.
FW_BEGIN_MESSAGE_MAP(CInternetExplorerDlg, PlumeDialogTab)
    FW_COMMAND(IDC_NT_START, OnLaunchBrowser)
    FW_COMMAND(IDC_NT_COMPUTER_DELETE, OnComputerDelete)
    FW_COMMAND(IDC_NT_DEVICE_DELETE, OnDeviceDelete)
    FW_COMMAND(IDC_NT_ACTIVATE, OnActivate)
    FW_COMMAND(IDC_NT_IE, OnInternetExplorer)
    FW_COMMAND(IDC_NT_FIREFOX, OnFirefox)
    FW_COMMAND(IDC_NT_COMPUTER_FAVORITES, OnComputerCheckChanged)
    FW_COMMAND(IDC_NT_COMPUTER_CACHE, OnComputerCheckChanged)
    FW_COMMAND(IDC_NT_COMPUTER_HISTORY, OnComputerCheckChanged)
    FW_COMMAND(IDC_NT_COMPUTER_COOKIES, OnComputerCheckChanged)
    FW_COMMAND(IDC_NT_DEVICE_FAVORITES, OnDeviceCheckChanged)
    FW_COMMAND(IDC_NT_DEVICE_CACHE, OnDeviceCheckChanged)
    FW_COMMAND(IDC_NT_DEVICE_HISTORY, OnDeviceCheckChanged)
    FW_COMMAND(IDC_NT_DEVICE_COOKIES, OnDeviceCheckChanged)
    FW_COMMAND(IDC_NT_COMPUTER_ALL, OnComputerSelectAll)
    FW_COMMAND(IDC_NT_DEVICE_ALL, OnDeviceSelectAll)
FW_END_MESSAGE_MAP()

CInternetExplorerDlg::CInternetExplorerDlg(HWND parent, BrowserPageHooks hooks)
    : PlumeDialogTab(IDD_NO_TRACE_PAGE, parent), m_hooks(std::move(hooks))
{
    // Registered before the window exists, so Relabel checks m_hwnd first.
    CMultilangSupport::Instance().AddListener(this);
}

CInternetExplorerDlg::~CInternetExplorerDlg()
{
    // The session ends here, while m_progress still exists: members are destroyed in reverse
    // order, so m_progress would otherwise go before the engine that was given its address.
    if (m_engine)
        EndNoTraceSession(true);
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CInternetExplorerDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 666, FALSE);
    for (const Place& place : kPlaces)
        if (HWND control = GetDlgItem(place.id))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);
    const COLORREF back = GetBackgroundColor();
    // The skin calls below rely on these indexes: 0 and 1 are the browsers, 2 Activate, 3 Start, 4
    // to 13 the Select all and trace boxes, 14 and 15 the Delete buttons.
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i].SubclassDlgItem(kButtonIds[i], m_hwnd);
        m_buttons[i].SetBackColor(back);
    }
    const UINT groups[3] = {IDC_NT_SESSION_GROUP, IDC_NT_COMPUTER_GROUP, IDC_NT_DEVICE_GROUP};
    for (size_t i = 0; i < m_groups.size(); ++i)
        m_groups[i].SubclassDlgItem(groups[i], m_hwnd);
    // Starts at 1 so that the session group keeps its own font and colour.
    for (size_t i = 1; i < m_groups.size(); ++i) {
        m_groups[i].SetNormalFont();
        m_groups[i].SetTextColor(GetPlumeColorTable().GetColor(26));
    }
    m_explanation.SubclassDlgItem(IDC_NT_EXPLANATION, m_hwnd);
    m_explanation.SetBoxColor(back);

    // Browser buttons: state bitmaps for states 0 to 2, 3 to 8 borrowed.
    const struct {
        PlumeButton& button;
        UINT faces[3];
        UINT icon;
    } browsers[] = {{m_buttons[0], {371, 372, 373}, 305}, {m_buttons[1], {374, 375, 370}, 304}};
    for (const auto& browser : browsers) {
        for (UINT state = 0; state < 3; ++state)
            browser.button.SetStateBitmap(state, browser.faces[state]);
        // borrowed[state - 3] names the picture to reuse: state 5 takes borrowed[2] = 1 and state
        // 8 takes borrowed[5] = 0.
        const UINT borrowed[] = {2, 0, 1, 2, 2, 0};
        for (UINT state = 3; state <= 8; ++state)
            browser.button.SetStateImage(state, borrowed[state - 3]);
        browser.button.SetIconBitmap(browser.icon);
        browser.button.SetIconOffset(25);
        browser.button.SetIconTextGap(15);
    }
    SetButtonSkin(&m_buttons[3], 2);
    SetButtonSkin(&m_buttons[14], 1);
    SetButtonSkin(&m_buttons[15], 1);
    for (size_t i = 2; i < 14; ++i)
        if (i != 3)
            SetButtonSkin(&m_buttons[i], 4);

    RecoverNoTraceBrowsing();
    InitBrowserChoice();
    SetDeviceGroupChecks(false);
    SetComputerGroupChecks(false);
    RefreshState();
    Relabel();
    return true;
}

// The two engines here only answer whether their browser is installed and are gone on return; a
// session gets its own from MakeEngine.
void CInternetExplorerDlg::InitBrowserChoice()
{
    FirefoxSafeInternet firefox;
    PrepareSafeInternet(firefox);
    const bool firefoxInstalled = firefox.IsBrowserInstalled();
    ::EnableWindow(GetDlgItem(IDC_NT_FIREFOX), firefoxInstalled);
    InternetExplorerSafeInternet explorer;
    PrepareSafeInternet(explorer);
    ::EnableWindow(GetDlgItem(IDC_NT_IE), explorer.IsBrowserInstalled());

    CProfile favorites(GetAppEnvVariable(L"g_szFavoritesIniFile"));
    favorites.SetBaseFolder(GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH"));
    favorites.SetUserSection(GetAppEnvVariable(L"QVX_UNIQUE_USER_ID"));
    // Firefox needs both the saved choice and an installed browser. A saved 2 without Firefox
    // gives 1, as does any other saved value, so from here on m_browser is no longer 0.
    m_browser = favorites.GetBrowserForFavourites() == 2 && firefoxInstalled ? 2 : 1;
    Check(IDC_NT_FIREFOX, m_browser == 2);
    Check(IDC_NT_IE, m_browser == 1);
}

// Derives the controls from IsSessionActive, so it must run after a session starts or ends;
// EndNoTraceSession does not call it.
void CInternetExplorerDlg::RefreshState()
{
    const bool active = IsSessionActive();
    ::EnableWindow(GetDlgItem(IDC_NT_START), active);
    ::EnableWindow(GetDlgItem(IDC_NT_EXPLANATION), active);
    for (bool device : {false, true}) {
        const TraceGroup& group = GroupOf(device);
        // One group is usable at a time: the device's during a session, the computer's without
        // one.
        const bool enabled = device ? active : !active;
        for (UINT id : group.boxes)
            ::EnableWindow(GetDlgItem(id), enabled);
        ::EnableWindow(GetDlgItem(group.selectAll), enabled);
        ::EnableWindow(GetDlgItem(group.remove), enabled);
    }
    Check(IDC_NT_ACTIVATE, active);
    if (m_hooks.enableNoTraceTray)
        m_hooks.enableNoTraceTray(active);
}

// The box's own state is the request: checked asks for a session, cleared ends it. After a failed
// start, RefreshState inside SwitchSession clears the box.
void CInternetExplorerDlg::OnActivate()
{
    BusyScope busy(m_hooks);
    SwitchSession(IsChecked(IDC_NT_ACTIVATE));
}

void CInternetExplorerDlg::OnBrowserButton(int browser)
{
    BusyScope busy(m_hooks);
    const UINT own = browser == 1 ? IDC_NT_IE : IDC_NT_FIREFOX;
    const UINT other = browser == 1 ? IDC_NT_FIREFOX : IDC_NT_IE;
    Check(own, true);
    Check(other, false);
    // The old session must end while m_browser still names its browser, because EndNoTraceSession
    // passes it to ConfirmCloseBrowserWindows. No session of the new browser is started here.
    if (SwitchSession(false)) {
        m_browser = browser;
    } else {
        Check(own, false);
        Check(other, true);
    }
}

// Ends the running session even when a new one is wanted. False means that the user kept the
// browser windows; a start that fails still returns true, and RefreshState shows the outcome.
bool CInternetExplorerDlg::SwitchSession(bool start)
{
    if (!EndNoTraceSession(false)) {
        Check(IDC_NT_ACTIVATE, true);
        return false;
    }
    if (start)
        StartNoTraceSession();
    RefreshState();
    return true;
}

// The caller owns the engine, which is already prepared. Only 1 selects Internet Explorer; any
// other value gives Firefox.
std::unique_ptr<ISafeInternet> CInternetExplorerDlg::MakeEngine() const
{
    std::unique_ptr<ISafeInternet> engine;
    if (m_browser == 1)
        engine = std::make_unique<InternetExplorerSafeInternet>();
    else
        engine = std::make_unique<FirefoxSafeInternet>();
    PrepareSafeInternet(*engine);
    return engine;
}

void CInternetExplorerDlg::ShowFailure(LPCWSTR text)
{
    const std::wstring caption = BrowserPageText(kTextError);
    ShowAppMessageBox(caption.c_str(), text, MB_BTN_OK, kPictureError, 0, nullptr, 0);
}

// Returns no result: callers learn the outcome from IsSessionActive. The order matters, since the
// area has to be readable before Enable works on it.
void CInternetExplorerDlg::StartNoTraceSession()
{
    if (m_browser == 0)
        return;
    // Replacing m_engine during a session would drop the old engine without Disable and without
    // encrypting the area again.
    if (!EndNoTraceSession(true))
        return;
    // A refusal returns before the engine exists and before anything is decrypted, so there is
    // nothing to undo.
    if (!ConfirmCloseBrowserWindows(m_browser))
        return;
    fw::WaitCursor wait;
    m_engine = MakeEngine();
    m_engine->SetProgress(&m_progress);
    m_engine->CloseBrowser();
    if (m_hooks.EncryptionOn()) {
        // A session on files that are still encrypted would take the archive
        // for damaged: the start stops with the engine's own text.
        std::unique_ptr<CryptEngine> crypt = m_hooks.MakeCryptEngine();
        if (!crypt->DecryptNoTraceBrowsing(g_dataEncryptionPassword)) {
            ShowFailure(crypt->GetResultText());
            // What the failed run did decrypt is encrypted again.
            EndNoTraceSession(true);
            return;
        }
    }
    m_engine->SetFavoritesArchive(GetAppEnvVariable(L"g_szFavoritesArchiveFile"));
    // The flag turns true only after Enable succeeded; EndNoTraceSession sets it back.
    if (m_engine->Enable()) {
        SetAppEnvVariable(L"g_isNoTraceBrowsingEnabled", L"true");
    } else {
        ShowFailure(L"Failed to enable Zu varuz izudiraz");
        // No session: the area goes back under encryption at once.
        EndNoTraceSession(true);
    }
}

// silent leaves out only the question about browser windows; a failed Disable still shows a
// message. False comes only from the user's refusal, with m_engine kept and the session still
// running.
bool CInternetExplorerDlg::EndNoTraceSession(bool silent)
{
    if (!m_engine)
        return true;
    fw::WaitCursor wait;
    // An engine that was never enabled, as after a failed decryption, skips this block and goes
    // straight to release and encryption.
    if (m_engine->IsEnabled()) {
        if (!silent && !ConfirmCloseBrowserWindows(m_browser))
            return false;
        m_engine->CloseBrowser();
        const bool disabled = m_engine->Disable();
        // A session whose favourites stayed on the device for want of a merge
        // is over all the same: the favourites area is no longer in use.
        if (!m_engine->IsEnabled())
            SetAppEnvVariable(L"g_isNoTraceBrowsingEnabled", L"false");
        if (!disabled)
            ShowFailure(L"Failed to disable Zu varuz izudiraz");
    }
    m_engine.reset();
    if (m_hooks.EncryptionOn()) {
        std::unique_ptr<CryptEngine> crypt = m_hooks.MakeCryptEngine();
        crypt->EncryptNoTraceBrowsing(g_dataEncryptionPassword);
    }
    return true;
}

// Asks up to three times before it deletes: about the computer's favourites, the deletion itself
// and open browser windows. A refusal returns with the boxes left as they were.
void CInternetExplorerDlg::DeleteTracesCommand(bool onDevice)
{
    BusyScope busy(m_hooks);
    const TraceGroup& group = GroupOf(onDevice);
    int mask = 0;
    // Cache and cookies checked give TRACE_CACHE | TRACE_COOKIES; with no box checked the mask
    // stays 0.
    for (int i = 0; i < 4; ++i)
        if (IsChecked(group.boxes[i]))
            mask |= group.masks[i];
    if (!onDevice && (mask & TRACE_FAVORITES)) {
        const std::wstring text = BrowserPageText(kTextClearComputerFavorites);
        if (!IsMsgBoxYes(ShowAppMessageBox(L"", text.c_str(), MB_BTN_YES | MB_BTN_NO, kPictureWarning, 0, nullptr, 0)))
            return;
    }
    // RefreshState enables Delete without looking at the boxes, so the command can arrive with
    // nothing chosen.
    if (mask == 0) {
        const std::wstring text = BrowserPageText(kTextSelectItems);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kPictureInformation, 0, nullptr, 0);
        return;
    }
    const std::wstring caption = BrowserPageText(kTextWarning);
    const std::wstring text = BrowserPageText(onDevice ? kTextDeleteFromDevice : kTextDeleteFromComputer);
    if (!IsMsgBoxYes(ShowAppMessageBox(caption.c_str(), text.c_str(), MB_BTN_YES | MB_BTN_NO, kPictureWarning, 0,
                                       nullptr, 0)))
        return;
    if (!ConfirmCloseBrowserWindows(m_browser))
        return;
    fw::WaitCursor wait;
    std::unique_ptr<ISafeInternet> temporary;
    ISafeInternet* engine = m_engine.get();
    // Device traces go through the running session's engine. Computer traces, or device traces
    // without an engine, use a temporary one and leave m_engine as it is.
    if (!onDevice || !engine) {
        temporary = MakeEngine();
        engine = temporary.get();
    }
    engine->SetProgress(&m_progress);
    engine->CloseBrowser();
    const std::wstring title = BrowserPageText(kTextDeletingTitle);
    m_progress.SetTitle(title.c_str());
    engine->DeleteTraces(mask);
    temporary.reset();
    SetGroupChecks(onDevice, false);
}

// With three of four boxes checked, all is false and any is true: Select all is cleared and Delete
// enabled.
void CInternetExplorerDlg::OnGroupCheckChanged(bool device)
{
    const TraceGroup& group = GroupOf(device);
    bool all = true, any = false;
    for (UINT id : group.boxes) {
        const bool checked = IsChecked(id);
        all = all && checked;
        any = any || checked;
    }
    Check(group.selectAll, all);
    ::EnableWindow(GetDlgItem(group.remove), any);
}

// The opposite direction of OnGroupCheckChanged: here Select all is the source and the four boxes
// follow.
void CInternetExplorerDlg::OnSelectAll(bool device)
{
    const TraceGroup& group = GroupOf(device);
    const bool checked = IsChecked(group.selectAll);
    for (UINT id : group.boxes)
        Check(id, checked);
    ::EnableWindow(GetDlgItem(group.remove), checked);
}

void CInternetExplorerDlg::SetGroupChecks(bool device, bool checked)
{
    const TraceGroup& group = GroupOf(device);
    for (UINT id : group.boxes)
        Check(id, checked);
    Check(group.selectAll, checked);
}

void CInternetExplorerDlg::OnLaunchBrowser()
{
    BusyScope busy(m_hooks);
    // RefreshState disables Start without a session, but this public method can also be called
    // when no engine exists.
    if (m_engine)
        m_engine->StartBrowser(nullptr);
}

void CInternetExplorerDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_NT_ACTIVATE, 127)
        .SetItemText(IDC_NT_EXPLANATION, 128)
        .SetItemText(IDC_NT_START, 134)
        .SetItemText(IDC_NT_COMPUTER_GROUP, 137)
        .SetItemText(IDC_NT_DEVICE_GROUP, 138)
        .SetItemText(IDC_NT_COMPUTER_ALL, 129)
        .SetItemText(IDC_NT_DEVICE_ALL, 129)
        .SetItemText(IDC_NT_COMPUTER_FAVORITES, 130)
        .SetItemText(IDC_NT_DEVICE_FAVORITES, 130)
        .SetItemText(IDC_NT_COMPUTER_CACHE, 131)
        .SetItemText(IDC_NT_DEVICE_CACHE, 131)
        .SetItemText(IDC_NT_COMPUTER_HISTORY, 132)
        .SetItemText(IDC_NT_DEVICE_HISTORY, 132)
        .SetItemText(IDC_NT_COMPUTER_COOKIES, 133)
        .SetItemText(IDC_NT_DEVICE_COOKIES, 133)
        .SetItemText(IDC_NT_COMPUTER_DELETE, 135)
        .SetItemText(IDC_NT_DEVICE_DELETE, 135);
    // The target window is kept in the shared language object, so it is cleared once this page's
    // texts are set.
    language.SetTargetWindow(nullptr);
}
