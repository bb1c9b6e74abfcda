#pragma once
// The Windows CryptoAPI ciphers (ids 0x6601 to 0x6610): a provider context on
// the key container "VrokFolders" and a key derived from the MD5 hash of the
// password's UTF-16LE bytes, in the provider's own chaining mode (CBC, zero
// IV) and final-block padding. Kind 1 files (0x6609, 3DES with a 112-bit
// key) are in this form on users' devices.
// A failed SetAlgorithm keeps the context and key it had; a failed
// SetPassword leaves no key, and Encrypt and Decrypt then give 0x8004C051.
#include "storage/CryptBase.h"

#include "platform/win32/CryptHandle.h"

class MsCrypt : public CryptBase {
public:
    MsCrypt();
    ~MsCrypt() override;

    HRESULT SetAlgorithm(ALG_ID algorithm) override;
    HRESULT SetPassword(const wchar_t* password) override;
    ALG_ID GetAlgorithm() override;
    HRESULT Encrypt(BYTE* data, DWORD* length, DWORD bufferSize, BOOL final) override;
    HRESULT Decrypt(BYTE* data, DWORD* length, BOOL final) override;

    static constexpr wchar_t kKeyContainer[] = L"VrokFolders";

protected:
    HRESULT ResetStream() override;

private:
    ALG_ID m_algorithm = 0x660E;
    DWORD m_keyBits = 128;
    win32::CryptProvider m_provider; // declared before the key: the key goes first
    win32::CryptKey m_key;
};
