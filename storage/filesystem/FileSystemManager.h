#pragma once
// The storage selector of one folder pair (and of the My Documents area and
// of each folder the data-area encryption processes): which file system
// serves each side, and the conversion of the pair's device folder into its
// zip archive ("X:\data\Reports" <-> "X:\data\Reports.zip") and back.
//
// A toggle never loses data: the device folder goes only once the archive
// holds all of it and has been read back; the archive goes only once its
// extraction on the host is complete; on any failure the host copy stays
// and is named. Owned by one thread; ToggleCompression runs its work on a
// worker thread while the caller's thread runs the modal progress dialog.
#include "storage/filesystem/EncryptedFileSystem.h"
#include "storage/filesystem/TreeOperations.h"
#include "storage/filesystem/WindowsFileSystem.h"
#include "storage/zip/ZipFileSystem.h"

#include <cstdint>
#include <functional>
#include <string>

class IProgressDlg;

class FileSystemManager {
public:
    // Shows an error text to the user and returns once it was answered; the
    // UI passes the program's message box (caption "Error", OK, the error
    // picture). Called on the toggle's worker thread.
    using ErrorBox = std::function<void(const std::wstring& text)>;

    FileSystemManager();
    // Closes the archive; nothing is written when the device is gone.
    ~FileSystemManager();
    FileSystemManager(const FileSystemManager&) = delete;
    FileSystemManager& operator=(const FileSystemManager&) = delete;

    bool IsCompressed() const { return m_compressed; }
    // Side 1 is the device, any other side the computer.
    IFileSystem* GetFileSystem(int side);
    // A backslash is appended when missing; the archive and the encrypted
    // file system get it too.
    void SetTempFolder(const wchar_t* path);
    const std::wstring& GetTempFolder() const { return m_tempFolder; }
    HRESULT OpenEncrypted(bool encrypted, const wchar_t* rootFolder, const wchar_t* password,
                          const wchar_t* workFolder);
    // Runs the toggle on a worker thread under the progress dialog, which
    // is shown modal on the calling (UI) thread. True when it succeeded.
    bool ToggleCompression(bool compress, const wchar_t* rootFolder, const wchar_t* password,
                           IProgressDlg* progress);
    void CommitChanges();
    void FlushArchive();
    bool MoveArchive(const wchar_t* newRootFolder);
    void CloseArchive();
    // Device bytes a decompression needs beyond the archive's own; never
    // below 0.
    std::uint64_t GetExtractSpaceNeeded(bool skip, DWORD sectorsPerCluster);

    void SetErrorBox(ErrorBox box) { m_errorBox = std::move(box); }
    // The steps that write, rename and delete; a test hands in one that
    // fails. Null restores the real ones.
    void SetTreeOperations(TreeOperations* operations);
    // The host copy a failed toggle kept, empty when none.
    const std::wstring& GetKeptCopy() const { return m_keptCopy; }
    // Where a toggle makes its host copy of the pair: a per-user folder
    // that the clean-up at exit never removes, since a kept copy may hold
    // the only complete set of the pair's files. Default: "Kept copies" in
    // QVX_HOST_APPDATA_PATH; the temp folder when that is not known. The
    // copy goes as soon as the toggle has completed.
    void SetKeepFolder(const wchar_t* path);
    const std::wstring& GetKeepFolder() const { return m_keepFolder; }

    // "<parent>\<name>.zip" for the folder "<parent>\<name>".
    static std::wstring ArchivePathOf(const std::wstring& rootFolder);

private:
    static DWORD WINAPI ToggleThread(void* self);
    // The toggle procedure on the worker thread; may throw.
    bool RunToggle();
    bool Compress();
    bool Decompress();
    bool OpenArchiveForCompression(const std::wstring& archive);
    bool ArchiveHoldsTree(const std::wstring& archive, const std::wstring& tree);
    bool HasRoomToExtract();
    static bool TreeHoldsCopy(const std::wstring& tree, const std::wstring& copy);
    // A host folder for the copy of the pair that no earlier run left, in
    // the keep folder.
    std::wstring FreshHostCopy(const std::wstring& name) const;
    void SetLine1(UINT stringId);
    void ShowError(const std::wstring& text);

    bool m_compressed = false;
    bool m_encrypted = false;
    WindowsFileSystem m_plain;
    ZipFileSystem m_archive;
    EncryptedFileSystem m_encryptedFs;
    std::wstring m_tempFolder;
    std::wstring m_keepFolder;
    std::wstring m_rootFolder;
    std::wstring m_password;
    IProgressDlg* m_progress = nullptr;
    ErrorBox m_errorBox;
    TreeOperations m_realOperations;
    TreeOperations* m_operations = &m_realOperations;
    std::wstring m_keptCopy;
};
