#pragma once
// The program's default cipher (ids 0x6612 and 0x6613): AES with a 128-bit
// block in ECB mode, keyed from the password through MD5. ECB, the unsalted
// MD5 key and the fixed salt of the second key half are the format of the
// files already on users' devices and must stay as they are:
//   128-bit key = MD5(password as UTF-16LE)
//   256-bit key = that digest, then MD5((its lowercase hex + kSalt) as UTF-16LE)
#include "storage/CryptBase.h"
#include "storage/Rijndael.h"

class AesCrypt : public CryptBase {
public:
    // Part of the file format (not a secret): changing it makes every
    // AES-256 file on the users' devices unreadable.
    static constexpr wchar_t kSalt[] = L"Yp#4Wd!rQ8z+";

    AesCrypt() = default;
    ~AesCrypt() override;

    HRESULT SetAlgorithm(ALG_ID algorithm) override;
    HRESULT SetPassword(const wchar_t* password) override;
    ALG_ID GetAlgorithm() override;
    // bufferSize must hold *length rounded up to 16; the bytes that complete
    // a last partial block are zeros, so equal input gives equal output.
    HRESULT Encrypt(BYTE* data, DWORD* length, DWORD bufferSize, BOOL final) override;
    // data must have room for *length rounded up to 16.
    HRESULT Decrypt(BYTE* data, DWORD* length, BOOL final) override;

protected:
    DWORD DecryptionUnit() const override { return 16; }
    // ECB chunks are independent; the table code is slower than the disk,
    // the processor's instructions are not.
    unsigned ChunkThreads() const override;

private:
    enum class Schedule { None, Encryption, Decryption };

    Schedule m_schedule = Schedule::None;
    Rijndael m_engine;
    BYTE m_key[32] = {};
    bool m_hasPassword = false;
    DWORD m_keyLength = 16;
    ALG_ID m_algorithm = 0x6612;
};
