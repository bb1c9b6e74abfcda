#pragma once
// MD5 (RFC 1321) with a lowercase hexadecimal result. One object gives one
// digest at a time; its state is wiped when it goes away, since it hashes
// passwords.
#include <cstddef>
#include <cstdint>

class Md5Digest {
public:
    Md5Digest() = default;
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;
    ~Md5Digest();

    // The digest of exactly `length` bytes as 32 lowercase hex characters;
    // valid until the next call or the object's end. Wide strings are hashed
    // as their UTF-16LE bytes: pass the text and twice its length.
    const wchar_t* HexDigest(const void* data, std::size_t length);

    // The 16 bytes of the last digest.
    const std::uint8_t* Bytes() const { return m_digest; }

private:
    void Reset();
    void Update(const std::uint8_t* data, std::size_t length);
    void Finish();
    void Transform(const std::uint8_t block[64]);

    std::uint32_t m_state[4] = {};
    std::uint8_t m_buffer[64] = {};
    std::uint32_t m_bitCount[2] = {};
    std::size_t m_buffered = 0;
    std::uint8_t m_digest[16] = {};
    wchar_t m_hex[33] = {};
};
