/*
 * Carries the user's files across a re-creation of the device's areas: one area is copied to a
 * folder on the PC, the areas are rebuilt, and the folder is copied into the area that takes over.
 * ChangeAreasKeepingFiles chains these steps and stops at the first failure, which leaves the
 * backup folder in place. Configure and ReformatDevice both end in RunDeviceJob, which goes on to
 * ReplugDevice when the job asks for it. The member progress dialog is armed with SetWaitForWindow
 * before a job starts and disarmed when the start fails. EndProgress and a watchdog thread compete
 * for m_replugPending, and whichever clears it ends the wait.
 */
#include "security/device/SecurityBackup.h"

#include "core/environment/AppEnvironment.h"
#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "resources/skin/SkinIds.h"
#include "security/device/BackupWorker.h"
#include "security/device/CResizeExplanationDlg.h"
#include "security/device/DeviceAreaSizes.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

constexpr UINT kStringBackingUp = 242;
constexpr UINT kStringConfiguring = 244;
constexpr UINT kStringRestoring = 246;
constexpr UINT kStringSettingUp = 247;
constexpr UINT kStringEarlierBackupKept = 3001;
// 2 MiB (2 * 1024 * 1024). The comparison is inclusive, so a drive with exactly this much
// available passes.
constexpr ULONGLONG kMinFreeBytes = 2097152;

// Files that belong in the public area only; PrepareBackupFolder takes them out of a backup before
// it is restored into the private area.
const wchar_t* const kPublicOnlyFiles[] = {L"Lost And Found.txt", L"Lost And Found.html", L"StuffBak.html",
                                           L"StuffBak label.gif"};

// Yields the running program's file name without its folder, e.g. "tool.exe" for
// "C:\Apps\tool.exe"; a path without any slash comes back whole.
std::wstring ProgramFileName()
{
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring full(path, length);
    const size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

// True for files and folders alike, since only the attribute query has to succeed.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(ExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring AreaRoot(wchar_t letter)
{
    return std::wstring(1, letter) + L":\\";
}

} // namespace

SecurityBackup::SecurityBackup() : DeviceNotificationEx(true) {}

SecurityBackup::~SecurityBackup()
{
    // No device report may reach a half-destroyed object.
    DeviceNotificationEx::Unsubscribe();
}

// In the user's application data: the clean-up at exit (or when the
// device goes) removes the host temporary folder, and the backup may hold
// the only copy of the user's files.
std::wstring SecurityBackup::BackupFolder()
{
    std::wstring base = GetAppEnvVariable(L"QVX_HOST_APPDATA_PATH");
    // A value that still begins with '%' counts as unresolved, just like an empty one, and the
    // temporary folder is used instead.
    if (base.empty() || base[0] == L'%')
        base = GetAppEnvVariable(L"QVX_HOST_TEMP_PATH");
    if (base.empty())
        return {};
    // Stripping the backslash first gives the same result for "C:\Data" and "C:\Data\":
    // "C:\Data\BACKUP\".
    return WithoutTrailingBackslash(base) + L"\\BACKUP\\";
}

bool SecurityBackup::HasFreeSpace()
{
    IUSBAdapter* adapter = GetAdapter();
    const wchar_t letter = adapter ? adapter->GetDataDriveLetter(0) : 0;
    if (!letter)
        return false;
    // The check uses available, what the calling user may still write, and not free, which ignores
    // disk quotas.
    ULARGE_INTEGER available{}, total{}, free{};
    return GetDiskFreeSpaceExW(AreaRoot(letter).c_str(), &available, &total, &free)
           && available.QuadPart >= kMinFreeBytes;
}

