/*
 * Opens the vault database when the page is initialised and puts everything back when the page is
 * destroyed. OnInitDialog calls OpenDatabase, which decrypts the file, chooses the path the
 * library will use and writes it to the ini; then the form filler's registration is settled, the
 * library loaded and the list filled. CloseDatabase runs from the destructor and goes the other
 * way: unregister, unload, copy back, encrypt. m_databaseOpen tells whether there is a database to
 * put back, and rows 28 and 29 carry the switch from one run to the next.
 */
#include "security/vault/CPasswordVaultDlg.h"

#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DeviceSecurity.h"
#include "core/security/WipeText.h"
#include "core/files/FileUtils.h"
#include "security/vault/VaultFiles.h"
#include "security/vault/VaultRes.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"

namespace {

constexpr UINT kStringWarning = 95;
constexpr UINT kStringError = 102;
constexpr UINT kStringCloseBrowser = 302;
constexpr UINT kStringNeedsAdmin = 672;
constexpr UINT kStringDatabaseRefused = 3460;
constexpr UINT kStringVaultUnprotected = 3470;
// Set once the page has told that the vault is not under the user's password.
constexpr wchar_t kNoticeKey[] = L"UnprotectedNoticeShown";
constexpr UINT kPictureQuestion = 330;
constexpr UINT kPictureError = 331;

struct Placement {
    UINT id;
    int x, y, cx, cy;
};
constexpr Placement kPlacements[] = {
    {IDC_VAULT_ENABLE, 15, 21, 146, 20},   {IDC_VAULT_LAUNCH, 327, 21, 173, 24},
    {IDC_VAULT_LIST, 12, 62, 488, 237},    {IDC_VAULT_DELETE, 12, 309, 146, 24},
    {IDC_VAULT_REFRESH, 170, 309, 146, 24},
};
// These two arrays run parallel to m_buttons: OnInitDialog walks all three with one index, so a
// new button needs an entry in each, at the same place.
constexpr UINT kButtonIds[] = {IDC_VAULT_DELETE, IDC_VAULT_REFRESH, IDC_VAULT_LAUNCH};
constexpr int kButtonSkins[] = {1, 1, 2};

// Gives the running program's file name without folder or extension. The folder goes first, so a
// dot in a folder name cannot cut the result: D:\My.Apps\host.exe becomes host.exe and then host.
std::wstring ApplicationName()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = path;
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return name;
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CPasswordVaultDlg, PlumeDialogTab)
    FW_COMMAND(IDC_VAULT_ENABLE, OnEnableChanged)
    FW_COMMAND(IDC_VAULT_DELETE, OnDelete)
    FW_COMMAND(IDC_VAULT_REFRESH, OnRefresh)
    FW_COMMAND(IDC_VAULT_LAUNCH, OnLaunchBrowser)
    FW_MESSAGE(WM_ACTIVATE, OnActivate)
    FW_MESSAGE(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

CPasswordVaultDlg::CPasswordVaultDlg(HWND parent, AppConfiguration* settings, bool vistaOrLater,
                                     VaultBrowserFactory browser)
    : PlumeDialogTab(IDD_PASSWORD_VAULT, parent), m_settings(settings), m_vista(vistaOrLater),
      m_browserFactory(std::move(browser))
{
    AddDialogStyle(0x01);
    CMultilangSupport::Instance().AddListener(this);
}

// The list holds a bare pointer to m_browser, so it is cleared before the browser is destroyed.
// CloseDatabase is wrapped because an exception leaving a destructor would end the program.
CPasswordVaultDlg::~CPasswordVaultDlg()
{
    try {
        CloseDatabase();
    } catch (...) {
        // Closing goes on whatever one step threw.
    }
    m_list.SetBrowser(nullptr);
    m_browser.reset();
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CPasswordVaultDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 666, FALSE);
    for (const Placement& p : kPlacements)
        if (HWND control = GetDlgItem(p.id))
            ::MoveWindow(control, p.x, p.y, p.cx, p.cy, FALSE);
    m_list.SubclassDlgItem(IDC_VAULT_LIST, m_hwnd);
    m_list.SetHeaderColors(GetPlumeColorTable().GetColor(59), GetPlumeColorTable().GetColor(60));
    m_list.Initialize();
    m_enable.SubclassDlgItem(IDC_VAULT_ENABLE, m_hwnd);
    SetButtonSkin(&m_enable, 4);
    m_enable.SetBackColor(GetBackgroundColor());
    for (size_t i = 0; i < std::size(m_buttons); ++i) {
        m_buttons[i].SubclassDlgItem(kButtonIds[i], m_hwnd);
        SetButtonSkin(&m_buttons[i], kButtonSkins[i]);
        m_buttons[i].SetBackColor(GetBackgroundColor());
    }

    OpenDatabase();
    // Set even when the database was refused, so that CloseDatabase still unregisters the form
    // filler. The notice, in contrast, waits only for a database that opened.
    m_initialized = true;
    m_noticePending = m_databaseOpen;

    // The registration state: a form filler left registered by a run that
    // ended without closing the page goes first; the user's choice applies
    // from the next open.
    if (Row(kRowRegistered, L"0") == L"1") {
        SetEnabled(false, true);
        SetRow(kRowRegistered, L"0");
        SetBox(false);
    } else if (Row(kRowWanted, L"0") == L"1") {
        // A quiet run reports success even when the registrar failed, so row 28 is set to 1
        // regardless and CloseDatabase will try to unregister.
        SetEnabled(true, true);
        SetRow(kRowRegistered, L"1");
        SetBox(true);
    } else {
        SetBox(false);
    }

    Relabel();
    if (m_browserFactory)
        m_browser = m_browserFactory(m_programFolder);
    m_list.SetBrowser(m_browser.get());
    // The library reads sigilbox.ini when it loads: only after OpenDatabase
    // wrote it, and never on a database that did not decrypt.
    if (m_databaseOpen)
        m_list.LoadLibrary(m_programFolder + L"\\");
    m_list.Refresh();
    return true;
}

