/*
 * Encrypts and decrypts single files in place and moves them between a plain name and one with an
 * extension. Init must succeed first, or both operations return false; without a password they
 * return true and touch nothing. Begin works out the two names and which of them exist, and
 * EncryptFile and DecryptFile act on that. Each also accepts a file left half done by an earlier
 * failed call.
 */
#include "outlook/state/MDeviceStorage.h"

#include "storage/filesystem/DataPasswordCheck.h"

#include <cwctype>

namespace {

// Any failed query counts as not there, whatever the cause.
bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

MDeviceStorage::~MDeviceStorage()
{
    WipePassword();
}

void MDeviceStorage::WipePassword()
{
    // Overwritten before clear, which only resets the length and would leave the characters in
    // memory.
    if (!m_password.empty())
        ::SecureZeroMemory(m_password.data(), m_password.size() * sizeof(wchar_t));
    m_password.clear();
}

bool MDeviceStorage::Init(const wchar_t* temporaryFolder, const wchar_t* password, bool strong, bool useExtension,
                          const wchar_t* extension)
{
    DeviceStorageOptions options;
    options.temporaryFolder = temporaryFolder ? temporaryFolder : L"";
    options.password = password;
    options.strong = strong;
    options.useExtension = useExtension;
    options.extension = extension;
    return Init(options);
}

bool MDeviceStorage::Init(const DeviceStorageOptions& options)
{
    // Cleared first, so a failed Init leaves an object that refuses files.
    m_ready = false;
    if (options.temporaryFolder.empty() || !IsFolder(options.temporaryFolder))
        return false;
    m_temporaryFolder = options.temporaryFolder;
    WipePassword();
    m_password = options.password ? options.password : L"";
    m_hasPassword = !m_password.empty();
    // A new password needs a new answer from the check.
    m_passwordCheck = PasswordCheck::NotAsked;
    m_useExtension = options.useExtension;
    m_extension = options.extension ? options.extension : L"";
    m_cipher = CryptPtr();
    // Built in a local and moved to the member only after the password is set, so m_cipher never
    // holds a half-prepared cipher.
    CryptPtr cipher;
    if (FAILED(cipher.Create(options.strong ? 0x6613 : 0x6612)))
        return false;
    if (m_hasPassword && FAILED(cipher->SetPassword(m_password.c_str())))
        return false;
    m_cipher = std::move(cipher);
    m_ready = true;
    return true;
}

bool MDeviceStorage::EndsWithExtension(const std::wstring& path) const
{
    if (m_extension.empty() || path.size() < m_extension.size())
        return false;
    // Ignores case: with extension ".abc", "file.ABC" already has it and gets no second one.
    return ::CompareStringOrdinal(path.c_str() + path.size() - m_extension.size(), -1, m_extension.c_str(), -1,
                                  TRUE) == CSTR_EQUAL;
}

void MDeviceStorage::AddExtension(std::wstring& path) const
{
    if (m_useExtension && !EndsWithExtension(path))
        path += m_extension;
}

bool MDeviceStorage::EncryptInPlace(const std::wstring& path)
{
    return SUCCEEDED(m_cipher->EncryptFileInPlace(path.c_str(), m_temporaryFolder.c_str()));
}

bool MDeviceStorage::PasswordAccepted()
{
    // Asked once per password: the check derives a slow key.
    if (m_passwordCheck == PasswordCheck::NotAsked)
        m_passwordCheck = DataPasswordCheck::Accepts(m_password.c_str()) ? PasswordCheck::Accepted
                                                                         : PasswordCheck::Refused;
    return m_passwordCheck == PasswordCheck::Accepted;
}

bool MDeviceStorage::DecryptInPlace(const std::wstring& path)
{
    // Decrypted under a password the device does not name, the file would
    // be garbage: it is refused and left as it lies.
    if (!PasswordAccepted())
        return false;
    return SUCCEEDED(m_cipher->DecryptFileInPlace(path.c_str(), m_temporaryFolder.c_str()));
}

// Fills names only past the first two checks, so callers may use them only after Go. If both names
// exist, neither file is touched.
MDeviceStorage::Start MDeviceStorage::Begin(const std::wstring& path, Names& names) const
{
    if (!m_ready)
        return Start::Refuse;
    if (!m_hasPassword)
        return Start::NothingToDo;
    names.extended = path;
    AddExtension(names.extended);
    names.plainThere = Exists(path);
    // Without the comparison, one file whose two names are equal would count twice and be refused.
    names.extendedThere = names.extended != path && Exists(names.extended);
    return names.plainThere && names.extendedThere ? Start::Refuse : Start::Go;
}

bool MDeviceStorage::EncryptFile(const std::wstring& path)
{
    Names names;
    if (const Start start = Begin(path, names); start != Start::Go)
        return start == Start::NothingToDo;
    const std::wstring& extended = names.extended;
    if (names.extendedThere)   // a plain file left under the extended name is encrypted where it lies
        return IsEncrypted(extended) || EncryptInPlace(extended);
    // No file under either name counts as success.
    if (!names.plainThere)
        return true;
    if (!IsEncrypted(path) && !EncryptInPlace(path))
        return false;
    // Renamed last: if this fails, the file lies encrypted under its plain name, and the next call
    // skips the encryption and only renames. MoveFileW does not replace an existing file.
    return extended == path || ::MoveFileW(path.c_str(), extended.c_str()) != FALSE;
}

bool MDeviceStorage::DecryptFile(const std::wstring& path)
{
    Names names;
    if (const Start start = Begin(path, names); start != Start::Go)
        return start == Start::NothingToDo;
    const std::wstring& extended = names.extended;
    if (names.plainThere)      // an encrypted file left under the plain name is decrypted where it lies
        return !IsEncrypted(path) || DecryptInPlace(path);
    if (!names.extendedThere)
        return true;
    // A file already plain under the extended name, as after a failed rename, is only renamed.
    if (IsEncrypted(extended) && !DecryptInPlace(extended))
        return false;
    return ::MoveFileW(extended.c_str(), path.c_str()) != FALSE;
}
