#pragma once
// Decrypts an Outlook file on the device before it is used and encrypts it
// in place again afterwards, when data encryption is on; with the extension
// option an encrypted file is named file + extension (".enc"). A pair that a
// failure or a pulled drive left half renamed is put right, never misread:
// an encrypted file under the plain name or a plain file under the extended
// name is recognised by its header; when both names exist neither is
// touched and the call fails. A password the program's check
// (DataPasswordCheck) refuses decrypts nothing: every file stays as it lies.
// One thread at a time.
#include "storage/CryptPtr.h"

#include <string>

struct DeviceStorageOptions {
    std::wstring temporaryFolder;        // must exist
    const wchar_t* password = nullptr;   // null or empty: no encryption
    bool strong = false;                 // 256-bit key (0x6613) rather than 128-bit (0x6612)
    bool useExtension = false;
    const wchar_t* extension = nullptr;  // e.g. ".enc"
};

class MDeviceStorage {
public:
    MDeviceStorage() = default;
    MDeviceStorage(const MDeviceStorage&) = delete;
    MDeviceStorage& operator=(const MDeviceStorage&) = delete;
    virtual ~MDeviceStorage();

    // Takes the settings and makes the cipher; false (and not ready) when
    // the folder is missing, the cipher cannot be made or keyed. May be
    // called again.
    bool Init(const DeviceStorageOptions& options);
    // The same from the five values the Outlook objects are handed.
    bool Init(const wchar_t* temporaryFolder, const wchar_t* password, bool strong, bool useExtension,
              const wchar_t* extension);
    // True once the file lies encrypted (under path + extension with the
    // option); true at once without a password, and for a missing file.
    bool EncryptFile(const std::wstring& path);
    // True once the file lies plain under path, or when there is none.
    bool DecryptFile(const std::wstring& path);
    // Appends the extension when the option is on and the path does not
    // already end with it.
    void AddExtension(std::wstring& path) const;

    bool IsReady() const { return m_ready; }
    bool HasPassword() const { return m_hasPassword; }

private:
    bool EndsWithExtension(const std::wstring& path) const;
    // Where a file lies: its name with the extension and which of the two
    // names exist (the extended one only when it differs).
    struct Names {
        std::wstring extended;
        bool plainThere = false;
        bool extendedThere = false;
    };
    enum class Start { Refuse, NothingToDo, Go };
    // Refuse when not ready or when both names exist (which one is current
    // cannot be told); nothing to do without a password.
    Start Begin(const std::wstring& path, Names& names) const;
    bool IsEncrypted(const std::wstring& path) { return m_cipher->IsEncryptedFile(path.c_str()); }
    bool EncryptInPlace(const std::wstring& path);
    bool DecryptInPlace(const std::wstring& path);
    bool PasswordAccepted();
    void WipePassword();

    std::wstring m_password;
    std::wstring m_temporaryFolder;
    std::wstring m_extension;
    CryptPtr m_cipher;
    bool m_useExtension = false;
    bool m_hasPassword = false;
    bool m_ready = false;
    enum class PasswordCheck { NotAsked, Accepted, Refused } m_passwordCheck = PasswordCheck::NotAsked;
};
