#pragma once
// The data-encryption settings the password prompt and the encryption
// settings page share: row 12 (encryption on), row 6 (the password
// verifier, or a digest older versions stored) and row 5 (the hint). Any
// thread; no window code.
#include <string>

class AppConfiguration;

class EncryptionPasswordSettings {
public:
    explicit EncryptionPasswordSettings(AppConfiguration& settings) : m_settings(settings) {}

    bool IsEncryptionOn() const;
    std::wstring ReadHint() const;

    // True when the typed password is the data-encryption password. An empty
    // password is taken only while encryption is off and row 6 is empty; with
    // encryption on an empty or unreadable row 6 takes no password at all. A
    // matching digest of an older version is replaced by a verifier.
    bool CheckPassword(const wchar_t* typed);
    // Stores a verifier of the password in row 6; false when it could not be
    // made or written.
    bool StoreVerifier(const wchar_t* password);

private:
    AppConfiguration& m_settings;
};
