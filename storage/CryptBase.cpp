/*
 * Keeps what the ciphers share: lifetime by reference count, chunk sizes and the fixed header at
 * the start of an encrypted file. A header names its cipher by a small kind number; m_kinds gives
 * that number for an algorithm id and is searched the other way to identify a file. The header
 * calls work on an open handle, so the header can also be written after the body.
 */
#include "storage/CryptBase.h"

#include "platform/win32/File.h"
#include "storage/CryptResult.h"

#include <cstring>

CryptBase::CryptBase()
{
    // These numbers are stored in files; changing one makes existing files fail the kind
    // comparison before decryption.
    m_kinds[0x6609] = 1;
    m_kinds[0x6612] = 2;
    m_kinds[0x6613] = 3;
}

CryptBase::~CryptBase() = default;

ULONG CryptBase::AddRef()
{
    return static_cast<ULONG>(++m_refCount);
}

ULONG CryptBase::Release()
{
    if (--m_refCount == 0)
        delete this;
    // The object may be gone by now, so no member may be read here.
    return 0;
}

DWORD CryptBase::GetBlockSize()
{
    return m_blockSize;
}

std::uint16_t CryptBase::CipherKind(ALG_ID algorithm)
{
    return m_kinds[algorithm];
}

void CryptBase::SetIoChunkSize(DWORD bytes)
{
    // 5000 becomes 4096, and anything below 1024 becomes 1024.
    m_ioChunkSize = bytes < 1024 ? 1024 : bytes - bytes % 1024;
}

DWORD CryptBase::ChunkSize() const
{
    // The largest multiple of the block size within 1024: 1024 for 16, 1008 for 24. The block size
    // must be 1 to 1024, as callers divide by the result.
    return 1024 - 1024 % m_blockSize;
}

bool CryptBase::CheckHeader(const EncryptedFileHeader& header)
{
    return header.headerSize == EncryptedFileHeader::kSize && header.cipherKind >= 1 && header.cipherKind <= 3 &&
           std::memcmp(header.marker, "----", 4) == 0 && header.terminator == 0;
}

// Both header operations keep the caller's position unless it was 0, in
// which case the file is left just after the header.
HRESULT CryptBase::ReadHeader(HANDLE file, EncryptedFileHeader& header)
{
    std::memset(&header, 0, sizeof(header));
    LARGE_INTEGER zero{}, position{};
    if (!::SetFilePointerEx(file, zero, &position, FILE_CURRENT))
        return E_FAIL;
    if (position.QuadPart != 0)
        ::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    DWORD done = 0;
    const BOOL read = ::ReadFile(file, &header, sizeof(header), &done, nullptr);
    if (position.QuadPart != 0)
        ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    // ReadFile also succeeds at the end of a file, so a file shorter than the header shows only in
    // the byte count.
    return read && done == sizeof(header) ? S_OK : E_FAIL;
}

HRESULT CryptBase::WriteHeader(HANDLE file, const EncryptedFileHeader& header)
{
    if (header.headerSize != EncryptedFileHeader::kSize)
        return E_INVALIDARG;
    LARGE_INTEGER zero{}, position{};
    if (!::SetFilePointerEx(file, zero, &position, FILE_CURRENT))
        return CryptResult::FromLastError();
    if (position.QuadPart != 0)
        ::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    DWORD done = 0;
    const BOOL written = ::WriteFile(file, &header, header.headerSize, &done, nullptr);
    // Taken before the position is restored, because that call may overwrite the last error.
    const DWORD error = written ? (done == header.headerSize ? 0 : ERROR_WRITE_FAULT) : ::GetLastError();
    if (position.QuadPart != 0)
        ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    return error ? CryptResult::FromWin32(error) : S_OK;
}

bool CryptBase::IsEncryptedFile(const wchar_t* file)
{
    win32::File in;
    if (!file || !in.OpenRead(file))
        return false;
    EncryptedFileHeader header;
    return SUCCEEDED(ReadHeader(in.Get(), header)) && CheckHeader(header);
}

HRESULT CryptBase::OpenEncryptedFile(const wchar_t* file, win32::File& in, EncryptedFileHeader& header)
{
    if (!in.OpenRead(file))
        return CryptResult::FromLastError();
    if (FAILED(ReadHeader(in.Get(), header)))
        return E_FAIL;
    return S_OK;
}

HRESULT CryptBase::GetFileAlgorithm(const wchar_t* file, ALG_ID* algorithm)
{
    if (!file || !*file || !algorithm)
        return E_INVALIDARG;
    win32::File in;
    EncryptedFileHeader header;
    if (const HRESULT opened = OpenEncryptedFile(file, in, header); opened != S_OK)
        return opened;
    // Every algorithm without a number of its own has kind 0, so the header cannot tell them
    // apart; this object's id is the answer only if its kind is 0 too.
    if (header.cipherKind == 0) {
        if (CipherKind(GetAlgorithm()) != 0)
            return E_INVALIDARG;
        *algorithm = GetAlgorithm();
        return S_OK;
    }
    for (const auto& [id, kind] : m_kinds)
        if (kind == header.cipherKind) {
            *algorithm = id;
            return S_OK;
        }
    return E_INVALIDARG;
}