// Works with two passwords: password is the one the library is given in the ini, fallback only
// helps to open a file that is still under the database password. With data encryption off the two
// are the same.
void CPasswordVaultDlg::OpenDatabase()
{
    m_programFolder = GetAppEnvVariable(L"QVX_HOST_EXEC_PATH");
    m_databasePath = GetAppEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH") + L"\\sigilbox.db";
    std::wstring password = vault::VaultPassword(m_settings);
    std::wstring fallback = vault::DatabasePassword(m_settings);
    const bool existed = vault::Exists(m_databasePath);
    // Decryption keeps the file's time, so this is the time of its last
    // change either way.
    FILETIME deviceTime = vault::LastWriteTime(m_databasePath);
    const vault::DecryptResult decrypted = vault::OpenVaultDatabase(m_databasePath, password, fallback);
    WipeText(fallback);
    // Returning here leaves the ini unwritten and m_databaseOpen false, so no library is loaded
    // and CloseDatabase neither copies nor encrypts.
    if (decrypted == vault::DecryptResult::kWrongKey || decrypted == vault::DecryptResult::kFailed) {
        WipeText(password);
        Tell(kStringError, kStringDatabaseRefused, kPictureError);
        return;
    }
    // A device without a database starts from the one in the program folder. The time set below is
    // 0x7FFFFFFFFFFFFFFF, the largest positive FILETIME, so PrepareWorkingCopy finds no leftover
    // copy newer than it and writes over it.
    if (!existed) {
        CopyFileWithTimes((m_programFolder + L"\\sigilbox.db").c_str(), m_databasePath.c_str(), true, nullptr);
        // A working copy left from before belongs to no database now.
        deviceTime = FILETIME{0xFFFFFFFF, 0x7FFFFFFF};
    }
    m_useCopy = UseProtectedModeCopy();
    std::wstring libraryPath = m_databasePath;
    if (m_useCopy) {
        // GetTempPathW ends its answer with a backslash, so for host.exe the copy lands in
        // Low\host\sigilbox.db under the temporary folder. Low is the part of it that Internet
        // Explorer can write to in protected mode.
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        const std::wstring folder = std::wstring(temp) + L"Low\\" + ApplicationName();
        CreateDirectoryTree(folder.c_str(), false);
        m_copyPath = folder + L"\\sigilbox.db";
        vault::PrepareWorkingCopy(m_databasePath, m_copyPath, deviceTime);
        libraryPath = m_copyPath;
    }
    vault::WriteLibrarySettings(m_programFolder + L"\\sigilbox.ini", libraryPath, password.c_str());
    WipeText(password);
    m_databaseOpen = true;
}

