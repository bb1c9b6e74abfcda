/*
 * Lets the user pick a browser and a direction for synchronising favourites, then runs the merge
 * and reports the outcome. The check buttons are the source of the choice: each change goes
 * through SelectRule or OnClearChanged, which refresh the explanation and derive m_rule from the
 * buttons. ChooseBrowser replaces the adapter that the merge works on, so a browser has to be
 * chosen before RunFavoritesSync can do anything. A run checks space and consent first, decrypts
 * the favourites folder if needed, merges on a worker thread, saves the choices and encrypts
 * again.
 */
#include "browser/pages/CFavoritesSyncDlg.h"

#include "browser/adapter/FirefoxInternetAdapter.h"
#include "browser/adapter/InternetExplorerAdapter.h"
#include "browser/pages/BrowserPagesRes.h"
#include "browser/pages/ConfirmCloseBrowserWindows.h"
#include "browser/safe/FirefoxSafeInternet.h"
#include "browser/safe/InternetExplorerSafeInternet.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "platform/framework/windows/WaitCursor.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"

#include <cwchar>

namespace {

// 1048576 bytes, the least the data drive must have free before a run that writes to the device.
constexpr ULONGLONG kLeastFreeSpace = 1024 * 1024;
constexpr UINT kPictureWarning = 330, kPictureError = 331, kPictureInformation = 332;
constexpr UINT kTextNoSpace = 404, kTextClearComputer = 323, kTextClearDevice = 387;
constexpr UINT kTextError = 102, kTextDone = 292, kTextProgressTitle = 297;
constexpr UINT kTextBothWays = 73, kTextReplaceComputer = 74, kTextAddToComputer = 75;
constexpr UINT kTextReplaceDevice = 76, kTextAddToDevice = 77;
constexpr UINT kBitmapComputer = 161, kBitmapDevice = 154;
constexpr UINT kIconInternetExplorer = 305, kIconFirefox = 304;

// Case is ignored; any other text, including an empty one, counts as false.
bool IsTrue(const std::wstring& value)
{
    return _wcsicmp(value.c_str(), L"true") == 0;
}

std::wstring FavoritesFolder()
{
    return GetAppEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH") + L"\\My Favorites";
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CFavoritesSyncDlg, PlumeDialogTab)
    FW_COMMAND(IDC_FAV_IE, OnInternetExplorer)
    FW_COMMAND(IDC_FAV_FIREFOX, OnFirefox)
    FW_COMMAND(IDC_FAV_TO_COMPUTER, OnToComputer)
    FW_COMMAND(IDC_FAV_BOTH_WAYS, OnBothWays)
    FW_COMMAND(IDC_FAV_TO_DEVICE, OnToDevice)
    FW_COMMAND(IDC_FAV_CLEAR_COMPUTER, OnClearChanged)
    FW_COMMAND(IDC_FAV_CLEAR_DEVICE, OnClearChanged)
FW_END_MESSAGE_MAP()

CFavoritesSyncDlg::CFavoritesSyncDlg(HWND parent, BrowserPageHooks hooks)
    : PlumeDialogTab(IDD_FAVORITES_SYNC, parent), m_hooks(std::move(hooks)),
      m_settings(GetAppEnvVariable(L"g_szFavoritesIniFile"))
{
    m_settings.SetBaseFolder(GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH"));
    CMultilangSupport::Instance().AddListener(this);
}

// The language object outlives the page, so the listener registered in the constructor has to be
// removed here, or a later language change would reach a destroyed object.
CFavoritesSyncDlg::~CFavoritesSyncDlg()
{
    if (m_adapter)
        m_adapter->ClearTree();
    m_adapter.reset();
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CFavoritesSyncDlg::OnInitDialog()
{
    // The base class goes first; the SubclassDlgItem calls after it need the window handle and the
    // template's controls.
    PlumeDialogTab::OnInitDialog();
    const COLORREF groupText = GetPlumeColorTable().GetColor(26);
    m_ie.SubclassDlgItem(IDC_FAV_IE, m_hwnd);
    m_firefox.SubclassDlgItem(IDC_FAV_FIREFOX, m_hwnd);
    m_toComputer.SubclassDlgItem(IDC_FAV_TO_COMPUTER, m_hwnd);
    m_bothWays.SubclassDlgItem(IDC_FAV_BOTH_WAYS, m_hwnd);
    m_toDevice.SubclassDlgItem(IDC_FAV_TO_DEVICE, m_hwnd);
    m_clearComputer.SubclassDlgItem(IDC_FAV_CLEAR_COMPUTER, m_hwnd);
    m_clearDevice.SubclassDlgItem(IDC_FAV_CLEAR_DEVICE, m_hwnd);
    m_synchronize.SubclassDlgItem(IDOK, m_hwnd);
    m_explanation.SubclassDlgItem(IDC_FAV_EXPLANATION, m_hwnd);
    m_explanationGroup.SubclassDlgItem(IDC_FAV_EXPLANATION_GROUP, m_hwnd);
    m_computerGroup.SubclassDlgItem(IDC_FAV_COMPUTER_GROUP, m_hwnd);
    m_deviceGroup.SubclassDlgItem(IDC_FAV_DEVICE_GROUP, m_hwnd);
    m_computerPicture.SubclassDlgItem(IDC_FAV_COMPUTER_PICTURE, m_hwnd);
    m_devicePicture.SubclassDlgItem(IDC_FAV_DEVICE_PICTURE, m_hwnd);

    // Rule buttons: normal, hover, pressed (checked) and disabled faces.
    const struct {
        CButtonTips* button;
        UINT faces[4];
        UINT tip;
    } rules[] = {{&m_toComputer, {201, 202, 200, 501}, kTextAddToComputer},
                 {&m_bothWays, {204, 205, 206, 499}, kTextBothWays},
                 {&m_toDevice, {207, 208, 203, 500}, kTextAddToDevice}};
    for (const auto& rule : rules) {
        for (UINT state = 0; state < 3; ++state)
            rule.button->SetStateBitmap(state, rule.faces[state]);
        // States 3 to 7 reuse the images of states 0 to 2: state 5, for instance, takes
        // borrowed[2], which is 1, the hover face. State 8 then gets the disabled face.
        const UINT borrowed[] = {2, 0, 1, 2, 2};
        for (UINT state = 3; state <= 7; ++state)
            rule.button->SetStateImage(state, borrowed[state - 3]);
        rule.button->SetStateBitmap(8, rule.faces[3]);
        // The arrow is the face: the template's "<-" text would be drawn over it.
        rule.button->SetWindowText(L"");
        rule.button->SetTipWindow(m_explanation.Hwnd());
        rule.button->SetTipText(rule.tip, FALSE);
        rule.button->SetDefaultTipText(kTextBothWays);
    }
    // The rule and browser buttons keep their check-box style: a checked one
    // is drawn with its pressed face, the page's choice.
    SetButtonSkin(&m_ie, 1);
    SetButtonSkin(&m_firefox, 1);
    m_ie.SetIconBitmap(kIconInternetExplorer);
    m_firefox.SetIconBitmap(kIconFirefox);
    SetButtonSkin(&m_clearComputer, 4);
    SetButtonSkin(&m_clearDevice, 4);
    SetButtonSkin(&m_synchronize, 1);
    m_computerPicture.SetBitmapId(kBitmapComputer);
    m_devicePicture.SetBitmapId(kBitmapDevice);
    m_explanationGroup.SetNormalFont();
    m_explanationGroup.SetTextColor(groupText);
    SetRuleButtonsBackground();

    // The user's section is selected before the stored rule and browser are read from it.
    m_settings.SetUserSection(GetAppEnvVariable(L"QVX_UNIQUE_USER_ID"));
    // Rules 1 and 4 check their clear box before SelectRule, and restoring is true so that the box
    // survives; with false, a stored 1 would come back as plain adding to the device. An unknown
    // number selects nothing.
    switch (m_settings.GetSyncRule()) {
    case 0: Check(IDC_TO_DEVICE, true); SelectRule(IDC_TO_DEVICE, true); break;
    case 1: Check(IDC_TO_DEVICE, true); Check(IDC_FAV_CLEAR_DEVICE, true); SelectRule(IDC_TO_DEVICE, true); break;
    case 2: Check(IDC_BOTH_WAYS, true); SelectRule(IDC_BOTH_WAYS, true); break;
    case 3: Check(IDC_TO_COMPUTER, true); SelectRule(IDC_TO_COMPUTER, true); break;
    case 4:
        Check(IDC_TO_COMPUTER, true);
        Check(IDC_FAV_CLEAR_COMPUTER, true);
        SelectRule(IDC_TO_COMPUTER, true);
        break;
    default: break;
    }
    m_settings.SetChecked(true);

    // These two engines serve only to ask which browsers are installed, which decides the buttons
    // that can be used.
    FirefoxSafeInternet firefox;
    PrepareSafeInternet(firefox);
    InternetExplorerSafeInternet explorer;
    PrepareSafeInternet(explorer);
    const bool firefoxInstalled = firefox.IsBrowserInstalled();
    m_firefox.EnableWindow(firefoxInstalled);
    m_ie.EnableWindow(explorer.IsBrowserInstalled());
    // Anything but Firefox falls back to Internet Explorer. A stored Firefox that is no longer
    // installed creates no adapter, and RunFavoritesSync then returns false until the user chooses
    // a browser.
    const int stored = m_settings.GetBrowserForFavourites();
    if (stored != kFirefox)
        ChooseBrowser(kInternetExplorer);
    else if (firefoxInstalled)
        ChooseBrowser(kFirefox);
    Relabel();
    return true;
}

void CFavoritesSyncDlg::SetRuleButtonsBackground()
{
    const COLORREF back = GetBackgroundColor();
    for (PlumeButton* button : {&m_clearDevice, &m_clearComputer, &m_ie, &m_firefox, &m_synchronize})
        button->SetBackColor(back);
    m_explanation.SetBoxColor(back);
    for (PlumeButton* button : {&m_toComputer, &m_bothWays, &m_toDevice})
        button->SetBackColor(back);
}

void CFavoritesSyncDlg::OnInternetExplorer()
{
    ChooseBrowser(kInternetExplorer);
}

void CFavoritesSyncDlg::OnFirefox()
{
    ChooseBrowser(kFirefox);
}

// The old adapter is cleared and freed before the new one is made, so one browser's tree exists at
// a time. A value that is neither browser unchecks both buttons and leaves no adapter.
void CFavoritesSyncDlg::ChooseBrowser(Browser browser)
{
    Check(IDC_FAV_IE, browser == kInternetExplorer);
    Check(IDC_FAV_FIREFOX, browser == kFirefox);
    m_browser = browser;
    if (m_adapter)
        m_adapter->ClearTree();
    m_adapter.reset();
    if (browser == kInternetExplorer)
        m_adapter = std::make_unique<InternetExplorerAdapter>();
    else if (browser == kFirefox)
        m_adapter = std::make_unique<FirefoxInternetAdapter>();
}

// Makes the three check boxes act like radio buttons and shows a clear box only beside its own
// direction. Unless a stored rule is being restored, both clear boxes are unchecked, so deletion
// has to be chosen anew after each change of direction.
void CFavoritesSyncDlg::SelectRule(UINT button, bool restoring)
{
    for (UINT id : {IDC_TO_COMPUTER, IDC_BOTH_WAYS, IDC_TO_DEVICE})
        Check(id, id == button);
    ::ShowWindow(GetDlgItem(IDC_FAV_CLEAR_COMPUTER), button == IDC_TO_COMPUTER ? SW_SHOW : SW_HIDE);
    ::ShowWindow(GetDlgItem(IDC_FAV_CLEAR_DEVICE), button == IDC_TO_DEVICE ? SW_SHOW : SW_HIDE);
    if (!restoring) {
        Check(IDC_FAV_CLEAR_COMPUTER, false);
        Check(IDC_FAV_CLEAR_DEVICE, false);
    }
    UpdateRuleExplanation();
    ComputeRule();
}

void CFavoritesSyncDlg::OnClearChanged()
{
    UpdateRuleExplanation();
    ComputeRule();
}

// With the computer button checked, the clear box decides between replacing and adding; the device
// button works alike. Neither of them checked means both ways. The merge object gets the same
// value, so the two do not drift apart.
void CFavoritesSyncDlg::ComputeRule()
{
    if (IsChecked(IDC_TO_COMPUTER))
        m_rule = IsChecked(IDC_FAV_CLEAR_COMPUTER) ? SyncBookmark::kReplaceComputer : SyncBookmark::kAddToComputer;
    else if (IsChecked(IDC_TO_DEVICE))
        m_rule = IsChecked(IDC_FAV_CLEAR_DEVICE) ? SyncBookmark::kReplaceDevice : SyncBookmark::kAddToDevice;
    else
        m_rule = SyncBookmark::kBothWays;
    m_merge.rule = m_rule;
}

// Picks the text from direction and clear box, for example 74 for replacing the computer's
// favourites and 75 for adding to them. The same text goes to the checked button's tip, to the
// default tip of all three and into the explanation box, so they agree whichever is shown.
void CFavoritesSyncDlg::UpdateRuleExplanation()
{
    if (!m_hwnd)
        return;
    CButtonTips* buttons[] = {&m_toComputer, &m_bothWays, &m_toDevice};
    UINT text = kTextBothWays;
    m_bothWays.SetTipText(kTextBothWays, FALSE);
    // Stays null for both ways, whose tip was already set above.
    CButtonTips* checked = nullptr;
    if (IsChecked(IDC_TO_COMPUTER)) {
        text = IsChecked(IDC_FAV_CLEAR_COMPUTER) ? kTextReplaceComputer : kTextAddToComputer;
        checked = &m_toComputer;
    } else if (IsChecked(IDC_TO_DEVICE)) {
        text = IsChecked(IDC_FAV_CLEAR_DEVICE) ? kTextReplaceDevice : kTextAddToDevice;
        checked = &m_toDevice;
    }
    if (checked)
        checked->SetTipText(text, FALSE);
    for (CButtonTips* button : buttons)
        button->SetDefaultTipText(text);
    const std::wstring shown = BrowserPageText(text);
    ::SetWindowTextW(m_explanation.Hwnd(), shown.c_str());
}

void CFavoritesSyncDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_FAV_COMPUTER_GROUP, 68)
        .SetItemText(IDC_FAV_DEVICE_GROUP, 69)
        .SetItemText(IDC_FAV_CLEAR_DEVICE, 70)
        .SetItemText(IDC_FAV_CLEAR_COMPUTER, 71)
        .SetItemText(IDC_FAV_EXPLANATION_GROUP, 72)
        .SetItemText(IDOK, 78);
    // The language object is shared by the whole program, so it must not keep pointing at this
    // page's window.
    language.SetTargetWindow(nullptr);
    UpdateRuleExplanation();
}

// Returns false in every case, so that a failing caller can return its result directly.
bool CFavoritesSyncDlg::ShowError(LPCWSTR text)
{
    const std::wstring caption = BrowserPageText(kTextError);
    ShowAppMessageBox(caption.c_str(), text, MB_BTN_OK, kPictureError, 0, nullptr, 0);
    return false;
}

// True only if the merge and any encryption after it succeeded. A refused question or a failed
// check returns false before the favourites or settings are touched.
bool CFavoritesSyncDlg::RunFavoritesSync()
{
    if (m_browser == kNoBrowser || !m_adapter)
        return false;
    // Adding to or replacing the computer's favourites skips this check. Free space that cannot be
    // read is treated like too little.
    if (IsChecked(IDC_BOTH_WAYS) || IsChecked(IDC_TO_DEVICE)) {
        ULONGLONG freeBytes = 0;
        if (!m_hooks.DataDriveFreeSpace(freeBytes) || freeBytes < kLeastFreeSpace) {
            const std::wstring text = BrowserPageText(kTextNoSpace);
            ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kPictureWarning, 0, nullptr, 0);
            return false;
        }
    }
    UINT question = 0;
    if (IsChecked(IDC_TO_COMPUTER) && IsChecked(IDC_FAV_CLEAR_COMPUTER))
        question = kTextClearComputer;
    else if (IsChecked(IDC_TO_DEVICE) && IsChecked(IDC_FAV_CLEAR_DEVICE))
        question = kTextClearDevice;
    if (question) {
        // Only Yes lets the destructive run go on: Esc and the close box stop it.
        const std::wstring text = BrowserPageText(question);
        const int answer = ShowAppMessageBox(L"", text.c_str(), MB_BTN_YES | MB_BTN_NO, kPictureWarning, 0, nullptr, 0);
        if (!IsMsgBoxYes(answer))
            return false;
    }
    // Firefox is closed before the merge, after the user agrees; the busy mark of this block ends
    // with it and is set again for the merge below.
    if (m_browser == kFirefox) {
        if (!ConfirmCloseBrowserWindows(kBrowserFirefox))
            return false;
        BusyScope busy(m_hooks);
        FirefoxSafeInternet firefox;
        PrepareSafeInternet(firefox);
        firefox.CloseBrowser();
    }

