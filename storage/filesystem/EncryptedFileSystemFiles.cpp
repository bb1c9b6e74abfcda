// Copies in and out of the container, encryption and decryption in place,
// and the decrypted copies that reads go through. Every write lands in a
// working file beside its target first; a rename to another name happens by
// writing the new name completely and only then deleting the old one.
#include "storage/filesystem/EncryptedFileSystem.h"

#include "core/files/FileUtils.h"
#include "platform/win32/File.h"
#include "storage/CryptResult.h"
#include "storage/ReplacementFile.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

void SetLastErrorFrom(HRESULT hr)
{
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        ::SetLastError(HRESULT_CODE(hr));
}

bool PathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Copies a file unchanged, with its times and attributes, through a working
// file that replaces the target only once it is complete.
BOOL CopyPlainReplacing(const std::wstring& source, const std::wstring& target)
{
    win32::File in;
    if (!in.OpenRead(source))
        return FALSE;
    FILETIME created{}, accessed{}, written{};
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !in.GetTimes(&created, &accessed, &written))
        return FALSE;
    // Hidden until the commit: a kill leaves a working file that listings
    // can tell from a user's file.
    ReplacementFile out(target);
    if (!out.Create(FILE_ATTRIBUTE_HIDDEN))
        return FALSE;
    std::vector<BYTE> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!in.Read(buffer.data(), static_cast<DWORD>(buffer.size()), got))
            return FALSE;
        if (got == 0)
            break;
        if (!out.File().Write(buffer.data(), got))
            return FALSE;
    }
    if (!out.File().SetTimes(&created, &accessed, &written) || !out.Commit(FILE_ATTRIBUTE_NORMAL))
        return FALSE;
    ::SetFileAttributesW(target.c_str(), attributes);
    return TRUE;
}

} // namespace

HRESULT EncryptedFileSystem::ReloadCipherForFile(const std::wstring& path)
{
    if (!m_cipher)
        return CryptResult::kCryptInit;
    const std::wstring stored = MapToEncryptedName(path);
    ALG_ID algorithm = 0;
    const HRESULT hr = m_cipher->GetFileAlgorithm(stored.c_str(), &algorithm);
    if (FAILED(hr))
        return hr;
    // The held cipher is replaced only once the new one is keyed.
    return m_cipher.Create(algorithm, m_password.c_str());
}

HRESULT EncryptedFileSystem::DecryptWithReload(const std::wstring& source, const std::wstring& target)
{
    if (!m_cipher)
        return CryptResult::kCryptInit;
    HRESULT hr = source == target ? m_cipher->DecryptFileInPlace(source.c_str(), m_tempFolder.c_str())
                                  : m_cipher->DecryptFile(source.c_str(), target.c_str());
    if (hr == CryptResult::kAlgorithmMismatch && SUCCEEDED(ReloadCipherForFile(source)))
        hr = source == target ? m_cipher->DecryptFileInPlace(source.c_str(), m_tempFolder.c_str())
                              : m_cipher->DecryptFile(source.c_str(), target.c_str());
    return hr;
}