UINT SecurityBackup::CheckProtect(const std::wstring& newPassword, const std::wstring& confirmation,
                                  uint32_t& secureKB)
{
    constexpr UINT kNoSpace = 404, kNeedPassword = 184, kMismatch = 175;
    // Cleared first, so a refusal for lack of free space never leaves the caller with an old size.
    // The later password refusals can return with a size already set, so the value counts only
    // when the result is 0.
    secureKB = 0;
    IUSBAdapter* adapter = GetAdapter();
    // A device no larger than the reserve has no room for a private area:
    // refused like a full one, before anything is copied.
    if (!HasFreeSpace() || (adapter && adapter->HasDevice() && !PrivateAreaForProtect(adapter->GetCapacity(), secureKB)))
        return kNoSpace;
    if (newPassword.empty())
        return kNeedPassword;
    if (newPassword != confirmation)
        return kMismatch;
    return 0;
}

bool SecurityBackup::ChangeAreasKeepingFiles(std::wstring& currentPassword, std::wstring& newPassword,
                                             const std::wstring& hint, uint32_t secureKB, int mode, UINT successText)
{
    if (!BeforeDeviceChange())
        return false;
    // The size alone picks the direction: with secureKB 4096 the public area is backed up and the
    // private one restored, with 0 the reverse.
    const bool toPrivate = secureKB != 0;
    std::wstring none;
    // Protecting backs up the public area and restores into the private
    // one; removing the protection the other way round.
    const bool done = BackupOrRestore(toPrivate, false)
                      && Configure(currentPassword, toPrivate ? newPassword : none, toPrivate ? hint : L"", secureKB,
                                   0, mode, false)
                      && BackupOrRestore(!toPrivate, true);
    if (done)
        ShowAppMessageBox(nullptr, AppUiHost().GetString(successText).c_str(), MB_BTN_OK, IDB_SIGN_INFORMATION, 0,
                          nullptr, 0);
    AfterDeviceChange();
    return done;
}