void CPasswordVaultDlg::TellUnprotectedOnce()
{
    if (!m_settings || vault::DataEncryptionOn(m_settings))
        return;
    const wchar_t* shown = m_settings->ReadString(vault::kPasswordSection, kNoticeKey, L"0", false);
    if (shown && std::wstring(shown) == L"1")
        return;
    m_settings->Write(vault::kPasswordSection, kNoticeKey, L"1", false);
    Tell(kStringWarning, kStringVaultUnprotected, kPictureQuestion);
}

// Works once, since m_initialized is cleared before anything is undone. The order matters: the
// library is unloaded so that it no longer holds the database file, the working copy then replaces
// the device file, and only that final content is encrypted.
void CPasswordVaultDlg::CloseDatabase()
{
    // A page that never opened placed nothing and registered nothing.
    if (!m_initialized)
        return;
    m_initialized = false;
    if (Row(kRowRegistered, L"0") == L"1") {
        SetEnabled(false, true);
        SetRow(kRowRegistered, L"0");
    }
    if (!m_databaseOpen)
        return;
    m_databaseOpen = false;
    m_list.UnloadLibrary();
    if (m_useCopy)
        vault::CopyBackWorkingCopy(m_copyPath, m_databasePath);
    if (vault::DataEncryptionOn(m_settings)) {
        std::wstring password = vault::VaultPassword(m_settings);
        vault::EncryptDatabase(m_databasePath, password.c_str());
        WipeText(password);
    }
}

bool CPasswordVaultDlg::UseProtectedModeCopy() const
{
    return m_vista && DeviceSecurity::IsAclVolume(GetAppEnvVariable(L"QVX_DEVICE_EXEC_PATH").c_str());
}

void CPasswordVaultDlg::Relabel()
{
    if (!m_hwnd)
        return;
    // The target window is state of the shared language object: it is set for these item texts and
    // cleared afterwards so that it does not go on pointing at this page.
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDC_VAULT_ENABLE, 649);
    language.SetItemText(IDC_VAULT_DELETE, 668);
    language.SetItemText(IDC_VAULT_REFRESH, 766);
    language.SetItemText(IDC_VAULT_LAUNCH, 667);
    language.SetTargetWindow(nullptr);
    if (m_list.Hwnd())
        m_list.Relabel();
}

bool CPasswordVaultDlg::SetEnabled(bool enable, bool quiet)
{
    // Only the user's own switch closes the browser, and only after asking:
    // the quiet runs at open and close must not cost anyone a form.
    if (!quiet && !CloseBrowser())
        return false;
    // Runs before the registrar: on enable the device's Sigilbox folder is copied to the PC ahead
    // of the registration, on disable the PC's folder is copied back to the device.
    CopySigilboxFolder(enable);
    HRESULT result = RunRegistrar(enable);
    // A failed registration gets one more try after a successful unregister: fail, unregister
    // succeeds, register succeeds ends with row 28 at 1. If the unregister fails too, the first
    // failure stands.
    if (enable && FAILED(result) && SUCCEEDED(RunRegistrar(false)))
        result = RunRegistrar(true);
    if (SUCCEEDED(result)) {
        SetRow(kRowRegistered, enable ? L"1" : L"0");
        return true;
    }
    if (quiet)
        return true;
    Tell(kStringWarning, kStringNeedsAdmin, kPictureQuestion);
    return false;
}