bool EncryptedFileSystem::OpenDecryptedCopy(Handle& handle)
{
    if (handle.copy != INVALID_HANDLE_VALUE)
        return true;
    if (handle.path.empty() || !StoredIsEncrypted(handle.path)) {
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    const std::size_t slash = handle.path.find_last_of(L'\\');
    const std::wstring name = slash == std::wstring::npos ? handle.path : handle.path.substr(slash + 1);
    std::wstring copyPath;
    for (int n = 0;; ++n) {
        copyPath = m_tempFolder + L"\\" + name + L"_" + std::to_wstring(n);
        if (!PathExists(copyPath))
            break;
    }
    const HRESULT hr = DecryptWithReload(handle.path, copyPath);
    if (FAILED(hr)) {
        SetLastErrorFrom(hr);
        return false;
    }
    handle.copyPath = copyPath;
    handle.copy = CreateFileForce(copyPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    return handle.copy != INVALID_HANDLE_VALUE;
}

BOOL EncryptedFileSystem::CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg*)
{
    const std::wstring from = source ? source : L"";
    std::wstring to = target ? target : L"";
    if (IsFolder(to)) {
        while (!to.empty() && to.back() == L'\\')
            to.pop_back();
        const std::size_t slash = from.find_last_of(L'\\');
        to += slash == std::wstring::npos ? L"\\" + from : from.substr(slash);
    }
    if (UnderRoot(from))
        return CopyFromContainer(MapToEncryptedName(from), to, failIfExists != FALSE);
    return CopyIntoContainer(from, MapToEncryptedName(to), failIfExists != FALSE);
}

BOOL EncryptedFileSystem::CopyFromContainer(const std::wstring& source, const std::wstring& target,
                                            bool failIfExists)
{
    if (failIfExists && PathExists(target)) {
        ::SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    DropRecord(target);
    if (!StoredIsEncrypted(source))
        return CopyPlainReplacing(source, target);
    const HRESULT hr = DecryptWithReload(source, target);
    if (FAILED(hr)) {
        SetLastErrorFrom(hr);
        return FALSE;
    }
    return TRUE;
}

BOOL EncryptedFileSystem::CopyIntoContainer(const std::wstring& source, const std::wstring& target,
                                            bool failIfExists)
{
    if (failIfExists && PathExists(target)) {
        ::SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    DropRecord(target);
    if (StoredIsEncrypted(source))
        return CopyPlainReplacing(source, target);
    if (!m_cipher) {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const HRESULT hr = m_cipher->EncryptFile(source.c_str(), target.c_str());
    if (FAILED(hr)) {
        SetLastErrorFrom(hr);
        return FALSE;
    }
    ::SetFileAttributesW(target.c_str(), kStoredAttributes);
    return TRUE;
}

bool EncryptedFileSystem::HoldsSameData(const std::wstring& encrypted, const std::wstring& plain)
{
    const std::size_t slash = plain.find_last_of(L'\\');
    const std::wstring name = slash == std::wstring::npos ? plain : plain.substr(slash + 1);
    std::wstring copy;
    for (int n = 0;; ++n) {
        copy = m_tempFolder + L"\\" + name + L".pair_" + std::to_wstring(n);
        if (!PathExists(copy))
            break;
    }
    bool same = false;
    if (SUCCEEDED(DecryptWithReload(encrypted, copy))) {
        win32::File a, b;
        same = a.OpenRead(copy) && b.OpenRead(plain);
        std::vector<BYTE> left(1 << 16), right(1 << 16);
        while (same) {
            DWORD gotLeft = 0, gotRight = 0;
            if (!a.Read(left.data(), static_cast<DWORD>(left.size()), gotLeft) ||
                !b.Read(right.data(), static_cast<DWORD>(right.size()), gotRight) || gotLeft != gotRight ||
                std::memcmp(left.data(), right.data(), gotLeft) != 0) {
                same = false;
                break;
            }
            if (gotLeft == 0)
                break;
        }
    }
    DeleteFileForce(copy.c_str());
    return same;
}

// Under another name the encrypted file is written completely under its new
// name before the plain one goes; when the plain one cannot go, the new one
// is removed again, so a plain name never holds ciphertext. A plain file
// whose own name ends in ".enc" is stored as "<name>.enc" all the same, so
// that it comes back under its name.
HRESULT EncryptedFileSystem::EncryptInPlace(LPCWSTR path)
{
    if (!path || !*path || IsEncrypted(path))
        return S_OK;
    if (!m_cipher)
        return CryptResult::kCryptInit;
    const std::wstring plain = path;
    const std::wstring stored = m_useExtension && UnderRoot(plain) ? plain + L".enc" : plain;
    DropRecord(plain);
    DropRecord(stored);
    if (stored == plain) {
        const HRESULT hr = m_cipher->EncryptFileInPlace(plain.c_str(), m_tempFolder.c_str());
        if (FAILED(hr))
            return hr;
        ::SetFileAttributesW(plain.c_str(), kStoredAttributes);
        return S_OK;
    }
    if (PathExists(stored)) {
        // The encrypted form of a run that was cut off before the plain
        // file went: complete, as it was renamed into place.
        const bool pair = StoredIsEncrypted(stored) && HoldsSameData(stored, plain);
        DropRecord(stored);
        if (!pair)
            return CryptResult::FromWin32(ERROR_ALREADY_EXISTS);
        return DeleteFileForce(plain.c_str()) ? S_OK : E_FAIL;
    }
    const HRESULT hr = m_cipher->EncryptFile(plain.c_str(), stored.c_str());
    if (FAILED(hr))
        return hr;
    ::SetFileAttributesW(stored.c_str(), kStoredAttributes);
    if (!DeleteFileForce(plain.c_str())) {
        DeleteFileForce(stored.c_str());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT EncryptedFileSystem::DecryptInPlace(LPCWSTR path)
{
    if (!path || !*path)
        return S_OK;
    std::wstring stored = path;
    if (!PathExists(stored))
        stored = MapToEncryptedName(stored);
    if (!StoredIsEncrypted(stored))
        return S_OK;
    const std::wstring plain = StripEncryptedExtension(stored);
    DropRecord(stored);
    DropRecord(plain);
    if (plain == stored)
        return DecryptWithReload(stored, stored);
    if (PathExists(plain)) {
        // The plain form of a run that was cut off before the encrypted
        // file went: complete, as it was renamed into place.
        const bool pair = !StoredIsEncrypted(plain) && HoldsSameData(stored, plain);
        DropRecord(plain);
        if (!pair)
            return CryptResult::FromWin32(ERROR_ALREADY_EXISTS);
        return DeleteFileForce(stored.c_str()) ? S_OK : E_FAIL;
    }
    const HRESULT hr = DecryptWithReload(stored, plain);
    if (FAILED(hr))
        return hr;
    if (!DeleteFileForce(stored.c_str())) {
        DeleteFileForce(plain.c_str());
        return E_FAIL;
    }
    return S_OK;
}
