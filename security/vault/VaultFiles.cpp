/*
 * Decrypts, encrypts and copies the vault database, and hands the library its ini and the
 * registrar its orders. Encrypting, decrypting and copying back build their result in a working
 * file beside the target and then rename it over, so a step that fails leaves the old file in
 * place. Opening also brings the vault key inside the database under the wanted password, which
 * has to happen while the file is plain. Encrypting and decrypting restore the last-write time,
 * because PrepareWorkingCopy compares times to decide whether a leftover copy is newer than the
 * device file.
 */
#include "security/vault/VaultFiles.h"

#include "core/settings/AppConfiguration.h"
#include "core/files/FileUtils.h"
#include "core/security/DataEncryptionPassword.h"
#include "sigilbox/LoginStore.h"
#include "sigilbox/StoreText.h"
#include "sigilbox/VaultCipher.h"
#include "storage/CryptAlgorithm.h"
#include "storage/CryptPtr.h"
#include "platform/win32/File.h"

#include <shellapi.h>

#include <cstring>

namespace vault {
namespace {

constexpr char kSqliteHeader[] = "SQLite format 3"; // followed by a zero byte
// Appended to the full path, so the working file lies in the target's own folder and the rename in
// ReplaceWith stays on one volume.
constexpr const wchar_t kWorkingSuffix[] = L".vault-working";

// Removes a working file left by an earlier run; false when something that
// is no file (a folder) holds the name.
bool ClearWorking(const std::wstring& working)
{
    const DWORD attributes = ::GetFileAttributesW(working.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    return !(attributes & FILE_ATTRIBUTE_DIRECTORY) && DeleteFileForce(working.c_str());
}

bool ReplaceWith(const std::wstring& working, const std::wstring& target)
{
    if (::MoveFileExW(working.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // DeleteFileW can set its own last error, so the one from the move is kept and put back for
    // the caller.
    const DWORD error = ::GetLastError();
    ::DeleteFileW(working.c_str());
    ::SetLastError(error);
    return false;
}

// The file keeps the last-write time it had before it was replaced, so that
// its time still says when its data last changed.
void SetLastWriteTime(const std::wstring& path, const FILETIME& time)
{
    win32::File file;
    if (file.Create(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING))
        ::SetFileTime(file.Get(), nullptr, nullptr, &time);
}

bool IsEncrypted(const std::wstring& path)
{
    ICrypt* created = nullptr;
    if (FAILED(CryptAlgorithm().CreateCrypt(&created)))
        return false;
    const CryptPtr crypt(created);
    return crypt->IsEncryptedFile(path.c_str());
}

constexpr int kRowDataEncryption = 12;

// Takes the bytes of the UTF-16 text without its ending zero: three characters give six bytes.
// WriteLibrarySettings passes the password in the same form, so both name the same secret.
sigilbox::SecretBytes SecretOf(const std::wstring& password)
{
    sigilbox::SecretBytes secret;
    secret.Assign(reinterpret_cast<const std::uint8_t*>(password.data()), password.size() * sizeof(wchar_t));
    return secret;
}

// Seals the plain database's vault key under `to` in place of `from`;
// false when the database could not be read or written. A key under
// neither password stays as it is: nothing here can open it.
bool RewrapKey(const std::wstring& path, const std::wstring& from, const std::wstring& to)
{
    if (from == to)
        return true;
    try {
        sigilbox::rewrap_vault_key(sigilbox::ToUtf8(path), SecretOf(from), SecretOf(to));
        return true;
    } catch (const CppSQLite3Exception&) {
        return false;
    }
}

// Decrypts under the password, else under the fallback, then seals the
// vault key under the password (toPassword) or under the fallback. A file
// that decrypted under the password itself has its key under it already.
DecryptResult DecryptAndRewrap(const std::wstring& path, const std::wstring& password, const std::wstring& fallback,
                               bool toPassword)
{
    if (!Exists(path))
        return DecryptResult::kPlain;
    DecryptResult result = DecryptDatabase(path, password.c_str());
    bool usedFallback = false;
    if (result == DecryptResult::kWrongKey && password != fallback) {
        result = DecryptDatabase(path, fallback.c_str());
        usedFallback = result == DecryptResult::kDecrypted;
    }
    if (result == DecryptResult::kWrongKey || result == DecryptResult::kFailed)
        return result;
    bool done = true;
    // Going to password, a plain file is rewrapped too, since nothing about it tells which
    // password its key is under. Going to fallback, the rewrap runs whichever password opened the
    // file.
    if (!toPassword)
        done = RewrapKey(path, password, fallback);
    else if (result == DecryptResult::kPlain || usedFallback)
        done = RewrapKey(path, fallback, password);
    return done ? result : DecryptResult::kFailed;
}

} // namespace

bool DataEncryptionOn(AppConfiguration* settings)
{
    return settings && settings->ReadSettingInt(kRowDataEncryption, 0) != 0;
}

std::wstring VaultPassword(AppConfiguration* settings)
{
    // Both are needed: with data encryption on but no password held, the vault stays under its
    // database password.
    if (DataEncryptionOn(settings) && g_dataEncryptionPassword[0])
        return g_dataEncryptionPassword;
    return DatabasePassword(settings);
}

DecryptResult OpenVaultDatabase(const std::wstring& path, const std::wstring& password, const std::wstring& fallback)
{
    return DecryptAndRewrap(path, password, fallback, true);
}

bool SealVaultDatabase(const std::wstring& path, const std::wstring& password, const std::wstring& fallback)
{
    if (!Exists(path))
        return true;
    // An encrypted file is opened first because EncryptDatabase leaves such a file as it is. A
    // file under fallback is thus decrypted, its key rewrapped and the whole encrypted again under
    // password.
    const DecryptResult opened = OpenVaultDatabase(path, password, fallback);
    if (opened == DecryptResult::kWrongKey || opened == DecryptResult::kFailed)
        return false;
    return EncryptDatabase(path, password.c_str());
}

DecryptResult UnsealVaultDatabase(const std::wstring& path, const std::wstring& password,
                                  const std::wstring& fallback)
{
    return DecryptAndRewrap(path, password, fallback, false);
}

std::wstring DatabasePassword(AppConfiguration* settings)
{
    if (!settings)
        return kDefaultDatabasePassword;
    const std::wstring value = settings->ReadString(kPasswordSection, kPasswordKey, L"", false);
    return value.empty() ? std::wstring(kDefaultDatabasePassword) : value;
}

bool IsSqliteFile(const std::wstring& path)
{
    win32::File file;
    if (!file.Create(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING))
        return false;
    // The size is 16: the 15 characters and the ending zero, which together make the full SQLite
    // header string. A shorter file, an empty one included, is not taken for a database.
    char header[sizeof(kSqliteHeader)] = {};
    DWORD read = 0;
    if (!file.Read(header, sizeof(header), read) || read != sizeof(header))
        return false;
    return std::memcmp(header, kSqliteHeader, sizeof(kSqliteHeader)) == 0;
}

DecryptResult DecryptDatabase(const std::wstring& path, const wchar_t* password)
{
    if (!Exists(path) || !IsEncrypted(path))
        return DecryptResult::kPlain;
    ICrypt* created = nullptr;
    if (FAILED(CryptAlgorithm().CreateCrypt(&created)))
        return DecryptResult::kFailed;
    // The algorithm is read from the file itself, so a file encrypted with another algorithm than
    // the current one still opens. EncryptDatabase takes the current one.
    const CryptPtr finder(created);
    ALG_ID algorithm = 0;
    if (FAILED(finder->GetFileAlgorithm(path.c_str(), &algorithm)))
        return DecryptResult::kFailed;
    CryptPtr crypt;
    if (FAILED(crypt.Create(algorithm, password)))
        return DecryptResult::kFailed;
    const std::wstring working = path + kWorkingSuffix;
    if (!ClearWorking(working))
        return DecryptResult::kFailed;
    if (FAILED(crypt->DecryptFile(path.c_str(), working.c_str()))) {
        ::DeleteFileW(working.c_str());
        return DecryptResult::kFailed;
    }
    // The header holds no check of the password: only the plain form tells.
    if (!IsSqliteFile(working)) {
        ::DeleteFileW(working.c_str());
        return DecryptResult::kWrongKey;
    }
    // Taken before the rename, since afterwards path names the new file with its new time.
    const FILETIME changed = LastWriteTime(path);
    if (!ReplaceWith(working, path))
        return DecryptResult::kFailed;
    SetLastWriteTime(path, changed);
    return DecryptResult::kDecrypted;
}

bool EncryptDatabase(const std::wstring& path, const wchar_t* password)
{
    if (!Exists(path))
        return false;
    // An encrypted file is not encrypted twice; true here does not tell which password it is
    // under.
    if (IsEncrypted(path))
        return true;
    CryptPtr crypt;
    if (FAILED(crypt.Create(CryptAlgorithm().GetAlgorithm(), password)))
        return false;
    const std::wstring working = path + kWorkingSuffix;
    if (!ClearWorking(working))
        return false;
    if (FAILED(crypt->EncryptFile(path.c_str(), working.c_str()))) {
        ::DeleteFileW(working.c_str());
        return false;
    }
    const FILETIME changed = LastWriteTime(path);
    if (!ReplaceWith(working, path))
        return false;
    SetLastWriteTime(path, changed);
    return true;
}

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FILETIME LastWriteTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return FILETIME{};
    return data.ftLastWriteTime;
}

bool PrepareWorkingCopy(const std::wstring& database, const std::wstring& copy, const FILETIME& deviceTime)
{
    if (Exists(copy)) {
        const FILETIME copyTime = LastWriteTime(copy);
        // Strictly newer only: a copy from 10:05 against a device file from 10:00 holds changes
        // that were not brought back and is kept; a copy from 10:00 is written over.
        if (::CompareFileTime(&copyTime, &deviceTime) > 0)
            return true;
    }
    return CopyFileWithTimes(database.c_str(), copy.c_str(), false, nullptr) != FALSE;
}

bool CopyBackWorkingCopy(const std::wstring& copy, const std::wstring& database)
{
    const std::wstring working = database + kWorkingSuffix;
    if (!ClearWorking(working))
        return false;
    if (!CopyFileWithTimes(copy.c_str(), working.c_str(), false, nullptr)) {
        ::DeleteFileW(working.c_str());
        return false;
    }
    if (!ReplaceWith(working, database))
        return false;
    // The copy goes only after the database has been replaced. After a failure it is still there,
    // and PrepareWorkingCopy keeps it if it is newer.
    DeleteFileForce(copy.c_str());
    return true;
}

bool WriteLibrarySettings(const std::wstring& iniPath, const std::wstring& databasePath, const wchar_t* password)
{
    const std::wstring quoted = L"\"" + databasePath + L"\"";
    // What reaches the ini is the result of ProtectSecret, not the password. An empty result gives
    // false, with DBPath already written.
    const std::wstring secret = sigilbox::ProtectSecret(reinterpret_cast<const std::uint8_t*>(password),
                                                        std::wcslen(password) * sizeof(wchar_t));
    return WriteIniString(L"Settings", L"DBPath", quoted.c_str(), iniPath.c_str()) && !secret.empty() &&
           WriteIniString(L"Settings", L"Secret", secret.c_str(), iniPath.c_str());
}

HRESULT RunRegistrar(const std::wstring& folder, bool doRegister, int rounds, DWORD pauseMs)
{
    const std::wstring program = folder + L"\\sigilboxreg.exe";
    const HINSTANCE started = ::ShellExecuteW(nullptr, L"open", program.c_str(),
                                              doRegister ? L"/register" : L"/unregister", folder.c_str(), SW_HIDE);
    // ShellExecuteW reports success with a value above 32. It does not wait for the program to
    // end, so the answer is polled from the ini below.
    if (reinterpret_cast<INT_PTR>(started) <= 32)
        return E_FAIL;
    const std::wstring resultFile = folder + L"\\sigilboxreg.ini";
    HRESULT result = E_FAIL;
    // FF means no answer yet. The caller is blocked for about rounds times pauseMs at most: 10
    // rounds of 500 ms are 5 seconds. Answer 1 and running out of rounds both give E_FAIL.
    for (int round = 0; round < rounds; ++round) {
        ::Sleep(pauseMs);
        wchar_t answer[3] = {};
        ::GetPrivateProfileStringW(L"sigilboxreg", L"result", L"FF", answer, 3, resultFile.c_str());
        if (std::wcscmp(answer, L"0") == 0) {
            result = S_OK;
            break;
        }
        if (std::wcscmp(answer, L"1") == 0)
            break;
    }
    // Put back to FF so that the next run does not take this run's answer for its own.
    WriteIniString(L"sigilboxreg", L"result", L"FF", resultFile.c_str());
    return result;
}

bool IsWebAddress(const std::wstring& url)
{
    auto startsWith = [&](const wchar_t* prefix) {
        const size_t length = std::wcslen(prefix);
        return url.size() > length && ::_wcsnicmp(url.c_str(), prefix, length) == 0;
    };
    return startsWith(L"http://") || startsWith(L"https://");
}

// Follows the usual Windows command-line rules, where backslashes are special only before a quote.
// One backslash and a quote become three backslashes and a quote (1 * 2 + 1), while a backslash
// before a letter stays single.
std::wstring QuoteArgument(const std::wstring& text)
{
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out += L'"';
        } else {
            out.append(backslashes, L'\\');
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes at the end stand before the closing quote, so they are doubled; otherwise the
    // last would escape it and the argument would run on.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

} // namespace vault
