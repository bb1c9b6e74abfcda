/*
 * Decides whether the program may end and carries out the ending. CanClose asks each feature in
 * turn to finish what it left open (decrypted files, the no-trace session, portable mail, an
 * active Outlook profile) and stops at the first refusal. Exit is the full way out through the
 * start-up window; EndWith is the short one that hands a result code to the caller of the modal
 * window. PrepareForChange and AfterChange bracket a security or encryption change and use the
 * same check before they take the pages down.
 */
#include "app/CVelmoraDlg.h"

#include "browser/pages/CFavoritesSyncDlg.h"
#include "browser/pages/CInternetExplorerDlg.h"
#include "browser/pages/CInternetOptionsMainDlg.h"
#include "browser/pages/VaultBrowser.h"
#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageGroups.h"
#include "app/CAppBlindWindow.h"
#include "app/CInfoMainDlg.h"
#include "app/CVelmoraApp.h"
#include "app/FolderSyncAllArea.h"
#include "app/InfoPages.h"
#include "device/facade/IUSBAdapter.h"
#include "mailbackup/files/MailFileUtils.h"
#include "mailbackup/pages/OutlookExpressMain.h"
#include "mailbackup/pages/WinMailMain.h"
#include "mailbackup/portable/OutlookExpressProgressDlg.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "outlook/manager/IQJOlkSyncManager.h"
#include "outlook/pages/CNoOlkDlg.h"
#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/COlkSubActivateDlg.h"
#include "outlook/pages/COlkSubCreateDlg.h"
#include "outlook/pages/OlkAvailability.h"
#include "platform/framework/shell/TrayIcon.h"
#include "platform/framework/windows/WaitCursor.h"
#include "resources/app/AppRes.h"
#include "resources/skin/SkinIds.h"
#include "security/encryption/CDiskSize.h"
#include "security/encryption/CEncryptionSettingsDlg.h"
#include "security/encryption/CManageEncryptedData.h"
#include "security/encryption/PasswordVerifier.h"
#include "security/encryption/CSettingsMain.h"
#include "security/lock/DeskboltMainDlg.h"
#include "security/lostfound/CLostAndFoundMainDlg.h"
#include "security/vault/CPasswordVaultDlg.h"
#include "sync/engine/run/CSyncProfile.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CMyDocumentsDlg.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"
#include "app/CVelmoraDlgShared.h"

#include <algorithm>
#include <cwctype>

using namespace velmora_dlg;

namespace {

constexpr UINT kPictureWarning = 330;

// Case is ignored, so "TRUE" and "True" also match L"true", while an empty value does not.
bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    return ::lstrcmpiW(a.c_str(), b) == 0;
}

} // namespace

// --- closing

