#pragma once
// The file steps of the password vault page, apart from its window: the
// database on the device decrypted and encrypted under the vault database
// password, the working copy the library and the browser use on an ACL
// volume, the library's settings file and the form filler's registrar.
// UI thread of the page; nothing here shows a window.
#include <windows.h>

#include <string>

class AppConfiguration;

namespace vault {

// The vault database password every database written so far was encrypted
// with; the setting below defaults to it.
inline constexpr const wchar_t kDefaultDatabasePassword[] = L"Kq7vRmPw3xZt!!Lb~~Ny%h9";
inline constexpr const wchar_t kPasswordSection[] = L"Password Vault";
inline constexpr const wchar_t kPasswordKey[] = L"DatabasePassword";

// The vault database password: "DatabasePassword" in section
// "Password Vault" of the computer-independent settings (on the device),
// the built-in value when the key is missing or there are no settings.
std::wstring DatabasePassword(AppConfiguration* settings);

// The password the vault is kept under now: while data encryption is on
// (settings row 12) the data-encryption password of this run, which the
// start verified; otherwise (or before it is known) the vault database
// password above.
std::wstring VaultPassword(AppConfiguration* settings);
// Whether data encryption is on (settings row 12).
bool DataEncryptionOn(AppConfiguration* settings);

enum class DecryptResult {
    kPlain,       // the file was not encrypted (or is missing): nothing to do
    kDecrypted,   // replaced by its plain form
    kWrongKey,    // the plain form is no SQLite database: the file is untouched
    kFailed,      // reading or writing failed: the file is untouched
};

// Decrypts the database into a working file beside it and puts that in its
// place only when it starts with the SQLite header; otherwise the encrypted
// file stays as it is.
DecryptResult DecryptDatabase(const std::wstring& path, const wchar_t* password);
// Encrypts the plain database through a working file renamed over it; an
// encrypted file counts as done. False leaves the plain file.
bool EncryptDatabase(const std::wstring& path, const wchar_t* password);
bool IsSqliteFile(const std::wstring& path);

// The vault's two layers together: the file's encryption and the vault key
// inside it that seals the saved passwords. `fallback` is the vault
// database password, under which every database was kept before the vault
// followed the user's password, and the one a plain database keeps its key
// under. Each step replaces the file whole or changes one row, so a run cut
// at any point leaves a state OpenVaultDatabase opens.
//
// Decrypts under `password`, else under `fallback`, and seals the vault key
// under `password` when it was still under `fallback` (first open after
// data encryption was turned on, or of a database from before).
DecryptResult OpenVaultDatabase(const std::wstring& path, const std::wstring& password,
                                const std::wstring& fallback);
// At rest under the user's password: opened as above, then encrypted under
// `password`. A missing file counts as done.
bool SealVaultDatabase(const std::wstring& path, const std::wstring& password, const std::wstring& fallback);
// Plain with the vault key under `fallback`, before the user's password
// changes or goes: decrypted under `password` (or `fallback`), the key
// sealed under `fallback`. kWrongKey when neither password opens the file.
DecryptResult UnsealVaultDatabase(const std::wstring& path, const std::wstring& password,
                                  const std::wstring& fallback);

// The working copy: kept when it is newer than the device's database as it
// was before this open (deviceTime: its last write then, 0 when it had
// none), since it then holds the last changes of a run that ended without
// the copy back; otherwise made again from the device's database.
bool PrepareWorkingCopy(const std::wstring& database, const std::wstring& copy, const FILETIME& deviceTime);
// Copies the working copy back through a file beside the database renamed
// over it, then deletes the working copy; a failed copy keeps it.
bool CopyBackWorkingCopy(const std::wstring& copy, const std::wstring& database);
FILETIME LastWriteTime(const std::wstring& path);
bool Exists(const std::wstring& path);

// "Settings": "DBPath" (the path in double quotes) and "Secret" (the vault
// password protected for this Windows user) of sigilbox.ini.
bool WriteLibrarySettings(const std::wstring& iniPath, const std::wstring& databasePath, const wchar_t* password);

// Runs sigilboxreg.exe of the folder with "/register" or "/unregister",
// hidden, and polls "result" of section "sigilboxreg" in sigilboxreg.ini
// beside it: rounds times, pauseMs apart. "0" is S_OK, "1" E_FAIL; no answer
// in time is E_FAIL. "FF" is written back after every run that started.
HRESULT RunRegistrar(const std::wstring& folder, bool doRegister, int rounds = 100, DWORD pauseMs = 100);

// Whether an address may be handed to the browser: http:// or https:// only.
bool IsWebAddress(const std::wstring& url);
// The address as one command-line argument (quotes and the backslashes
// before them escaped as the C runtime's parser reads them).
std::wstring QuoteArgument(const std::wstring& text);

} // namespace vault
