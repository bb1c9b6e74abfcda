/*
 * Picks the file system that serves each side of a pair and runs the switch between folder and
 * archive on a worker thread. The thread entry gets nothing but the object pointer, so
 * ToggleCompression puts its arguments into members first, and ToggleThread passes them on to
 * RunToggle by way of the object. The outcome returns on two paths, the thread's exit code and the
 * dialog's failed state, and both must be good. The flags set by ToggleCompression and
 * OpenEncrypted decide afterwards what GetFileSystem and CommitChanges act on.
 */
#include "storage/filesystem/FileSystemManager.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "platform/win32/Thread.h"
#include "platform/zip/ZipException.h"
#include "core/progress/IProgress.h"

#include <cstdio>

namespace {

constexpr UINT kToggleFailedText = 572;
constexpr const wchar_t* kKeptCopiesFolder = L"Kept copies";

std::wstring WithBackslash(std::wstring path)
{
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path;
}

std::wstring Widen(const char* text)
{
    std::wstring wide;
    // Each byte becomes one wide character of the same value, with no code page involved. The cast
    // through unsigned char prevents sign extension: 0xE4 becomes 0x00E4, not 0xFFE4. Text beyond
    // 8192 characters is cut off.
    for (const char* c = text; *c && wide.size() < 8192; ++c)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return wide;
}

} // namespace

FileSystemManager::FileSystemManager() : m_tempFolder(WithBackslash(GetAppEnvVariable(L"QVX_HOST_TEMP_PATH")))
{
    const std::wstring appData = GetAppEnvVariable(L"QVX_HOST_APPDATA_PATH");
    // An empty value, or one that starts with a percent sign, leaves m_keepFolder empty.
    if (!appData.empty() && appData[0] != L'%')
        m_keepFolder = WithBackslash(WithBackslash(appData) + kKeptCopiesFolder);
}

void FileSystemManager::SetKeepFolder(const wchar_t* path)
{
    m_keepFolder = WithBackslash(path ? path : L"");
}

FileSystemManager::~FileSystemManager()
{
    m_archive.Close();
    ::SecureZeroMemory(m_password.data(), m_password.size() * sizeof(wchar_t));
}

IFileSystem* FileSystemManager::GetFileSystem(int side)
{
    // The result points to a member, so it lives as long as the manager and must not be given to
    // Release. Compression is tested before encryption: with both flags set, side 1 gets the
    // archive.
    if (side != 1)
        return &m_plain;
    if (m_compressed)
        return &m_archive;
    if (m_encrypted)
        return &m_encryptedFs;
    return &m_plain;
}

void FileSystemManager::SetTempFolder(const wchar_t* path)
{
    m_tempFolder = WithBackslash(path ? path : L"");
    m_archive.SetTempFolder(m_tempFolder);
    m_encryptedFs.SetTempFolder(m_tempFolder.c_str());
}

HRESULT FileSystemManager::OpenEncrypted(bool encrypted, const wchar_t* rootFolder, const wchar_t* password,
                                         const wchar_t* workFolder)
{
    m_encrypted = encrypted;
    m_rootFolder = rootFolder ? rootFolder : L"";
    // A null or empty work folder keeps the temp folder set earlier.
    if (workFolder && *workFolder)
        m_tempFolder = WithBackslash(workFolder);
    if (!encrypted)
        return S_OK;
    return m_encryptedFs.Open(m_rootFolder.c_str(), m_tempFolder.c_str(), password);
}

void FileSystemManager::SetTreeOperations(TreeOperations* operations)
{
    m_operations = operations ? operations : &m_realOperations;
}

std::wstring FileSystemManager::ArchivePathOf(const std::wstring& rootFolder)
{
    std::wstring folder = rootFolder;
    // With the trailing backslash left on, "X:\data\Reports\" would give "X:\data\Reports\.zip", a
    // file inside the folder instead of one beside it.
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder + L".zip";
}

