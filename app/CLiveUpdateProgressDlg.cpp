/*
 * Carries out a program update as one sequence on the dialog's worker thread, with RunUpdate
 * holding the order of steps. Until kMsgBeforeUpdate is sent, a stop just returns false. After
 * that, a stop also posts kMsgEndForUpdate with 0, and once the chip mode has been switched it is
 * switched back first. When the download arrives, InstallDownload checks and copies it, and the
 * main window is told to end whether or not the copy was made. Progress comes back from the
 * download through CCallback to OnDownloadProgress.
 */
#include "app/CLiveUpdateProgressDlg.h"

#include "app/CAppBlindWindow.h"
#include "app/CVelmoraDlg.h"
#include "app/UpdateSignature.h"
#include "core/files/FileUtils.h"
#include "device/facade/IUSBAdapter.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <wininet.h>

#include <cwchar>

namespace {

constexpr UINT kTextLatest = 194, kTextNoInformation = 195, kTextAskInstall = 196, kTextDownloading = 197,
               kTextDownloaded = 198, kTextInstalling = 199, kTextDownloadFailedNoText = 200,
               kTextLooking = 275, kTextTitle = 276;
// RunUpdate looks for %08lX and %s in text 3672, and HasSpaceFor looks for %s in 3674. A
// translation without the placeholder is shown as it is, without the value.
constexpr UINT kTextNoDownloadPath = 3670, kTextPrepareFailed = 3671, kTextDownloadFailed = 3672,
               kTextUpgradeFailed = 3673, kTextNoSpace = 3674;
constexpr UINT kPictureError = 331, kPictureInformation = 332;
constexpr int kWritableTries = 4;

std::wstring Text(UINT id)
{
    return AppUiHost().GetString(id);
}

// The first occurrence of placeholder in text replaced by value: the texts
// come from a language library, so they never reach a format function.
std::wstring Fill(std::wstring text, const wchar_t* placeholder, const std::wstring& value)
{
    const std::size_t at = text.find(placeholder);
    if (at != std::wstring::npos)
        text.replace(at, std::wcslen(placeholder), value);
    return text;
}

std::wstring Hex(HRESULT code)
{
    // Eight digits and the terminator fit easily in 16 characters. The cast shows a negative
    // HRESULT as its bit pattern: E_FAIL becomes 80004005.
    wchar_t text[16];
    std::swprintf(text, 16, L"%08lX", static_cast<unsigned long>(code));
    return text;
}

// The system's text for a code in the user's language; empty when it has none.
std::wstring SystemText(HRESULT code)
{
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // here, hence the cast of a pointer to a pointer. The text is copied into the string before
    // LocalFree releases it. Inserts are ignored because no arguments are passed for them.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT,
                                          reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer)
        ::LocalFree(buffer);
    return text;
}

// A download always comes from the server, never from the cache of an
// earlier one.
HRESULT Download(const std::wstring& url, const std::wstring& path, IBindStatusCallback* callback)
{
    ::DeleteUrlCacheEntryW(url.c_str());
    // The call returns only when the download has ended, so its result covers the whole transfer.
    // Progress arrives through the callback in the meantime.
    return ::URLDownloadToFileW(nullptr, url.c_str(), path.c_str(), 0, callback);
}

std::wstring OwnProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

} // namespace

// --- the download's callback

CCallback& CCallback::Instance()
{
    // The object lives until the process ends, which is why AddRef and Release can return 1
    // without counting.
    static CCallback callback;
    return callback;
}

