#pragma once
// Id 0x6611: the password's low bytes XORed over the data as a stream that
// runs on across the chunks of one file and restarts after the final chunk.
#include "storage/CryptBase.h"

#include <string>

class XorCrypt : public CryptBase {
public:
    XorCrypt() = default;
    ~XorCrypt() override;

    HRESULT SetAlgorithm(ALG_ID algorithm) override;
    HRESULT SetPassword(const wchar_t* password) override;
    ALG_ID GetAlgorithm() override;
    HRESULT Encrypt(BYTE* data, DWORD* length, DWORD bufferSize, BOOL final) override;
    HRESULT Decrypt(BYTE* data, DWORD* length, BOOL final) override;

protected:
    HRESULT ResetStream() override;

private:
    void WipePassword();

    std::wstring m_password;
    DWORD m_position = 0;
    ALG_ID m_algorithm = 0x6611;
};