    fw::WaitCursor wait;
    const bool syncAll = m_hooks.SyncAllMode();
    // A scope object, so that the early returns below also end the mark; under Sync All it is left
    // set.
    BusyScope busy(m_hooks, syncAll);
    const bool encryption = m_hooks.EncryptionOn();
    const std::wstring folder = FavoritesFolder();
    std::unique_ptr<CryptEngine> engine;
    if (encryption) {
        engine = m_hooks.MakeCryptEngine();
        if (!engine->DecryptFolder(folder.c_str(), g_dataEncryptionPassword))
            return ShowError(engine->GetResultText());
    }
    // The result is kept instead of returned at once: even after a failed merge the settings are
    // saved and the decrypted folder still has to be encrypted.
    bool succeeded = Merge();
    m_settings.StampLastSyncTime();
    m_settings.SetBrowserForFavourites(IsChecked(IDC_FAV_IE) ? kInternetExplorer : kFirefox);
    m_settings.SetSyncRule(m_rule);
    // While no-trace browsing is enabled, the folder is left decrypted at this point.
    if (encryption && !IsTrue(GetAppEnvVariable(L"g_isNoTraceBrowsingEnabled"))) {
        // A failed merge stays failed whatever the encryption does.
        if (!engine->EncryptFolder(folder.c_str(), g_dataEncryptionPassword, L"ini")) {
            ShowError(engine->GetResultText());
            succeeded = false;
        }
    }
    // Sync All gets only the return value, so its run is not held up by a message for this page.
    if (succeeded && !syncAll) {
        const std::wstring text = BrowserPageText(kTextDone);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kPictureInformation, 0, nullptr, 0);
    }
    return succeeded;
}

