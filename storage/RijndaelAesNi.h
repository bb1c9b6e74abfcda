#pragma once
// Rijndael's blocks through the processor's AES instructions; the round keys
// are the table engine's (see Rijndael.cpp). Call only when Available().
#include <cstddef>
#include <cstdint>

namespace aesni {

// cpuid reports the AES instructions.
bool Available();
// Whole 16-byte blocks, ECB; rounds is 10, 12 or 14; in and out may be the same.
void EncryptBlocks(int rounds, const std::uint32_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks);
void DecryptBlocks(int rounds, const std::uint32_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks);

} // namespace aesni
