#pragma once
// Copies the top entries of one or more source folders into one destination
// folder on a thread of its own, reporting to a progress dialog. Hidden and
// system entries are copied like the others; the first failure stops the
// copy. Every file is written beside its final name and renamed into place
// once complete, so that a stopped or killed copy never leaves a cut file
// under a real name. The thread always ends the progress, also when the copy
// throws.
#include "platform/win32/Thread.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class IProgressDlg;

class BackupWorker {
public:
    // The suffix of a file still being written.
    static constexpr const wchar_t* kPartSuffix = L".zbk-part";

    BackupWorker(std::vector<std::wstring> sources, IProgressDlg* progress);
    virtual ~BackupWorker() = default;
    BackupWorker(const BackupWorker&) = delete;
    BackupWorker& operator=(const BackupWorker&) = delete;

    // Starts the copy into destination; the caller waits on the returned
    // thread (exit code 0, or -1 after an exception) and keeps this object
    // alive until it ended. NULL when no thread could be made.
    std::unique_ptr<win32::Thread> Start(const std::wstring& destination);

protected:
    // One file into the folder `to` under its own name; false on failure
    // with the cause in GetLastError(). May throw.
    virtual bool CopyOneFile(const std::wstring& from, const std::wstring& to, const std::wstring& name);

private:
    static DWORD WINAPI ThreadMain(void* self);
    DWORD Run();
    bool CopyFolderEntries(const std::wstring& from, const std::wstring& to);

    std::vector<std::wstring> m_sources;
    std::wstring m_destination;
    IProgressDlg* m_progress;
};

// Thrown by a copy that wants the file and the cause shown to the user.
struct BackupFileError {
    std::wstring fileName;
    DWORD osError = 0;
    std::wstring description;
};

// True when every file and folder below `source` has its match below
// `target` (same content and size) and nothing of the source is missing;
// the target may hold more. Reads every byte of both.
bool TreeCopiedInto(const std::wstring& source, const std::wstring& target);

// `path` without trailing backslashes, but a drive root keeps its own ("E:\").
std::wstring WithoutTrailingBackslash(std::wstring path);