bool CVelmoraDlg::CanClose(bool quiet)
{
    // Decrypted working copies left on the device: offered to be encrypted
    // again before the program ends.
    const bool encryption = m_startup.GetConfiguration().ReadSettingInt(kRowEncryption, 0) != 0;
    // A quiet check skips this question entirely, and so does a device that is no longer there,
    // since its files could not be encrypted.
    if (encryption && !quiet && EqualsNoCase(m_startup.GetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE"), L"true"))
        if (CManageEncryptedData* encrypted = EncryptedDataPage()) {
            // The list is brought up to date before it is asked, so files decrypted or encrypted
            // since the last look are counted correctly.
            encrypted->RefreshIfDirty();
            if (encrypted->HasDecryptedFiles()) {
                const std::wstring caption = m_startup.GetString(95);
                const std::wstring text = m_startup.GetString(411);
                const int answer = ShowAppMessageBox(caption.c_str(), text.c_str(),
                                                     MB_BTN_YES | MB_BTN_NO | MB_BTN_CANCEL, kPictureWarning, 0,
                                                     nullptr, 0);
                // Cancel keeps the program running. No goes on and leaves the files decrypted; Yes
                // encrypts them first and then goes on with the other checks.
                if (answer == MB_RESULT_CANCEL)
                    return false;
                if (answer == MB_RESULT_YES)
                    encrypted->EncryptAllDecrypted();
            }
        }
    // A running no-trace session ends here; the user may keep the browser
    // windows open, which keeps the program running too.
    if (CInternetExplorerDlg* noTrace = NoTracePage())
        if (!noTrace->DisableNoTraceBrowsing(quiet))
            return false;
    // A portable use of Outlook Express ends before the program does. The
    // checks of the Outlook pages run here as those pages are built.
    if (!m_vista)
        EndPortableOutlookExpress();
    else if (auto* mail = dynamic_cast<CWinMailMainDlg*>(m_pages.FindPage(kPageWindowsMail)))
        mail->RefreshBackups();
    // A device profile that Outlook runs on is deactivated first; the
    // session closes only when the program may go on to end (closing it
    // would deactivate the profile the user chose to keep).
    if (COlkMainDlg* outlook = OutlookPage()) {
        // This question is shown for a quiet check too, because Outlook still runs on the profile.
        if (COlkSubActivateDlg* activate = outlook->ActivatePage(); activate && activate->IsProfileActivated()) {
            const std::wstring caption = m_startup.GetString(95);
            const std::wstring text = m_startup.GetString(497);
            const int answer = ShowAppMessageBox(caption.c_str(), text.c_str(), MB_BTN_YES | MB_BTN_CANCEL,
                                                 kPictureWarning, 0, nullptr, 0);
            if (answer != MB_RESULT_YES)
                return false;
            // Only the result -6 stops the ending here; every other result lets it go on to close
            // the session.
            if (activate->DeactivateProfile() == -6)
                return false;
        }
        outlook->CloseSession();
    }
    return true;
}

void CVelmoraDlg::EndPortableOutlookExpress()
{
    // Callers need not test for a portable session themselves. When there is one, the call blocks
    // in the worker dialog until that closes.
    if (!IsPortableOutlookExpressActive())
        return;
    COutlookExpressProgressDlg dialog(&m_startup.GetConfiguration());
    dialog.SetOperation(OE_OPERATION_RESTORE_IDENTITY_SETTINGS);
    dialog.RunModal();
}

void CVelmoraDlg::Exit()
{
    fw::WaitCursor wait;
    // The flag keeps the sequence from running twice: the questions in CanClose are modal and let
    // further close requests in, and EndDialog brings OnDestroy, which calls Exit again. A refusal
    // clears it so that the user can try again later.
    if (m_closing)
        return;
    m_closing = true;
    // When the start-up window has been asked to quit, the check runs quietly.
    if (!CanClose(m_startup.IsQuitRequested())) {
        m_closing = false;
        return;
    }
    if (EqualsNoCase(m_startup.GetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE"), L"true")) {
        const std::wstring caption = m_startup.GetString(277);
        const std::wstring text = m_startup.GetString(217);
        ShowAppMessageBox(caption.c_str(), text.c_str(), MB_BTN_OK, kPictureInformation,
                          m_vista ? IDB_BANNER_LOGOUT_VISTA : IDB_BANNER_LOGOUT, nullptr, 0);
    }
    // The order matters from here on. The pages go before the start-up shuts down, because they
    // work with its configuration, and EndDialog comes last because it ends the modal loop.
    ShowWindow(SW_HIDE);
    m_startup.ShowSplash();
    m_pages.RemoveAllPages();
    m_startup.RemoveDialog(m_hwnd);
    m_startup.ShutDown(true);
    m_startup.FinishExit();
    ShutdownMapi();
    m_startup.HideSplash();
    EndDialog(IDCANCEL);
}

void CVelmoraDlg::EndWith(int code)
{
    fw::WaitCursor wait;
    if (m_closing)
        return;
    // There is no CanClose here, so a sender that needs the check must have made it earlier, as
    // live update does with kMsgBeforeUpdate. The flag stays set, which makes the Exit call in
    // OnDestroy return at once.
    m_closing = true;
    m_pages.RemoveAllPages();
    ShutdownMapi();
    EndDialog(code);
}

bool CVelmoraDlg::PrepareForChange(UINT)
{
    if (!CanClose(true))
        return false;
    // The security page stays because the change that asked for this is still running in it.
    m_pages.RemoveAllPagesExcept(kPageSecurity);
    return true;
}

void CVelmoraDlg::AfterChange(UINT pageId)
{
    // The drive letters come first: BuildPages takes the data folders and the letter of the
    // capacity gauge from the start-up, and the change may have altered them.
    m_startup.InitDriveLetters(true);
    EndPortableOutlookExpress();
    BuildPages(pageId);
    EnableWindow(true);
}
