#pragma once
// Encrypts or decrypts the program's data on the device in place: a whole
// data area, one folder or one file, each on a worker thread under a modal
// progress dialog. Plain files go through an EncryptedFileSystem, zip
// archives are re-packed with or without their zip password. A failed step
// leaves its file or archive as it was and does not stop the others.
//
// One operation at a time, started on the UI thread; the work runs on a
// ProgressWorker thread and reads the members the caller leaves alone
// meanwhile.
#include "core/progress/IProgress.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class EncryptedFileSystem;

class CryptEngine {
public:
    // Makes the modal progress dialog of one operation (the UI passes one
    // that makes an IoProgressDlg without parent).
    using DialogFactory = std::function<std::unique_ptr<IProgressDlg>()>;
    // True when the password is the data password stored on the device.
    // Decrypting with a password it refuses would turn every file into
    // garbage, so it is refused before any file is touched. Called on the
    // caller's thread; null takes the program's check (DataPasswordCheck),
    // which the encrypted stores the work opens ask as well.
    using PasswordCheck = std::function<bool(const wchar_t* password)>;

    // useEncNames: the start-up window's encrypted-file-extension setting.
    CryptEngine(DialogFactory makeDialog, PasswordCheck checkPassword, bool useEncNames);
    ~CryptEngine();
    CryptEngine(const CryptEngine&) = delete;
    CryptEngine& operator=(const CryptEngine&) = delete;

    bool EncryptMyDocuments(LPCWSTR password) { return Run(0, password); }
    bool DecryptMyDocuments(LPCWSTR password) { return Run(1, password); }
    bool EncryptMyFolders(LPCWSTR password) { return Run(2, password); }
    bool DecryptMyFolders(LPCWSTR password) { return Run(3, password); }
    bool EncryptNoTraceBrowsing(LPCWSTR password) { return Run(4, password); }
    bool DecryptNoTraceBrowsing(LPCWSTR password) { return Run(5, password); }
    bool EncryptOutlookExpress(LPCWSTR password) { return Run(6, password); }
    bool DecryptOutlookExpress(LPCWSTR password) { return Run(7, password); }
    bool EncryptWindowsMail(LPCWSTR password) { return Run(8, password); }
    bool DecryptWindowsMail(LPCWSTR password) { return Run(9, password); }
    bool EncryptOutlook(LPCWSTR password) { return Run(10, password); }
    bool DecryptOutlook(LPCWSTR password) { return Run(11, password); }
    // filter: extensions to leave alone, ";"-separated; null keeps the
    // filter of the last folder encryption.
    bool EncryptFolder(LPCWSTR path, LPCWSTR password, LPCWSTR filter);
    bool DecryptFolder(LPCWSTR path, LPCWSTR password);
    bool EncryptFile(LPCWSTR path, LPCWSTR password);
    bool DecryptFile(LPCWSTR path, LPCWSTR password);

    // The text for the error box after an operation returned false; valid
    // until the next call.
    LPCWSTR GetResultText();
    HRESULT GetResultCode() const { return m_result; }

    // Case-insensitive: "Backup.DSC2" is excluded by "dsc;dsc2".
    static bool IsExcluded(const std::wstring& path, const std::wstring& filter);

private:
    bool PasswordAccepted() const;
    bool Run(int kind, LPCWSTR password, const std::wstring& title = {}, unsigned steps = 0);
    static unsigned WorkRoutine(void* self);
    bool Work();
    bool ProcessFolder(const std::wstring& folder, const std::wstring& filter);
    bool Walk(EncryptedFileSystem& fs, const std::wstring& folder, const std::wstring& filter);
    bool MyFolders();
    bool Repack(const std::wstring& archive);
    bool OneFile();
    bool IsFileEncrypted(const std::wstring& path);
    void ResetWorkFolder();
    void Record(HRESULT code, const std::wstring& path);
    std::wstring Title(UINT verbId, const std::wstring& path) const;

    DialogFactory m_makeDialog;
    PasswordCheck m_checkPassword;
    std::wstring m_workFolder;
    int m_kind = 0;
    bool m_encrypting = true;
    std::wstring m_title;
    std::wstring m_password;
    std::wstring m_path;
    std::wstring m_filter;
    IProgressDlg* m_progress = nullptr;
    HRESULT m_result = S_OK;
    std::wstring m_errorPath;
    std::wstring m_resultText;
    bool m_useEncNames = false;
};