// Runs the merge on a worker thread while the modal progress dialog keeps the window responsive.
// The archive is loaded and the adapter's old tree cleared before the thread starts, so neither
// changes under it.
bool CFavoritesSyncDlg::Merge()
{
    IoProgressDlg dialog;
    const std::wstring title = BrowserPageText(kTextProgressTitle);
    dialog.SetTitle(title.c_str());
    m_merge.LoadArchive(GetAppEnvVariable(L"g_szFavoritesArchiveFile"));
    m_adapter->ClearTree();
    dialog.SetWaitForWindow();
    // Points at a local dialog, so it must be set back to null on every way out, including when
    // the thread does not start.
    m_merge.progress = &dialog;
    m_merge.rule = m_rule;
    std::unique_ptr<win32::Thread> thread = m_merge.Start(m_adapter.get());
    if (!thread) {
        m_merge.progress = nullptr;
        return false;
    }
    dialog.RunModal(thread->Get(), FALSE);
    // The dialog and the adapter must outlive the thread, and the exit code is final only once it
    // has ended.
    thread->Wait();
    DWORD code = 0;
    thread->GetExitCode(code);
    thread.reset();
    m_merge.progress = nullptr;
    // Both signs have to agree: a failure shown in the dialog counts even with exit code 0, and a
    // non-zero code counts even if the dialog saw none.
    return !dialog.HasFailed() && code == 0;
}