bool SecurityBackup::MoveAsideOldBackup(const std::wstring& folder)
{
    // Cleared before the early return, so MovedAsideFolder never reports the folder of a previous
    // run.
    m_movedAside.clear();
    const std::wstring path = WithoutTrailingBackslash(folder);
    if (!Exists(path))
        return true;
    // An earlier backup may hold the only copy of the user's files (a failed
    // re-partition or restore): it is kept under a time-stamped name.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t stamp[40];
    swprintf(stamp, 40, L"-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    // Gives for example "BACKUP-20240305-140709"; if that name is taken, "-2", "-3" and so on are
    // appended until one is free.
    std::wstring target = path + stamp;
    for (int n = 2; Exists(target); ++n)
        target = path + stamp + L"-" + std::to_wstring(n);
    // Without the replace flag the move cannot overwrite an existing target. A failure makes the
    // whole backup fail, because going on would mix new files into the old backup.
    if (!MoveFileExW(ExtendedPath(path).c_str(), ExtendedPath(target).c_str(), 0))
        return false;
    m_movedAside = target;
    wchar_t text[1024];
    swprintf(text, 1024, AppUiHost().GetString(kStringEarlierBackupKept).c_str(), target.c_str());
    ShowAppMessageBox(nullptr, text, MB_BTN_OK, IDB_SIGN_INFORMATION, 0, nullptr, 0);
    return true;
}

// Copies one area into the backup folder, or the folder back into an area, on a worker thread
// under the progress dialog. It fails before any copying when the area has no drive letter, no
// backup folder can be named, or a restore finds no backup.
bool SecurityBackup::BackupOrRestore(bool publicArea, bool restore)
{
    IUSBAdapter* adapter = GetAdapter();
    const wchar_t letter = adapter ? (publicArea ? adapter->GetAreaDriveLetter1(0) : adapter->GetAreaDriveLetter2(0))
                                   : 0;
    if (!letter)
        return false;
    const std::wstring folder = BackupFolder();
    if (folder.empty())
        return false;
    if (!restore) {
        if (!MoveAsideOldBackup(folder))
            return false;
        // A failed creation is tolerated when the folder is there nonetheless.
        if (!CreateDirectoryTree(folder.c_str(), false) && !Exists(folder))
            return false;
    } else if (!Exists(folder)) {
        return false;
    }
    // Must come before the copy: when restoring it removes files that should not reach the area,
    // and TreeCopiedInto then compares only what was left.
    if (!PrepareBackupFolder(folder, publicArea, restore))
        return false;

    const std::wstring root = AreaRoot(letter);
    BackupWorker worker({restore ? folder : root}, &m_progressDlg);
    m_progressDlg.SetLine1Text(AppUiHost().GetString(restore ? kStringRestoring : kStringBackingUp).c_str());
    m_progressDlg.SetTitle(AppUiHost().GetString(kStringSettingUp).c_str());
    m_progressDlg.SetWaitForWindow();
    auto thread = worker.Start(restore ? root : folder);
    if (!thread) {
        m_progressDlg.ClearWaitForWindow();
        return false;
    }
    m_progressDlg.RunModal(thread->Get(), FALSE);
    // The dialog's failure state is read only after the worker has ended, so the result is final.
    thread->Wait();
    bool ok = !m_progressDlg.HasFailed();
    if (restore && ok) {
        // The backup goes only once every file of it is read back from the area.
        ok = TreeCopiedInto(folder, root);
        if (ok)
            DeleteDirectoryTree(WithoutTrailingBackslash(folder).c_str(), nullptr, false);
    }
    return ok;
}

// Acts only when the private area is involved. Before a restore into it, the public-only files and
// the program's own file are removed from the backup; after a backup folder is made for it, the
// Lost & Found pages are added, so that they travel into the public area with the restore. It
// returns true even if a page could not be written, as these extras must not block the change.
bool SecurityBackup::PrepareBackupFolder(const std::wstring& folder, bool publicArea, bool restore)
{
    const std::wstring base = WithoutTrailingBackslash(folder) + L"\\";
    if (restore && !publicArea) {
        for (const wchar_t* name : kPublicOnlyFiles)
            DeleteFileForce((base + name).c_str());
        DeleteFileForce((base + ProgramFileName()).c_str());
    } else if (!restore && !publicArea) {
        const std::wstring details = GetAppEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH") + L"\\Lost And Found.txt";
        if (Exists(details) && WriteLostAndFoundPages(details, base)) {
            const std::wstring label = WithoutTrailingBackslash(GetAppEnvVariable(L"QVX_HOST_EXEC_PATH"))
                                       + L"\\StuffBak label.gif";
            CopyFileWithTimes(label.c_str(), (base + L"StuffBak label.gif").c_str(), false, nullptr);
        }
    }
    return true;
}

namespace {

// Null until the program registers a writer; until then no pages are written and the label picture
// is not copied either.
std::atomic<SecurityBackup::LostAndFoundPageWriter> g_lostAndFoundWriter{nullptr};

} // namespace

void SecurityBackup::SetLostAndFoundPageWriter(LostAndFoundPageWriter writer)
{
    g_lostAndFoundWriter.store(writer);
}

bool SecurityBackup::WriteLostAndFoundPages(const std::wstring& detailsFile, const std::wstring& folder)
{
    const LostAndFoundPageWriter writer = g_lostAndFoundWriter.load();
    return writer != nullptr && writer(detailsFile, folder);
}

void SecurityBackup::ShowResizeExplanation(float totalMB, float privateMB)
{
    CResizeExplanationDlg dialog(totalMB, privateMB, nullptr);
    dialog.DoModal();
}

// Succeeds at once when the finished job wants no re-plug; otherwise the result is that of
// ReplugDevice. replugged tells the caller that a re-plug was attempted, even if it failed.
bool SecurityBackup::RunDeviceJob(bool posted, bool& replugged)
{
    replugged = false;
    if (!posted) {
        m_progressDlg.ClearWaitForWindow();
        return false;
    }
    m_progressDlg.RunModal(nullptr, FALSE);
    if (m_progressDlg.HasFailed())
        return false;
    if (!m_progressDlg.IsReplugRequested())
        return true;
    replugged = true;
    return ReplugDevice();
}

bool SecurityBackup::Configure(std::wstring& currentPassword, std::wstring& newPassword, const std::wstring& hint,
                               uint32_t secureKB, uint32_t programKB, int mode, bool subtractReserved)
{
    // Its destructor wipes both strings on every way out, including the early returns. It runs
    // after the return expression is evaluated, so the Login at the end still gets the new
    // password.
    struct Wipe {
        std::wstring& a;
        std::wstring& b;
        ~Wipe()
        {
            WipeText(a);
            WipeText(b);
        }
    } wipe{currentPassword, newPassword};

    IUSBAdapter* adapter = GetAdapter();
    if (adapter && adapter->HasDevice() && secureKB != 0) {
        uint64_t total = adapter->GetCapacity();
        if (subtractReserved)
            total -= static_cast<uint64_t>(GetReservedDeviceSpaceKB()) * 1024;
        // Bytes and KB both become MB here: a capacity of 8589934592 bytes shows as 8192, a
        // secureKB of 4194304 as 4096.
        ShowResizeExplanation(static_cast<float>(static_cast<double>(total) / 1048576.0),
                              static_cast<float>(secureKB) / 1024.0f);
    }
    m_progressDlg.SetLine1Text(AppUiHost().GetString(kStringConfiguring).c_str());
    m_progressDlg.SetTitle(AppUiHost().GetString(kStringSettingUp).c_str());
    m_progressDlg.SetWaitForWindow();
    const bool posted = adapter
                        && adapter->Repartition(currentPassword.c_str(), newPassword.c_str(), hint.c_str(), secureKB,
                                                programKB, mode);
    bool replugged = false;
    if (!RunDeviceJob(posted, replugged))
        return false;
    if (!replugged || secureKB == 0)
        return true;
    // Reached only after an accepted job, so adapter is not null. A login is needed only when the
    // device was re-plugged and has a private area.
    return adapter->Login(newPassword.c_str());
}

bool SecurityBackup::ReformatDevice()
{
    IUSBAdapter* adapter = GetAdapter();
    m_progressDlg.SetLine1Text(AppUiHost().GetString(kStringConfiguring).c_str());
    m_progressDlg.SetTitle(AppUiHost().GetString(kStringSettingUp).c_str());
    m_progressDlg.SetWaitForWindow();
    bool replugged = false;
    return RunDeviceJob(adapter && adapter->LowLevelFormat(), replugged);
}

// Runs on the worker's thread and returns 0 regardless; the outcome arrives separately through
// EndProgress.
unsigned SecurityBackup::RestartRoutine(void* self)
{
    IUSBAdapter* adapter = static_cast<SecurityBackup*>(self)->GetAdapter();
    if (adapter)
        adapter->RestartDevice();
    return 0;
}

bool SecurityBackup::ReplugDevice()
{
    IoProgressDlg dialog(nullptr);
    dialog.SetTitle(L"Repluging device...");
    dialog.SetWaitForWindow();
    m_worker.SetSteps(500);
    // Pending before the restart starts: its report may come at once.
    m_replugPending = true;
    auto thread = m_worker.StartAsync(RestartRoutine, this, &dialog);
    if (!thread) {
        m_replugPending = false;
        dialog.ClearWaitForWindow();
        return false;
    }
    // A wait that hears no restart report ends as failed, never with an
    // earlier wait's result.
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        // wait_for returns false only if the time ran out with stop still unset. The exchange then
        // makes sure that just one side signals, even when the restart report arrives at the same
        // moment.
        if (!wake.wait_for(guard, std::chrono::milliseconds(m_replugWaitMs), [&] { return stop; })
            && m_replugPending.exchange(false))
            m_worker.SignalDone(true);
    });
    dialog.RunModal(thread->Get(), FALSE);
    thread->Wait();
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the mutex so the watchdog cannot miss it between testing stop and going to
        // sleep.
        stop = true;
    }
    wake.notify_one();
    // The watchdog uses locals of this function by reference, so it has to end before they go out
    // of scope; destroying an unjoined std::thread would also terminate the program.
    watchdog.join();
    m_replugPending = false;
    return !dialog.HasFailed();
}

void SecurityBackup::EndProgress(BOOL success)
{
    // Reports that come while no re-plug is pending are ignored. SignalDone takes a failure flag,
    // hence the inverted success.
    if (m_replugPending.exchange(false))
        m_worker.SignalDone(success == FALSE);
}
