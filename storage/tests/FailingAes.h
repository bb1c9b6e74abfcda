#pragma once
// An AES cipher (0x6612, 1 KiB reads) whose Encrypt fails from its Nth call
// on, as a full device would.
#include "storage/AesCrypt.h"
#include "storage/CryptPtr.h"
#include "storage/CryptResult.h"

class FailingAes : public AesCrypt {
public:
    explicit FailingAes(int failAt) : m_failAt(failAt) {}
    HRESULT Encrypt(BYTE* data, DWORD* length, DWORD bufferSize, BOOL final) override
    {
        if (++m_calls >= m_failAt)
            return CryptResult::FromWin32(ERROR_DISK_FULL);
        return AesCrypt::Encrypt(data, length, bufferSize, final);
    }

private:
    int m_failAt;
    int m_calls = 0;
};

// Keyed with the password unless it is null.
inline CryptPtr MakeFailingAes(int failAt, const wchar_t* password)
{
    auto* crypt = new FailingAes(failAt);
    crypt->AddRef();
    crypt->SetAlgorithm(0x6612);
    if (password)
        crypt->SetPassword(password);
    crypt->SetIoChunkSize(1024);
    return CryptPtr(crypt);
}
