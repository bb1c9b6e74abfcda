/*
 * Encrypts and decrypts bytes by XOR with a keystream from three keys that each plain byte
 * changes. The password sets the starting keys; the header must then pass through MakeHeader or
 * CheckHeader before any data, because both directions have to feed the same plain bytes in the
 * same order. One object therefore serves one entry.
 */
#include "platform/zip/ZipCrypto.h"

#include <windows.h>
#include <zlib.h>

#include <random>

namespace zip {

namespace {
inline std::uint32_t CrcByte(std::uint32_t crc, std::uint8_t b)
{
    static const z_crc_t* table = get_crc_table();
    return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}
}

ZipCrypto::ZipCrypto(const std::string& password) : m_keys{0x12345678u, 0x23456789u, 0x34567890u}
{
    for (char c : password)
        Update(static_cast<std::uint8_t>(c));
}

ZipCrypto::~ZipCrypto()
{
    ::SecureZeroMemory(m_keys, sizeof(m_keys));
}

std::uint8_t ZipCrypto::StreamByte() const
{
    std::uint16_t temp = static_cast<std::uint16_t>(m_keys[2] | 2);
    return static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
}

void ZipCrypto::Update(std::uint8_t plain)
{
    m_keys[0] = CrcByte(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
    m_keys[2] = CrcByte(m_keys[2], static_cast<std::uint8_t>(m_keys[1] >> 24));
}

void ZipCrypto::Encrypt(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        // The keys advance on the plain byte, so it is kept before being overwritten; Decrypt
        // updates after its XOR for the same reason.
        std::uint8_t plain = data[i];
        data[i] = plain ^ StreamByte();
        Update(plain);
    }
}

void ZipCrypto::Decrypt(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        data[i] ^= StreamByte();
        Update(data[i]);
    }
}

void ZipCrypto::MakeHeader(std::uint8_t header[12], std::uint8_t check)
{
    std::random_device random;
    for (int i = 0; i < 11; ++i)
        header[i] = static_cast<std::uint8_t>(random());
    header[11] = check;
    Encrypt(header, 12);
}

bool ZipCrypto::CheckHeader(std::uint8_t header[12], std::uint8_t check)
{
    // This also moves the keys to where the data starts. One matching byte does not prove the
    // password: a wrong one passes about once in 256.
    Decrypt(header, 12);
    return header[11] == check;
}

} // namespace zip
