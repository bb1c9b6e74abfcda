#pragma once
// A folder tree on the device whose files are stored encrypted one by one,
// each with its 41-byte header, used under plain names. With the ".enc"
// setting on, encrypted files below the root are stored as "<name>.enc" and
// this class adds and strips the extension. Files enter only by copying
// (which encrypts) or by EncryptInPlace; writing through a handle fails.
// Reading decrypts into a temporary copy first. Sizes, attributes and times
// of encrypted files, in handles and in listings alike, come from their
// headers; attribute and time changes go into the headers.
//
// Every file this class writes is written beside its target and renamed
// over it once complete, so a failure leaves the old file as it was. A
// record of a path is forgotten whenever this object writes, moves,
// encrypts or decrypts that path.
//
// One thread at a time (a profile's sync worker or the encryption worker).
#include "storage/CryptPtr.h"
#include "storage/filesystem/IFileSystem.h"

#include <string>
#include <vector>

class EncryptedFileSystem : public IFileSystem {
public:
    // With the program's file cipher (AES, 0x6612).
    EncryptedFileSystem();
    // With the given cipher; a test hands in one that fails.
    explicit EncryptedFileSystem(CryptPtr cipher);
    // Wipes the kept password.
    virtual ~EncryptedFileSystem();

    int GetType() override;
    HANDLE FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) override;
    BOOL FindNextFile(HANDLE find, WIN32_FIND_DATAW* data) override;
    BOOL FindClose(HANDLE find) override;
    DWORD GetFileAttributes(LPCWSTR path) override;
    BOOL SetFileAttributes(LPCWSTR path, DWORD attributes) override;
    // GetFileExInfoStandard only.
    BOOL GetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, void* data) override;
    DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) override;
    BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                     const FILETIME* lastWrite) override;
    BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) override;
    BOOL DeleteFile(LPCWSTR path) override;
    // The progress sink is not used.
    BOOL CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg* progress) override;
    BOOL CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) override;
    HANDLE CreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* attributes,
                      DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) override;
    // Writes changed header attributes and times back first; FALSE when
    // that write failed (the handle is closed all the same).
    BOOL CloseFile(HANDLE file) override;
    BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped) override;
    // Not supported: FALSE.
    BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                   OVERLAPPED* overlapped) override;
    BOOL FlushFile(HANDLE file) override;
    BOOL MoveFile(LPCWSTR existing, LPCWSTR newName) override;
    int Exists(LPCWSTR path, int mode) override;
    void CreateDirectoryTree(LPCWSTR path, BOOL lastIsFile) override;
    BOOL DeleteDirectoryTree(LPCWSTR folder, IProgress* progress, BOOL reportFolders) override;
    // E_INVALIDARG without both folders, 0x8004C051 without a password or
    // when the cipher refuses it. Reads the ".enc" setting.
    HRESULT Open(LPCWSTR root, LPCWSTR tempFolder, LPCWSTR password) override;
    void Release() override;

    // Name rules (case-sensitive; the root test is a plain prefix test).
    bool IsEncryptedName(const std::wstring& path) const;
    std::wstring MapToEncryptedName(const std::wstring& path) const;
    std::wstring StripEncryptedExtension(const std::wstring& name) const;

    // A file counts as encrypted when its header is valid, whatever its
    // name: a user's own "notes.enc" may well be plain.
    bool IsEncrypted(LPCWSTR path);
    // 0 when done or nothing to do, else the cipher's code or E_FAIL; on any
    // failure the file is still there, whole, under its old name.
    //
    // With ".enc" names a run that was cut off between writing the new name
    // and deleting the old one leaves both; the next run finds the pair,
    // keeps the form it makes and deletes the other once the two hold the
    // same data. A pair whose data differ is a clash of two files
    // (ERROR_ALREADY_EXISTS) and both stay.
    HRESULT EncryptInPlace(LPCWSTR path);
    HRESULT DecryptInPlace(LPCWSTR path);
    void SetTempFolder(LPCWSTR path);
    void ClearRecords();
    bool UsesExtension() const { return m_useExtension; }

private:
    struct Record {
        std::wstring path;
        bool encrypted = false;
        bool modified = false;
        EncryptedFileHeader header{};
    };
    struct Handle {
        HANDLE file = INVALID_HANDLE_VALUE;
        HANDLE copy = INVALID_HANDLE_VALUE;
        std::wstring path;
        std::wstring copyPath;
    };
    struct Find {
        HANDLE find = INVALID_HANDLE_VALUE;
        std::wstring folder;
    };

    bool UnderRoot(const std::wstring& path) const;
    bool IsFolder(const std::wstring& path) const;
    std::wstring MapGuarded(const std::wstring& path) const;
    // The record of a path exactly as stored; open is the caller's handle
    // of it, if any.
    Record* RecordOf(const std::wstring& stored, HANDLE open, bool create);
    void DropRecord(const std::wstring& storedPath);
    bool StoredIsEncrypted(const std::wstring& storedPath);
    bool FlushHeader(const std::wstring& path, HANDLE open);
    bool OpenDecryptedCopy(Handle& handle);
    HRESULT ReloadCipherForFile(const std::wstring& path);
    // The cipher's DecryptFile, with one retry under the file's own cipher.
    HRESULT DecryptWithReload(const std::wstring& source, const std::wstring& target);
    // True when the encrypted file decrypts to exactly the plain file's
    // data (through a copy in the temp folder).
    bool HoldsSameData(const std::wstring& encrypted, const std::wstring& plain);
    void FixFindData(const std::wstring& folder, WIN32_FIND_DATAW* data);
    BOOL CopyFromContainer(const std::wstring& source, const std::wstring& target, bool failIfExists);
    BOOL CopyIntoContainer(const std::wstring& source, const std::wstring& target, bool failIfExists);

    std::vector<Record> m_records;
    CryptPtr m_cipher;
    std::wstring m_rootFolder;
    std::wstring m_tempFolder;
    std::wstring m_password;
    bool m_useExtension = false;
};
