/*
 * Derives an AES key from a password and ciphers buffers in place through one Rijndael engine.
 * SetAlgorithm has to come before SetPassword, which takes the key length from it, and both
 * ciphering calls fail until a password is set. The engine is prepared for one direction at a
 * time, and m_schedule records which, so the key is expanded again only after a new password or a
 * change of direction.
 */
#include "storage/AesCrypt.h"

#include "storage/CryptResult.h"
#include "storage/Md5Digest.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <thread>

namespace {

// Hex text to bytes, as the format has always decoded it: a character below
// ':' is a digit, any other is taken as a letter, case-insensitively.
void DecodeHex(const wchar_t* hex, BYTE* out)
{
    auto nibble = [](wchar_t c) {
        return c < L':' ? c - L'0' : static_cast<int>(std::towupper(c)) - 55;
    };
    // The output carries no bound of its own: 32 hex characters write 16 bytes, and an odd last
    // character is dropped.
    for (int i = 0; hex[2 * i] && hex[2 * i + 1]; ++i)
        out[i] = static_cast<BYTE>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
}

DWORD RoundUp16(DWORD length)
{
    return (length + 15) & ~DWORD{15};
}

} // namespace

AesCrypt::~AesCrypt()
{
    ::SecureZeroMemory(m_key, sizeof(m_key));
}

HRESULT AesCrypt::SetAlgorithm(ALG_ID algorithm)
{
    m_algorithm = algorithm;
    m_blockSize = 16;
    m_keyLength = algorithm == 0x6613 ? 32 : 16;
    return S_OK;
}

HRESULT AesCrypt::SetPassword(const wchar_t* password)
{
    if (!password)
        return E_INVALIDARG;
    m_engine.Configure(static_cast<int>(m_keyLength * 8), static_cast<int>(m_blockSize * 8));
    if (!Rijndael::BuildTables())
        return CryptResult::kCryptInit;
    Md5Digest md5;
    const wchar_t* first = md5.HexDigest(password, std::wcslen(password) * sizeof(wchar_t));
    DecodeHex(first, m_key);
    if (m_keyLength > 16) {
        // The hashed text is 32 hex digits plus 12 salt characters, 88 bytes in all; its digest
        // fills key bytes 16 to 31.
        std::wstring salted(first);
        salted += kSalt;
        DecodeHex(md5.HexDigest(salted.data(), salted.size() * sizeof(wchar_t)), m_key + 16);
        ::SecureZeroMemory(salted.data(), salted.size() * sizeof(wchar_t));
    }
    m_hasPassword = true;
    // The engine may still hold the old key's schedule; None makes the next call expand the new
    // key.
    m_schedule = Schedule::None;
    return S_OK;
}

unsigned AesCrypt::ChunkThreads() const
{
    if (Rijndael::UsesProcessorInstructions())
        return 1;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

ALG_ID AesCrypt::GetAlgorithm()
{
    return m_algorithm;
}

HRESULT AesCrypt::Encrypt(BYTE* data, DWORD* length, DWORD bufferSize, BOOL)
{
    if (!length || (!data && *length))
        return E_INVALIDARG;
    const DWORD rounded = RoundUp16(*length);
    if (bufferSize < *length || bufferSize < rounded)
        return E_INVALIDARG;
    if (!m_hasPassword)
        return CryptResult::kPasswordMismatch;
    // An empty call gets this far too: the file pipeline makes one before it spreads work over
    // threads, which then find the schedule set and do not prepare it concurrently.
    if (m_schedule != Schedule::Encryption) {
        if (!m_engine.PrepareEncryption(m_key))
            return CryptResult::kCryptInit;
        m_schedule = Schedule::Encryption;
    }
    for (DWORD i = *length; i < rounded; ++i)
        data[i] = 0;
    m_engine.EncryptBlocks(data, data, rounded / 16);
    *length = rounded;
    return S_OK;
}

HRESULT AesCrypt::Decrypt(BYTE* data, DWORD* length, BOOL)
{
    if (!length || (!data && *length))
        return E_INVALIDARG;
    if (!m_hasPassword)
        return CryptResult::kPasswordMismatch;
    if (m_schedule != Schedule::Decryption) {
        if (!m_engine.PrepareDecryption(m_key))
            return CryptResult::kCryptInit;
        m_schedule = Schedule::Decryption;
    }
    // A length of 20 deciphers and reports 32 bytes. Zeros added by Encrypt stay in the output, so
    // the caller cuts it to the recorded size.
    const DWORD rounded = RoundUp16(*length);
    m_engine.DecryptBlocks(data, data, rounded / 16);
    *length = rounded;
    return S_OK;
}
