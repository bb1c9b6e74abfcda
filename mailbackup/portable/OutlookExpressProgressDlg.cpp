/*
 * Carries out one mail backup, restore or settings job per run, away from the UI thread. Run picks
 * the job by m_operation, so the operation and its inputs must be set before the dialog starts.
 * Identities are copied by the methods inherited from COutlookExpressBackupClass, which get this
 * dialog for their progress. Address books are handled apart from them, by making an identity
 * current in the registry for the length of one call. An identity that fails is reported and the
 * loop goes on with the next. The caption and the encryption of a new backup are handed to the UI
 * thread.
 */
#include "mailbackup/portable/OutlookExpressProgressDlg.h"

#include "core/environment/AppEnvironment.h"
#include "core/files/FileUtils.h"
#include "mailbackup/files/MailFileUtils.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "platform/win32/RegKey.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr UINT kTextRestoring = 250, kTextCreating = 251, kTextCreatingOf = 252, kTextRestoringSettings = 254,
               kTextSettingsRestored = 255, kCaptionRestore = 269, kCaptionCreate = 270, kCaptionSettings = 271;
constexpr UINT kTextSizeUnreadable = 3050, kTextBackupFailed = 3051, kTextFolderNotMade = 3053,
               kTextRestoreFailed = 3054;
constexpr UINT kErrorCaption = 102, kErrorPicture = 331;
constexpr DWORD kSwitchBytes = 2048;

std::wstring Text(UINT id)
{
    return AppUiHost().GetString(id);
}

// Zero-filled 1024-character buffer; a missing value reads as empty.
std::wstring ReadSwitchValue(HKEY key, const wchar_t* name)
{
    // One element more than the bytes offered to the registry: 2048 / 2 + 1 = 1025. Registry
    // strings can be stored without a terminator, so the last element, which the call cannot
    // reach, ends the text.
    std::vector<wchar_t> buffer(kSwitchBytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = kSwitchBytes;
    ::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size);
    buffer.back() = L'\0';
    return buffer.data();
}

// The byte count includes the terminator, as REG_SZ expects: a two-character value is written as
// (2 + 1) * 2 = 6 bytes.
void WriteSwitchValue(HKEY key, const wchar_t* name, const std::wstring& value)
{
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

} // namespace

COutlookExpressProgressDlg::COutlookExpressProgressDlg(AppConfiguration* settings)
    : CProgressDlg(nullptr), COutlookExpressBackupClass(settings)
{
}

void COutlookExpressProgressDlg::Run()
{
    SetProgressState(0, 0);
    m_totalSize = 0;
    switch (m_operation) {
    case OE_OPERATION_CREATE_BACKUP:
        CreateBackup();
        break;
    case OE_OPERATION_RESTORE_BACKUP:
        RestoreBackup();
        break;
    case OE_OPERATION_RESTORE_IDENTITY_SETTINGS:
        RestoreIdentitySettings();
        break;
    default:
        break;
    }
    // The job methods may return early, for example when the backup folder cannot be made. Closing
    // steps therefore stand here, after the switch, so that such a job still ends the dialog. The
    // operation is cleared as well: another run needs a new SetOperation.
    SetProgressState(1, 100);
    m_operation = OE_OPERATION_NONE;
    PostResult(0);
}

void COutlookExpressProgressDlg::SetCaption(UINT textId)
{
    // The text is captured by value because the posted work may run after this method has
    // returned.
    PostToUiThread([this, text = Text(textId)] { SetWindowText(text); });
}

void COutlookExpressProgressDlg::SetStatus(const std::wstring& text)
{
    SetText(text.c_str());
}

void COutlookExpressProgressDlg::ReportSkipped(UINT textId, const std::wstring& userName)
{
    const std::wstring format = Text(textId);
    // Large enough for the result, since the name replaces the "%ls": a 20-character format with a
    // 5-character name gives 20 - 3 + 5 = 22 characters, and the buffer holds 26.
    std::vector<wchar_t> text(format.size() + userName.size() + 1, L'\0');
    std::swprintf(text.data(), text.size(), format.c_str(), userName.c_str());
    if (reportSkipped) {
        reportSkipped(text.data());
        return;
    }
    ShowAppMessageBox(Text(kErrorCaption).c_str(), text.data(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
}

void COutlookExpressProgressDlg::WithIdentityCurrent(const std::wstring& id, const std::wstring& userName,
                                                     const std::function<void()>& step)
{
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, L"Identities", KEY_ALL_ACCESS))
        return;
    // All four values are read before the first is overwritten; otherwise the switched id could be
    // saved as the user's own.
    IdentitySwitchValues saved;
    saved.defaultUserId = ReadSwitchValue(key.Get(), L"Default User ID");
    saved.lastUserId = ReadSwitchValue(key.Get(), L"Last User ID");
    saved.startAs = ReadSwitchValue(key.Get(), L"Start As");
    saved.lastUsername = ReadSwitchValue(key.Get(), L"Last Username");
    WriteSwitchValue(key.Get(), L"Default User ID", id);
    WriteSwitchValue(key.Get(), L"Last User ID", id);
    WriteSwitchValue(key.Get(), L"Start As", id);
    WriteSwitchValue(key.Get(), L"Last Username", userName);
    // The address book calls made in step take no identity argument, so they have to run between
    // the two groups of writes.
    step();
    WriteSwitchValue(key.Get(), L"Default User ID", saved.defaultUserId);
    WriteSwitchValue(key.Get(), L"Last User ID", saved.lastUserId);
    WriteSwitchValue(key.Get(), L"Start As", saved.startAs);
    WriteSwitchValue(key.Get(), L"Last Username", saved.lastUsername);
}