HRESULT CCallback::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBindStatusCallback)) {
        *object = static_cast<IBindStatusCallback*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CCallback::OnProgress(ULONG progress, ULONG progressMax, ULONG, LPCWSTR)
{
    // Without an attached dialog the progress is dropped. S_OK lets the transfer go on; E_ABORT
    // would cancel it.
    if (m_dialog)
        m_dialog->OnDownloadProgress(DownloadPercent(progress, progressMax));
    return S_OK;
}

// --- the dialog

CLiveUpdateProgressDlg::CLiveUpdateProgressDlg(CAppBlindWindow& startup)
    : CProgressDlg(nullptr), m_startup(startup), m_adapter(startup.GetUsbAdapter())
{
}

CLiveUpdateProgressDlg::~CLiveUpdateProgressDlg()
{
    // The callback object outlives the dialog, so it must not keep a pointer to it.
    CCallback::Instance().Attach(nullptr);
}

void CLiveUpdateProgressDlg::Run()
{
    // The downloads run on this thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The result is stored before PostResult, so GetResult is already right when the UI thread
    // reacts. CoUninitialize must match a successful CoInitializeEx, and S_FALSE counts as one.
    m_result = RunUpdate() ? 1 : 2;
    if (SUCCEEDED(com))
        ::CoUninitialize();
    PostResult(static_cast<WPARAM>(m_result));
}

HWND CLiveUpdateProgressDlg::MainWindow() const
{
    return m_mainWindow ? m_mainWindow : m_startup.GetMainDialog();
}

void CLiveUpdateProgressDlg::SetTitle(UINT textId)
{
    // The text is fetched first and captured by value, since the lambda may run after this call
    // has returned.
    PostToUiThread([this, text = Text(textId)] { SetWindowText(text); });
}

int CLiveUpdateProgressDlg::Show(const std::wstring& text, UINT buttons, UINT picture)
{
    return ShowAppMessageBox(nullptr, text.c_str(), buttons, picture, 0, nullptr, 0);
}

// Posted rather than sent, so the worker does not wait for the main window. The 0 separates this
// from the 1 that RunUpdate posts after a download.
void CLiveUpdateProgressDlg::EndWithoutUpdate()
{
    ::PostMessageW(MainWindow(), kMsgEndForUpdate, 0, 0);
}

bool CLiveUpdateProgressDlg::RunUpdate()
{
    SetTitle(kTextTitle);
    SetProgressState(0, 0);
    SetText(Text(kTextLooking).c_str());

    const std::wstring folder = m_startup.GetEnvVariable(L"QVX_HOST_EXEC_PATH") + L"\\Liveupdate";
    // Clearing the folder first keeps files of an earlier run from being taken for this run's.
    DeleteDirectoryTree(folder.c_str(), nullptr, false);
    CreateDirectoryTree(folder.c_str(), false);
    const std::wstring versionFile = folder + L"\\Zentavo.ver";
    DeleteFileForce(versionFile.c_str());

    const std::wstring source = UpdateSourceAddress();
    // The file name is appended directly, so the source address must end with its separator.
    if (FAILED(Download(source + L"Zentavo.ver", versionFile, nullptr))) {
        Show(Text(kTextNoInformation), MB_BTN_OK, kPictureError);
        return false;
    }
    if (!IsNewerVersion(versionFile.c_str())) {
        Show(Text(kTextLatest), MB_BTN_OK, kPictureInformation);
        DeleteFileForce(versionFile.c_str());
        return false;
    }
    DeleteFileForce(versionFile.c_str());
    // Nothing on the device has been changed yet, so a refusal needs neither a message nor any
    // undoing.
    if (Show(Text(kTextAskInstall), MB_BTN_YES | MB_BTN_NO, kPictureInformation) != MB_RESULT_YES)
        return false;

    SetText(Text(kTextDownloading).c_str());
    // A missing adapter also gives letter 0, so this check covers the uses of m_adapter further
    // down.
    const wchar_t letter = m_adapter ? m_adapter->GetAreaDriveLetter1(0) : 0;
    if (!letter) {
        Show(Text(kTextNoDownloadPath), MB_BTN_OK, kPictureError);
        return false;
    }
    // Sent, not posted: the worker waits for the main window's answer, and 0 stops the update.
    if (::SendMessageW(MainWindow(), kMsgBeforeUpdate, 0, 0) == 0) {
        EndWithoutUpdate();
        return false;
    }

    // The device: logged out of its private area and switched for the copy.
    m_flags = m_adapter->GetSecurityFlags();
    // Compares the low three bits as one number: 1 leaves the chip mode alone, while 0 or 3
    // switches it. The result is kept so that later exits undo only a switch that was made.
    const bool switchMode = (m_flags & 7) != 1;
    // Logout is tried only when the secure area flag is set. The mode has not been switched yet,
    // so this exit does not restore it.
    if ((m_flags & kSecSecureArea) && !m_adapter->Logout()) {
        Show(Text(kTextPrepareFailed), MB_BTN_OK, kPictureError);
        EndWithoutUpdate();
        return false;
    }
    if (switchMode)
        m_adapter->SetChipMode(0);
    if (!m_startup.WaitDriveWritable(letter, kWritableTries)) {
        Show(Text(kTextPrepareFailed), MB_BTN_OK, kPictureError);
        if (switchMode)
            m_adapter->SetChipMode(1);
        EndWithoutUpdate();
        return false;
    }

    const std::wstring program = folder + L"\\Zentavo.exe";
    DeleteFileForce(program.c_str());
    // The callback is attached for this transfer alone and detached before the result is looked
    // at.
    CCallback::Instance().Attach(this);
    const HRESULT downloaded = Download(source + L"Zentavo.exe", program, &CCallback::Instance());
    CCallback::Instance().Attach(nullptr);
    if (FAILED(downloaded)) {
        DeleteFileForce(program.c_str());
        const std::wstring reason = SystemText(downloaded);
        // The code goes in before the system's text, so a %08lX inside that text cannot be
        // mistaken for the placeholder.
        const std::wstring text = reason.empty()
                                      ? Fill(Text(kTextDownloadFailedNoText), L"%08lX", Hex(downloaded))
                                      : Fill(Fill(Text(kTextDownloadFailed), L"%08lX", Hex(downloaded)), L"%s", reason);
        Show(text, MB_BTN_OK, kPictureError);
        if (switchMode)
            m_adapter->SetChipMode(1);
        EndWithoutUpdate();
        return false;
    }

    // A refused or failed copy does not end the run here; it only selects the closing message. The
    // chip mode is restored before that message, so it does not wait for the user to answer.
    const bool installed = InstallDownload(folder, letter);
    if (switchMode)
        m_adapter->SetChipMode(1);
    SetText(Text(kTextDownloaded).c_str());
    Show(installed ? Text(kTextInstalling) : Text(kTextUpgradeFailed), MB_BTN_OK, kPictureInformation);

    // The program started next takes the instance mutexes.
    CAppBlindWindow::CloseInstanceMutexes();
    ::PostMessageW(MainWindow(), kMsgEndForUpdate, 1, 0);
    SetProgressState(1, 100);
    return true;
}

bool CLiveUpdateProgressDlg::InstallDownload(const std::wstring& folder, wchar_t letter)
{
    const std::wstring program = folder + L"\\Zentavo.exe";
    const std::wstring running = m_runningProgram.empty() ? OwnProgramPath() : m_runningProgram;
    // The signature check comes before the space check and the copy, so a file that is not
    // accepted does not reach the device.
    if (CheckUpdateSignature(program.c_str(), running.c_str()) != UpdateSignature::kAccepted) {
        // Never left where a start could run it.
        DeleteFileForce(program.c_str());
        return false;
    }
    const std::wstring target = std::wstring(1, letter) + L":\\Zentavo.exe";
    // With letter E the target is E:\Zentavo.exe. When there is no room, the replacement is not
    // attempted.
    return HasSpaceFor(program.c_str(), target.c_str()) && ReplaceProgramFile(program.c_str(), target.c_str());
}

bool CLiveUpdateProgressDlg::IsNewerVersion(const wchar_t* path) const
{
    return IsNewerVersionFile(path, kOwnUpdateVersion);
}

std::uint64_t CLiveUpdateProgressDlg::FreeBytes(const std::wstring& root) const
{
    if (freeBytesOf)
        return freeBytesOf(root);
    // A failed query counts as 0 free bytes. The value asked for is what the caller may use, which
    // a disk quota can make smaller than the free space of the whole drive.
    ULARGE_INTEGER available{};
    return ::GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr) ? available.QuadPart : 0;
}

bool CLiveUpdateProgressDlg::HasSpaceFor(const wchar_t* source, const wchar_t* target)
{
    if (!source || !target || !target[0])
        return false;
    // Built from the first character alone, so the target must start with a drive letter:
    // E:\Zentavo.exe gives E:\.
    const std::wstring root = std::wstring(1, target[0]) + L":\\";
    // The size of the copy being replaced is passed along with the free bytes, so the order of the
    // three sizes matters.
    if (HasRoomForUpdate(FreeBytes(root), FileSizeOrZero(target), FileSizeOrZero(source)))
        return true;
    Show(Fill(Text(kTextNoSpace), L"%s", root), MB_BTN_OK, kPictureInformation);
    return false;
}

void CLiveUpdateProgressDlg::OnDownloadProgress(int percent)
{
    // Runs on the worker thread, inside the download call, so a slow listener holds up the
    // transfer.
    SetProgressState(1, static_cast<WPARAM>(percent));
    if (percentReported)
        percentReported(percent);
}
