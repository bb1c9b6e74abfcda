/*
 * Runs a password-keyed cipher on a CryptoAPI provider. SetAlgorithm looks up the provider type
 * and key length and opens the context, SetPassword derives a key in that context, and Encrypt and
 * Decrypt then work on the caller's buffer with that key. The key carries the chaining state from
 * call to call until a final block or ResetStream ends the sequence, so the pieces of one message
 * must be passed in order.
 */
#include "storage/MsCrypt.h"

#include "storage/CryptResult.h"

#include <cwchar>

namespace {

struct MsAlgorithm {
    ALG_ID id;
    DWORD providerType;
    DWORD keyBits;
};

// An id without a row here is refused by SetAlgorithm with E_UNEXPECTED. The key length is passed
// on to CryptDeriveKey.
constexpr MsAlgorithm kAlgorithms[] = {
    {0x6601, PROV_RSA_FULL, 64},  {0x6602, PROV_RSA_FULL, 40},  {0x6603, PROV_RSA_FULL, 192},
    {0x6609, PROV_RSA_FULL, 128}, {0x660A, PROV_FORTEZZA, 80},  {0x660C, PROV_DSS_DH, 40},
    {0x660E, PROV_RSA_AES, 128},  {0x660F, PROV_RSA_AES, 192},  {0x6610, PROV_RSA_AES, 256},
};

const MsAlgorithm* Find(ALG_ID id)
{
    for (const auto& entry : kAlgorithms)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool Acquire(win32::CryptProvider& provider, DWORD type, DWORD flags)
{
    return ::CryptAcquireContextW(provider.Receive(), MsCrypt::kKeyContainer, nullptr, type, flags) != FALSE;
}

} // namespace

MsCrypt::MsCrypt()
{
    // 16 bytes is the largest block among the listed ciphers; Encrypt uses it as the spare room it
    // demands for padding.
    m_blockSize = 16;
}

MsCrypt::~MsCrypt() = default;

HRESULT MsCrypt::SetAlgorithm(ALG_ID algorithm)
{
    const MsAlgorithm* entry = Find(algorithm);
    if (!entry)
        return E_UNEXPECTED;
    // The new context is opened in a local, so the early return below leaves the members
    // unchanged.
    win32::CryptProvider provider;
    bool acquired = Acquire(provider, entry->providerType, 0);
    if (!acquired && ::GetLastError() == static_cast<DWORD>(NTE_KEYSET_NOT_DEF))
        acquired = Acquire(provider, entry->providerType, 0);
    // The container does not exist yet, as on a first run for this user, so it is created.
    if (!acquired && ::GetLastError() == static_cast<DWORD>(NTE_BAD_KEYSET))
        acquired = Acquire(provider, entry->providerType, CRYPT_NEWKEYSET);
    if (!acquired)
        return CryptResult::FromLastError();
    // The key belongs to the old context and must be destroyed before that context is released.
    // SetPassword has to be called again after a successful change.
    m_key.Reset();
    m_provider = std::move(provider);
    m_algorithm = algorithm;
    m_keyBits = entry->keyBits;
    return S_OK;
}

// The old key goes first: a change that fails leaves no key, so nothing is
// encrypted with the previous password by mistake.
HRESULT MsCrypt::SetPassword(const wchar_t* password)
{
    m_key.Reset();
    if (!password || !*password)
        return CryptResult::kPasswordMismatch;
    win32::CryptHash hash;
    if (!::CryptCreateHash(m_provider.Get(), CALG_MD5, 0, 0, hash.Receive()))
        return CryptResult::FromLastError();
    // The terminating zero is not hashed: a three-character password gives 6 bytes.
    const DWORD bytes = static_cast<DWORD>(std::wcslen(password) * sizeof(wchar_t));
    if (!::CryptHashData(hash.Get(), reinterpret_cast<const BYTE*>(password), bytes, 0))
        return CryptResult::FromLastError();
    win32::CryptKey key;
    // The upper 16 bits of the flags carry the key length: 128 bits become 0x00800000.
    if (!::CryptDeriveKey(m_provider.Get(), m_algorithm, hash.Get(), m_keyBits << 16, key.Receive()))
        return CryptResult::FromLastError();
    m_key = std::move(key);
    return S_OK;
}

// Setting the (zero) IV again restarts the chaining.
HRESULT MsCrypt::ResetStream()
{
    // Without a key there is no chaining to restart; Encrypt and Decrypt report the missing key
    // themselves.
    if (!m_key)
        return S_OK;
    const BYTE zeroIv[16] = {};
    if (!::CryptSetKeyParam(m_key.Get(), KP_IV, zeroIv, 0))
        return CryptResult::FromLastError();
    return S_OK;
}

ALG_ID MsCrypt::GetAlgorithm()
{
    return m_algorithm;
}

HRESULT MsCrypt::Encrypt(BYTE* data, DWORD* length, DWORD bufferSize, BOOL final)
{
    if (!length)
        return E_INVALIDARG;
    if (!m_key)
        return CryptResult::kPasswordMismatch;
    // Checked before the data is touched: 100 bytes need a buffer of at least 116, even when the
    // call is not final.
    if (bufferSize < m_blockSize + *length)
        return CryptResult::kBufferSize;
    if (!::CryptEncrypt(m_key.Get(), 0, final, 0, data, length, bufferSize))
        return CryptResult::FromLastError();
    return S_OK;
}

HRESULT MsCrypt::Decrypt(BYTE* data, DWORD* length, BOOL final)
{
    if (!length)
        return E_INVALIDARG;
    if (!m_key)
        return CryptResult::kPasswordMismatch;
    if (!::CryptDecrypt(m_key.Get(), 0, final, 0, data, length))
        return CryptResult::FromLastError();
    return S_OK;
}
