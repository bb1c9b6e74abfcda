#pragma once
// The common part of every cipher: the reference count, the block size, the
// table of cipher kinds that encrypted-file headers record, and the file
// operations, written once for all ciphers over their Encrypt and Decrypt.
#include "storage/ICrypt.h"

#include <cstdint>
#include <map>

namespace win32 {
class File;
}

class CryptBase : public ICrypt {
public:
    CryptBase();
    CryptBase(const CryptBase&) = delete;
    CryptBase& operator=(const CryptBase&) = delete;
    virtual ~CryptBase();

    ULONG AddRef() override;
    ULONG Release() override;
    DWORD GetBlockSize() override;

    HRESULT EncryptFile(const wchar_t* source, const wchar_t* target) override;
    HRESULT DecryptFile(const wchar_t* source, const wchar_t* target) override;
    HRESULT EncryptFileInPlace(const wchar_t* file, const wchar_t* tempFolder) override;
    HRESULT DecryptFileInPlace(const wchar_t* file, const wchar_t* tempFolder) override;
    bool IsEncryptedFile(const wchar_t* file) override;
    HRESULT EncryptBufferToFile(const BYTE* data, DWORD length, const wchar_t* target) override;
    HRESULT DecryptFileToBuffer(const wchar_t* source, BYTE** buffer, DWORD* length) override;
    bool CheckHeader(const EncryptedFileHeader& header) override;
    HRESULT ReadHeader(HANDLE file, EncryptedFileHeader& header) override;
    HRESULT WriteHeader(HANDLE file, const EncryptedFileHeader& header) override;
    HRESULT GetFileAlgorithm(const wchar_t* file, ALG_ID* algorithm) override;

    // The header kind of an algorithm: 0x6609 -> 1, 0x6612 -> 2, 0x6613 -> 3,
    // any other id 0 (and remembered with 0).
    std::uint16_t CipherKind(ALG_ID algorithm);

    // Bytes read or written per file call, rounded down to whole 1024-byte
    // chunks (at least one). The output does not depend on it.
    void SetIoChunkSize(DWORD bytes);

protected:
    // The unit a decryption must receive whole (16 for AES); a file body
    // whose end cuts a unit is truncated.
    virtual DWORD DecryptionUnit() const { return 1; }
    // Starts the cipher's stream afresh (chaining value, XOR position) so a
    // file never depends on what the object did before: a file whose last
    // chunk is empty never passes the final flag that would do it.
    virtual HRESULT ResetStream() { return S_OK; }
    // How many threads a run of whole chunks may be spread over. More than
    // one only for a cipher whose chunks do not depend on each other and
    // that is slower than the files: its Encrypt and Decrypt are then called
    // for parts of the run from several threads at once (after a call with
    // no data from this thread, which prepares the key schedule).
    virtual unsigned ChunkThreads() const { return 1; }

    DWORD m_blockSize = 1;

private:
    enum class Direction { Encrypt, Decrypt };
    class Pipeline;

    HRESULT Transform(const wchar_t* source, const wchar_t* target, Direction direction, bool inPlace);
    // Opens an encrypted file for reading and reads its header: the open
    // failure's code, E_FAIL for a header that cannot be read, else S_OK.
    HRESULT OpenEncryptedFile(const wchar_t* file, win32::File& in, EncryptedFileHeader& header);
    DWORD ChunkSize() const;

    long m_refCount = 0;
    std::map<ALG_ID, std::uint16_t> m_kinds;
    DWORD m_ioChunkSize = 1024 * 1024;
};