HRESULT CPasswordVaultDlg::RunRegistrar(bool doRegister)
{
    return vault::RunRegistrar(m_programFolder, doRegister);
}

void CPasswordVaultDlg::CopySigilboxFolder(bool toPC)
{
    const std::wstring pc = m_programFolder + L"\\Sigilbox";
    const std::wstring device = GetAppEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH") + L"\\Sigilbox";
    CreateDirectoryTree(pc.c_str(), false);
    CreateDirectoryTree(device.c_str(), false);
    if (toPC)
        CopyDirectoryTree(device.c_str(), pc.c_str(), nullptr, false, false);
    else
        CopyDirectoryTree(pc.c_str(), device.c_str(), nullptr, false, false);
}

bool CPasswordVaultDlg::CloseBrowser()
{
    const std::unique_ptr<IVaultBrowser> browser = m_browserFactory ? m_browserFactory(m_programFolder) : nullptr;
    if (!browser)
        return true;
    if (!browser->ConfirmClose())
        return false;
    browser->CloseBrowser();
    return true;
}

void CPasswordVaultDlg::OnEnableChanged()
{
    // The click turns the box the other way from what the page last set.
    const bool wanted = !m_boxTicked;
    SetBox(wanted);
    // Example with the box off: wanted is true, and if the user says No or the registrar fails,
    // the box goes back to off and row 29 gets 0, the state before the click.
    if (SetEnabled(wanted, false)) {
        SetRow(kRowWanted, wanted ? L"1" : L"0");
        m_boxTicked = wanted;
        return;
    }
    SetBox(!wanted);
    SetRow(kRowWanted, wanted ? L"0" : L"1");
}

void CPasswordVaultDlg::OnLaunchBrowser()
{
    if (m_browser)
        m_browser->StartBrowser(nullptr);
}

LRESULT CPasswordVaultDlg::OnShowWindow(WPARAM wParam, LPARAM)
{
    const LRESULT result = Default();
    // The flag is cleared before the message, since a message box runs its own message loop and
    // WM_SHOWWINDOW could arrive again meanwhile.
    if (wParam && m_noticePending) {
        m_noticePending = false;
        TellUnprotectedOnce();
    }
    return result;
}

LRESULT CPasswordVaultDlg::OnActivate(WPARAM, LPARAM)
{
    const LRESULT result = Default();
    // wParam is not looked at, so the list is read again on losing the activation as well as on
    // gaining it.
    m_list.Refresh();
    return result;
}

void CPasswordVaultDlg::Tell(UINT captionId, UINT textId, UINT pictureId) const
{
    const CMultilangSupport& language = CMultilangSupport::Instance();
    const std::wstring caption = language.GetString(captionId);
    const std::wstring text = language.GetString(textId);
    ShowAppMessageBox(caption.c_str(), text.c_str(), MB_BTN_OK, pictureId, 0, nullptr, 0);
}

std::wstring CPasswordVaultDlg::Row(int row, const wchar_t* fallback) const
{
    if (!m_settings)
        return fallback;
    const wchar_t* value = m_settings->ReadSettingString(row, fallback);
    return value ? value : fallback;
}

void CPasswordVaultDlg::SetRow(int row, const wchar_t* value)
{
    if (m_settings)
        m_settings->WriteSetting(row, value);
}

// Changes m_boxTicked and the control together. OnEnableChanged works out the wanted state from
// m_boxTicked alone, so ticking the control any other way would turn the next click the wrong way
// round.
void CPasswordVaultDlg::SetBox(bool ticked)
{
    m_boxTicked = ticked;
    if (HWND box = GetDlgItem(IDC_VAULT_ENABLE))
        ::SendMessageW(box, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}
