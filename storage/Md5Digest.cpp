/*
 * Computes an MD5 digest in one call and renders it as hex text. HexDigest resets the chaining
 * state, feeds the input through Update, which hands each full 64-byte block to Transform, and
 * lets Finish pad the rest and write out the digest bytes. The steps share the member state, block
 * buffer and bit count, so one object must not be used by two threads at once.
 */
#include "storage/Md5Digest.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// Entry i is added in step i of Transform; changing any value changes every digest and so every
// key or comparison built on one.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// One row for each group of 16 steps, the same split that Transform uses to choose its mixing
// function.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The shifts in kShift run from 4 to 23, so 32 - n stays between 9 and 28; n = 0 would shift by
// 32, which is undefined.
inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

} // namespace

// SecureZeroMemory is used because the compiler may drop a plain memset on an object about to die.
// The members are plain arrays and counters, so the whole object can be overwritten.
Md5Digest::~Md5Digest()
{
    ::SecureZeroMemory(this, sizeof(*this));
}

const wchar_t* Md5Digest::HexDigest(const void* data, std::size_t length)
{
    Reset();
    Update(static_cast<const std::uint8_t*>(data), length);
    Finish();
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    // High nibble first: the byte 0xAF becomes "af".
    for (int i = 0; i < 16; ++i) {
        m_hex[2 * i] = kDigits[m_digest[i] >> 4];
        m_hex[2 * i + 1] = kDigits[m_digest[i] & 0x0F];
    }
    m_hex[32] = L'\0';
    return m_hex;
}

void Md5Digest::Reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    m_bitCount[0] = m_bitCount[1] = 0;
    m_buffered = 0;
}

void Md5Digest::Update(const std::uint8_t* data, std::size_t length)
{
    // The count is kept in bits, modulo 2^64, as two 32-bit halves; adding in 64 bits carries from
    // the low half into the high one.
    const std::uint64_t bits = (static_cast<std::uint64_t>(m_bitCount[1]) << 32 | m_bitCount[0]) +
                               (static_cast<std::uint64_t>(length) << 3);
    m_bitCount[0] = static_cast<std::uint32_t>(bits);
    m_bitCount[1] = static_cast<std::uint32_t>(bits >> 32);
    while (length > 0) {
        // With an empty buffer, 100 bytes are taken as 64, which are transformed, and then 36,
        // which wait in m_buffer. Between calls m_buffered is therefore below 64.
        const std::size_t take = std::min<std::size_t>(64 - m_buffered, length);
        std::memcpy(m_buffer + m_buffered, data, take);
        m_buffered += take;
        data += take;
        length -= take;
        if (m_buffered == 64) {
            Transform(m_buffer);
            m_buffered = 0;
        }
    }
}

void Md5Digest::Finish()
{
    // The message length is captured before any padding, because Update counts the padding bytes
    // as well. It is stored low byte first.
    std::uint8_t lengthBytes[8];
    for (int i = 0; i < 4; ++i) {
        lengthBytes[i] = static_cast<std::uint8_t>(m_bitCount[0] >> (8 * i));
        lengthBytes[4 + i] = static_cast<std::uint8_t>(m_bitCount[1] >> (8 * i));
    }
    std::uint8_t padding[64] = {0x80};
    // Fills up to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes buffered
    // the padding is 53 (3 + 53 + 8 = 64); with 60 it is also 60, giving 128 and a second block.
    // The result is 1 to 64, so the 0x80 byte is always present and the array suffices.
    const std::size_t padLength = m_buffered < 56 ? 56 - m_buffered : 120 - m_buffered;
    const std::uint32_t savedBits[2] = {m_bitCount[0], m_bitCount[1]};
    Update(padding, padLength);
    Update(lengthBytes, 8);
    m_bitCount[0] = savedBits[0];
    m_bitCount[1] = savedBits[1];
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            m_digest[4 * i + b] = static_cast<std::uint8_t>(m_state[i] >> (8 * b));
}

void Md5Digest::Transform(const std::uint8_t block[64])
{
    // Words are assembled byte by byte as little-endian, so the result does not depend on the
    // host's byte order or on the block's alignment.
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        // f mixes b, c and d; g picks the input word. Each group visits all 16 words in its own
        // order: step 16 starts at word 1, step 32 at word 5 and step 48 at word 0.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // d is saved before the shuffle overwrites it, and b is updated last because c needs its
        // old value.
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = next;
    }
    // The block's result is added to the previous state, which chains the blocks together.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    ::SecureZeroMemory(x, sizeof(x));
}