void COutlookExpressProgressDlg::CreateBackup()
{
    SetCaption(kCaptionCreate);
    SetStatus(Text(kTextCreating));
    m_backupMade = false;
    if (!CreateBackupFolder(m_workPath)) {
        ReportSkipped(kTextFolderNotMade, m_workPath);
        return;
    }
    bool backedUp = false;
    if (m_identities) {
        for (_IDENTITYINFO* identity : *m_identities) {
            if (!identity || !identity->selected)
                continue;
            const std::wstring store = GetIdentityStoreFolder(identity);
            std::uint64_t size = 0;
            if (!GetFolderSize(store, size)) {
                ReportSkipped(kTextSizeUnreadable, identity->userName);
                continue;
            }
            // Replaced for each identity, not summed: the bar starts again for each one, and
            // GetTotalSize ends up with the size measured last.
            m_totalSize = size;
            SetStatus(Text(kTextCreatingOf) + L"\"" + identity->userName + L"\"");
            // The range counts kilobytes, which keeps large stores within a UINT: 5,242,880 bytes
            // become 5120 steps.
            ResetProgress(0, static_cast<UINT>(m_totalSize / 1024));
            const bool done = BackupIdentity(identity, this);
            if (!done)
                ReportSkipped(kTextBackupFailed, identity->userName);
            backedUp = backedUp || done;
            if (backedUp)
                WithIdentityCurrent(identity->id, identity->userName, [this] { BackupAddressBook(); });
        }
    }
    // Runs once more with the PC's own current identity back in place, and also when no identity
    // was selected.
    BackupAddressBook();
    CompleteProgress();
    // The worker waits here, so the data has been through encryption before FinishBackup is
    // called.
    OnUiThread([this] { EncryptBackupData(GetBackupFolder(), false); });
    // Only now is the backup offered by the lists.
    m_backupMade = FinishBackup();
}

void COutlookExpressProgressDlg::OnUiThread(const std::function<void()>& work)
{
    try {
        CallOnUiThread(work);
    } catch (...) {
        // The work reports its own failures.
    }
}

void COutlookExpressProgressDlg::RestoreBackup()
{
    SetCaption(kCaptionRestore);
    SetStatus(Text(kTextRestoring));
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int a = std::rand();
    const int b = std::rand();
    wchar_t name[64] = {};
    // Zero padding keeps the name in one form: 41 and 18467 give "\QVXTEMP000041018467\". The
    // trailing backslash belongs to the path.
    std::swprintf(name, 64, L"\\QVXTEMP%06d%06d\\", a, b);
    // A restore replaces whatever SetWorkPath was given with its own temporary folder, which is
    // removed again at the end.
    m_workPath = GetAppEnvVariable(L"QVX_HOST_TEMP_PATH") + name;
    CreateDirectoryTree(m_workPath.c_str(), false);
    std::uint64_t size = 0;
    if (m_sourceFolder)
        GetFolderSize(*m_sourceFolder, size);
    // The data is handled twice with this dialog as progress target, once on the way to the
    // temporary folder and once into the identities. A 3 MB backup therefore gets a range of 6144.
    m_totalSize = size * 2;
    ResetProgress(0, static_cast<UINT>(m_totalSize / 1024));
    if (m_identities && m_sourceFolder) {
        CopyIdentitiesToTemp(*m_identities, m_workPath, this);
        PrepareRestoreCopy(*m_sourceFolder, m_workPath);
        RestoreIdentitiesAndAddressBook();
    }
    // Stands outside the condition because the folder is created even when the identities or the
    // source folder are missing.
    RemoveFolderTree(m_workPath, L"*.*");
    CompleteProgress();
}

void COutlookExpressProgressDlg::RestoreIdentitiesAndAddressBook()
{
    for (_IDENTITYINFO* identity : *m_identities) {
        // Only records that were given a target identity are restored: the
        // others would write under "Identities\" with an empty id.
        if (!identity || identity->targetId.empty())
            continue;
        if (!RestoreIdentity(m_sourceFolder, identity, this))
            ReportSkipped(kTextRestoreFailed, identity->targetUserName);
        // Uses the target id and name, since the address book belongs to the identity being
        // written to, not to the one in the backup. It is restored even if RestoreIdentity
        // reported a failure.
        WithIdentityCurrent(identity->targetId, identity->targetUserName,
                            [this] { RestoreAddressBook(*m_sourceFolder); });
    }
}

void COutlookExpressProgressDlg::RestoreIdentitySettings()
{
    SetCaption(kCaptionSettings);
    SetStatus(Text(kTextRestoringSettings));
    StartMarquee();
    // Encrypting the backup again has to happen on the UI thread, so the worker passes its own
    // runner along.
    CSafeOutlookExpress::RestoreComputerSettings([this](const std::function<void()>& work) { OnUiThread(work); });
    SetStatus(Text(kTextSettingsRestored));
}
