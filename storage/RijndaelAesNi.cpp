// The AES instructions of x86-64 processors (AES-NI) for whole blocks in
// ECB mode. The round keys are the table engine's, byte for byte: the
// encryption schedule is the standard one, and the decryption schedule is
// already in the equivalent inverse cipher's order with InvMixColumns
// applied, which is exactly what AESDEC expects. Only called after cpuid
// reported the instructions.
#include "storage/RijndaelAesNi.h"

#include <cpuid.h>
#include <immintrin.h>

namespace {

#define ZT_AES __attribute__((target("aes,sse2"), always_inline)) inline

constexpr std::size_t kLanes = 8;   // blocks in flight: covers the instruction's latency

template <int Rounds>
ZT_AES void LoadKeys(const std::uint32_t* roundKeys, __m128i* k)
{
    for (int r = 0; r <= Rounds; ++r)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 4 * r));
}

template <int Rounds, bool Encrypting>
__attribute__((target("aes,sse2"))) void Run(const std::uint32_t* roundKeys, const std::uint8_t* in,
                                              std::uint8_t* out, std::size_t blocks)
{
    __m128i k[Rounds + 1];
    LoadKeys<Rounds>(roundKeys, k);
    std::size_t b = 0;
    for (; b + kLanes <= blocks; b += kLanes) {
        __m128i v[kLanes];
        for (std::size_t n = 0; n < kLanes; ++n)
            v[n] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (b + n))), k[0]);
        for (int r = 1; r < Rounds; ++r)
            for (std::size_t n = 0; n < kLanes; ++n)
                v[n] = Encrypting ? _mm_aesenc_si128(v[n], k[r]) : _mm_aesdec_si128(v[n], k[r]);
        for (std::size_t n = 0; n < kLanes; ++n) {
            v[n] = Encrypting ? _mm_aesenclast_si128(v[n], k[Rounds]) : _mm_aesdeclast_si128(v[n], k[Rounds]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (b + n)), v[n]);
        }
    }
    for (; b < blocks; ++b) {
        __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b)), k[0]);
        for (int r = 1; r < Rounds; ++r)
            v = Encrypting ? _mm_aesenc_si128(v, k[r]) : _mm_aesdec_si128(v, k[r]);
        v = Encrypting ? _mm_aesenclast_si128(v, k[Rounds]) : _mm_aesdeclast_si128(v, k[Rounds]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), v);
    }
}

template <bool Encrypting>
void Dispatch(int rounds, const std::uint32_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
              std::size_t blocks)
{
    switch (rounds) {
    case 10: Run<10, Encrypting>(roundKeys, in, out, blocks); break;
    case 12: Run<12, Encrypting>(roundKeys, in, out, blocks); break;
    case 14: Run<14, Encrypting>(roundKeys, in, out, blocks); break;
    default: break;
    }
}

} // namespace

namespace aesni {

bool Available()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (ecx & bit_AES) != 0 && (edx & bit_SSE2) != 0;
}

void EncryptBlocks(int rounds, const std::uint32_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks)
{
    Dispatch<true>(rounds, roundKeys, in, out, blocks);
}

void DecryptBlocks(int rounds, const std::uint32_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks)
{
    Dispatch<false>(rounds, roundKeys, in, out, blocks);
}

} // namespace aesni
