#pragma once
// The one cipher interface of the program. Objects are made by CreateCrypt
// and destroyed by their last Release; one object is used by one thread at a
// time. Results are HRESULTs: the codes of CryptResult.h or Windows errors.
#include <windows.h>
#include <wincrypt.h>

#include "storage/EncryptedFileHeader.h"

// Windows defines EncryptFile and DecryptFile as macros; every file that
// sees this interface sees them too, so the names stay consistent.
struct ICrypt {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT SetAlgorithm(ALG_ID algorithm) = 0;
    // password: zero-terminated, never null.
    virtual HRESULT SetPassword(const wchar_t* password) = 0;
    virtual ALG_ID GetAlgorithm() = 0;
    // Encrypts *length bytes in place; *length may grow up to bufferSize.
    virtual HRESULT Encrypt(BYTE* data, DWORD* length, DWORD bufferSize, BOOL final) = 0;
    virtual HRESULT Decrypt(BYTE* data, DWORD* length, BOOL final) = 0;
    virtual DWORD GetBlockSize() = 0;

    // The target is replaced only when the whole transform succeeded.
    virtual HRESULT EncryptFile(const wchar_t* source, const wchar_t* target) = 0;
    virtual HRESULT DecryptFile(const wchar_t* source, const wchar_t* target) = 0;
    // tempFolder must be given; the working copy is written beside the file.
    virtual HRESULT EncryptFileInPlace(const wchar_t* file, const wchar_t* tempFolder) = 0;
    virtual HRESULT DecryptFileInPlace(const wchar_t* file, const wchar_t* tempFolder) = 0;
    virtual bool IsEncryptedFile(const wchar_t* file) = 0;
    virtual HRESULT EncryptBufferToFile(const BYTE* data, DWORD length, const wchar_t* target) = 0;
    // *buffer is allocated with new[] and freed by the caller with delete[],
    // also when the result is a failure after the header was read.
    virtual HRESULT DecryptFileToBuffer(const wchar_t* source, BYTE** buffer, DWORD* length) = 0;
    virtual bool CheckHeader(const EncryptedFileHeader& header) = 0;
    virtual HRESULT ReadHeader(HANDLE file, EncryptedFileHeader& header) = 0;
    virtual HRESULT WriteHeader(HANDLE file, const EncryptedFileHeader& header) = 0;
    virtual HRESULT GetFileAlgorithm(const wchar_t* file, ALG_ID* algorithm) = 0;

protected:
    ~ICrypt() = default;
};

// Makes the cipher for an id from 0x6601 to 0x6613 with one reference owned
// by the caller. *out is left untouched on failure.
HRESULT CreateCrypt(ALG_ID algorithm, ICrypt** out);
