#pragma once
// Turning the encryption of the six data areas on, off, or to a new
// password. The settings rows 12 (on), 6 (verifier) and 5 (hint) and
// g_dataEncryptionPassword name, at every moment, the password of every
// encrypted file on the device: they are written before the first file is
// encrypted under a new password and cleared only once every area is plain.
// UI thread (the area runs show their own progress dialogs).
#include <functional>
#include <memory>
#include <string>

class AppConfiguration;
class CryptEngine;

constexpr int kDataAreaCount = 6;

// Encrypts or decrypts one data area, in the order My Documents, My Folders,
// Zu Varuz Izudiraz, Outlook Express, Windows Mail, Office Outlook.
class IDataAreaCrypt {
public:
    virtual ~IDataAreaCrypt() = default;
    virtual bool Encrypt(int area, const wchar_t* password) = 0;
    virtual bool Decrypt(int area, const wchar_t* password) = 0;
    // The text of the last failure.
    virtual std::wstring ResultText() = 0;
};

// The areas through the data-area encryption engine. Each run gets an
// engine made then, so that it takes the encrypted-file-extension setting
// of that moment (the change may switch it on before its first encryption).
class CryptEngineAreas : public IDataAreaCrypt {
public:
    using EngineFactory = std::function<std::unique_ptr<CryptEngine>()>;
    explicit CryptEngineAreas(EngineFactory makeEngine);
    ~CryptEngineAreas() override;
    bool Encrypt(int area, const wchar_t* password) override;
    bool Decrypt(int area, const wchar_t* password) override;
    std::wstring ResultText() override;

private:
    CryptEngine& Engine();

    EngineFactory m_makeEngine;
    std::unique_ptr<CryptEngine> m_engine;
};

class DataEncryptionChange {
public:
    // Shows an error text (caption "Error").
    using ErrorSink = std::function<void(const std::wstring& text)>;
    // Reloads the start-up window's cached encrypted-file-extension flag
    // after row 7 was written.
    using ExtensionReload = std::function<void()>;

    DataEncryptionChange(AppConfiguration& settings, IDataAreaCrypt& areas, ErrorSink showError,
                         ExtensionReload reloadExtension);

    // Encryption off -> on. On a failed area the areas are decrypted again
    // and encryption ends off; when that undo fails too, it stays on under
    // the new password, and row 52 and the message name the areas that
    // still hold encrypted files and those that do not. Every operation
    // that fails leaves row 52 telling what each area holds; the next one
    // that succeeds finishes the job and empties it.
    bool Protect(const wchar_t* password, const std::wstring& hint);
    // On -> off with g_dataEncryptionPassword; refused (nothing touched)
    // unless that password is verified by row 6. A failed area leaves
    // encryption on under the same password.
    bool Remove();
    // On -> on under a new password. A failed decryption keeps the old
    // password in effect, a failed encryption the new one; the message says
    // which.
    bool Change(const wchar_t* newPassword, const std::wstring& hint);

    // Whether g_dataEncryptionPassword is non-empty and verified by row 6.
    bool CurrentPasswordVerified() const;
    // Row 52 as one character per area ("1" encrypted, "0" plain, "2" some
    // files encrypted); all "1" when the row is empty.
    std::string AreaState() const;
    // "My Documents, My Folders" for the areas that hold encrypted files
    // (encrypted) or none (not encrypted); "-" when there is none.
    static std::wstring AreaNames(const std::string& state, bool encrypted);

private:
    int EncryptAll(const wchar_t* password);   // the failing area, or -1
    int DecryptAll(const wchar_t* password);
    bool RowsVerify(const wchar_t* password) const;
    void StoreAreaState(const std::string& state);
    bool StorePassword(const wchar_t* password, const std::wstring& hint);
    void ClearPassword();
    void SetExtensionRow();
    void ShowError(const std::wstring& text) const;

    AppConfiguration& m_settings;
    IDataAreaCrypt& m_areas;
    ErrorSink m_showError;
    ExtensionReload m_reloadExtension;
};