bool FileSystemManager::ToggleCompression(bool compress, const wchar_t* rootFolder, const wchar_t* password,
                                          IProgressDlg* progress)
{
    m_compressed = compress;
    m_rootFolder = rootFolder ? rootFolder : L"";
    m_password = password ? password : L"";
    m_progress = progress;
    m_keptCopy.clear();
    if (!progress)
        return false;
    progress->SetWaitForWindow();
    win32::Thread worker;
    if (!worker.Create(&FileSystemManager::ToggleThread, this, true) || !worker.Resume())
        return false;
    progress->RunModal(worker.Get(), FALSE);
    // The dialog can close before the thread has returned. The exit code is final, and the members
    // are free for this thread again, only after the wait.
    worker.Wait();
    DWORD exitCode = 0;
    const bool exited = worker.GetExitCode(exitCode);
    return exited && exitCode == 0 && !progress->HasFailed();
}

// Nothing may leave this function by an exception; a failure of any kind
// ends the progress run as failed so that the modal dialog closes.
DWORD WINAPI FileSystemManager::ToggleThread(void* parameter)
{
    auto* self = static_cast<FileSystemManager*>(parameter);
    bool done = false;
    try {
        done = self->RunToggle();
    } catch (const zip::ZipException& failure) {
        wchar_t head[1024];
        std::swprintf(head, 1024, L"Compression toggling failed at file \"%ls\" with error %lu",
                      failure.FileName().c_str(), static_cast<unsigned long>(failure.SystemError()));
        std::wstring text = head;
        if (failure.what() && *failure.what())
            text += L"\nError cause: " + Widen(failure.what());
        self->ShowError(text);
    } catch (...) {
        self->ShowError(CMultilangSupport::Instance().GetString(kToggleFailedText));
    }
    // Reached with done false both after an exception and after a plain false from RunToggle, so
    // either one closes the dialog.
    if (!done && self->m_progress)
        self->m_progress->EndProgress(FALSE);
    return done ? 0 : static_cast<DWORD>(-1);
}

void FileSystemManager::CommitChanges()
{
    if (m_compressed) {
        if (m_archive.IsModified())
            m_archive.Flush();
    } else {
        m_encryptedFs.ClearRecords();
    }
}

void FileSystemManager::FlushArchive()
{
    m_archive.Flush();
    m_archive.ReleaseArchiveFile();
}

bool FileSystemManager::MoveArchive(const wchar_t* newRootFolder)
{
    m_rootFolder = newRootFolder ? newRootFolder : L"";
    // The archive file is found by the new folder's name, and the archive takes over the new root
    // path only once that file is open.
    if (!m_archive.ReopenArchiveFile(ArchivePathOf(m_rootFolder)))
        return false;
    m_archive.SetRootPath(m_rootFolder);
    return true;
}

void FileSystemManager::CloseArchive()
{
    m_archive.CloseNormally();
}

std::uint64_t FileSystemManager::GetExtractSpaceNeeded(bool skip, DWORD sectorsPerCluster)
{
    if (skip)
        return 0;
    const std::uint64_t estimate = m_archive.EstimateExtractSize(sectorsPerCluster);
    const std::uint64_t occupied = m_archive.GetArchiveDiskSize();
    // The values are unsigned, so the comparison must come before the subtraction: 50 needed and
    // 30 occupied give 20, while 10 and 30 give 0 instead of a wrapped huge number.
    return estimate > occupied ? estimate - occupied : 0;
}

void FileSystemManager::SetLine1(UINT stringId)
{
    if (m_progress)
        m_progress->SetLine1Text(CMultilangSupport::Instance().GetString(stringId).c_str());
}

void FileSystemManager::ShowError(const std::wstring& text)
{
    // Calling an empty std::function throws, and ToggleThread calls this from its catch handlers,
    // where a new exception would escape the thread.
    if (m_errorBox)
        m_errorBox(text);
}
