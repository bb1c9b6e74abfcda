#pragma once
// The data-encryption settings the password prompt and the encryption
// settings page share: row 12 (encryption on), row 6 (the password
// verifier, or a digest older versions stored) and row 5 (the hint). Any
// thread; no window code.
#include <functional>
#include <string>

class AppConfiguration;

// The check of a data password against row 6 that the encryption engine and
// the program's DataPasswordCheck take: true when the non-empty password
// matches the stored verifier (or an older digest). The last password it
// took is remembered for this run only, as a digest under a random key of
// the run, so that the stores one operation opens do not each derive the
// slow key again; any change of row 6 forgets it. Any thread; the settings
// must outlive the check.
std::function<bool(const wchar_t* password)> MakeDataPasswordCheck(AppConfiguration& settings);
// The same against a row 6 text given once, for the tools that stand in for
// the program without its settings file (no memory of a taken password).
std::function<bool(const wchar_t* password)> MakeStoredPasswordCheck(std::wstring stored);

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
