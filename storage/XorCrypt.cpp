/*
 * XORs a buffer in place with the low bytes of the password's characters, so one pass serves both
 * directions and Encrypt only checks the capacity before calling Decrypt.
 */
#include "storage/XorCrypt.h"

#include "storage/CryptResult.h"

XorCrypt::~XorCrypt()
{
    WipePassword();
}

void XorCrypt::WipePassword()
{
    if (!m_password.empty())
        ::SecureZeroMemory(m_password.data(), m_password.size() * sizeof(wchar_t));
    m_password.clear();
}

HRESULT XorCrypt::SetAlgorithm(ALG_ID algorithm)
{
    m_algorithm = algorithm;
    return S_OK;
}

HRESULT XorCrypt::SetPassword(const wchar_t* password)
{
    if (!password || !*password)
        return CryptResult::kPasswordMismatch;
    WipePassword();
    m_password = password;
    return S_OK;
}

HRESULT XorCrypt::ResetStream()
{
    m_position = 0;
    return S_OK;
}

ALG_ID XorCrypt::GetAlgorithm()
{
    return m_algorithm;
}

HRESULT XorCrypt::Encrypt(BYTE* data, DWORD* length, DWORD bufferSize, BOOL final)
{
    if (!length || bufferSize < *length)
        return E_INVALIDARG;
    return Decrypt(data, length, final);
}

HRESULT XorCrypt::Decrypt(BYTE* data, DWORD* length, BOOL final)
{
    if (!length || (*length && !data))
        return E_INVALIDARG;
    if (m_password.empty())
        return CryptResult::kPasswordMismatch;
    const DWORD size = static_cast<DWORD>(m_password.size());
    // SetPassword does not reset the position, so a shorter password set in mid-stream could leave
    // it past the end.
    if (m_position >= size)
        m_position = 0;
    // With password "ab", three bytes meet a, b, a, and the next chunk starts at b unless this one
    // was final.
    for (DWORD i = 0; i < *length; ++i) {
        data[i] ^= static_cast<BYTE>(m_password[m_position]);
        m_position = (m_position + 1) % size;
    }
    if (final)
        m_position = 0;
    return S_OK;
}
