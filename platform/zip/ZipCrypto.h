#pragma once
// The traditional PKWARE stream cipher of zip entries (the 12-byte header
// and the three keys). Keys are wiped when the object goes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zip {

class ZipCrypto {
public:
    explicit ZipCrypto(const std::string& password);
    ~ZipCrypto();
    ZipCrypto(const ZipCrypto&) = delete;
    ZipCrypto& operator=(const ZipCrypto&) = delete;

    void Encrypt(std::uint8_t* data, std::size_t size);
    void Decrypt(std::uint8_t* data, std::size_t size);

    // Fills a 12-byte header whose last byte is check, and encrypts it.
    void MakeHeader(std::uint8_t header[12], std::uint8_t check);
    // Decrypts a 12-byte header; true when its last byte equals check.
    bool CheckHeader(std::uint8_t header[12], std::uint8_t check);

private:
    std::uint8_t StreamByte() const;
    void Update(std::uint8_t plain);

    std::uint32_t m_keys[3];
};

} // namespace zip
