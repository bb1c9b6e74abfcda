#pragma once
// The 41-byte header at offset 0 of every encrypted file. Its layout is fixed
// by the files already on users' devices: packed, little-endian, and the
// plain size is a 32-bit field (files of 4 GiB or more cannot be recorded).
#include <windows.h>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct EncryptedFileHeader {
    std::uint16_t headerSize;      // 41
    std::uint16_t cipherKind;      // 1 = 3DES-112 (CryptoAPI), 2 = AES-128, 3 = AES-256, 0 = other
    std::uint32_t plainSize;       // plain contents in bytes
    std::uint32_t plainAttributes; // FILE_ATTRIBUTE_* of the plain file
    FILETIME creationTime;
    FILETIME lastAccessTime;
    FILETIME lastWriteTime;
    char marker[4];                // "----"
    char terminator;               // 0

    static constexpr std::uint16_t kSize = 41;

    // A fresh header: the given kind, sizes, attributes and times zero.
    static EncryptedFileHeader Make(std::uint16_t kind)
    {
        EncryptedFileHeader header{};
        header.headerSize = kSize;
        header.cipherKind = kind;
        for (char& c : header.marker)
            c = '-';
        return header;
    }
};
#pragma pack(pop)

static_assert(sizeof(EncryptedFileHeader) == 41);
static_assert(offsetof(EncryptedFileHeader, plainSize) == 4);
static_assert(offsetof(EncryptedFileHeader, plainAttributes) == 8);
static_assert(offsetof(EncryptedFileHeader, creationTime) == 12);
static_assert(offsetof(EncryptedFileHeader, lastAccessTime) == 20);
static_assert(offsetof(EncryptedFileHeader, lastWriteTime) == 28);
static_assert(offsetof(EncryptedFileHeader, marker) == 36);
static_assert(offsetof(EncryptedFileHeader, terminator) == 40);
