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

// One round either way; the last one leaves out (Inv)MixColumns.
template <bool Encrypting, bool Last = false>
ZT_AES __m128i Round(__m128i v, __m128i key)
{
    if constexpr (Encrypting)
        return Last ? _mm_aesenclast_si128(v, key) : _mm_aesenc_si128(v, key);
    else
        return Last ? _mm_aesdeclast_si128(v, key) : _mm_aesdec_si128(v, key);
}

ZT_AES __m128i Load(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

ZT_AES void Store(std::uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Eight blocks in flight cover the instruction's latency. They are named
// values rather than an array, and the rounds are unrolled, so that the
// blocks stay in registers through all rounds (an array made the compiler
// store and reload every block around every instruction); the round key
// of each step is loaded once for all eight.
template <int Rounds, bool Encrypting>
__attribute__((target("aes,sse2"))) void Run(const std::uint32_t* roundKeys, const std::uint8_t* in,
                                              std::uint8_t* out, std::size_t blocks)
{
    __m128i k[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 4 * r));
    std::size_t b = 0;
    for (; b + 8 <= blocks; b += 8) {
        const std::uint8_t* src = in + 16 * b;
        __m128i v0 = _mm_xor_si128(Load(src), k[0]), v1 = _mm_xor_si128(Load(src + 16), k[0]);
        __m128i v2 = _mm_xor_si128(Load(src + 32), k[0]), v3 = _mm_xor_si128(Load(src + 48), k[0]);
        __m128i v4 = _mm_xor_si128(Load(src + 64), k[0]), v5 = _mm_xor_si128(Load(src + 80), k[0]);
        __m128i v6 = _mm_xor_si128(Load(src + 96), k[0]), v7 = _mm_xor_si128(Load(src + 112), k[0]);
#pragma GCC unroll 14
        for (int r = 1; r < Rounds; ++r) {
            const __m128i key = k[r];
            v0 = Round<Encrypting>(v0, key);
            v1 = Round<Encrypting>(v1, key);
            v2 = Round<Encrypting>(v2, key);
            v3 = Round<Encrypting>(v3, key);
            v4 = Round<Encrypting>(v4, key);
            v5 = Round<Encrypting>(v5, key);
            v6 = Round<Encrypting>(v6, key);
            v7 = Round<Encrypting>(v7, key);
        }
        std::uint8_t* dst = out + 16 * b;
        const __m128i last = k[Rounds];
        Store(dst, Round<Encrypting, true>(v0, last));
        Store(dst + 16, Round<Encrypting, true>(v1, last));
        Store(dst + 32, Round<Encrypting, true>(v2, last));
        Store(dst + 48, Round<Encrypting, true>(v3, last));
        Store(dst + 64, Round<Encrypting, true>(v4, last));
        Store(dst + 80, Round<Encrypting, true>(v5, last));
        Store(dst + 96, Round<Encrypting, true>(v6, last));
        Store(dst + 112, Round<Encrypting, true>(v7, last));
    }
    for (; b < blocks; ++b) {
        __m128i v = _mm_xor_si128(Load(in + 16 * b), k[0]);
#pragma GCC unroll 14
        for (int r = 1; r < Rounds; ++r)
            v = Round<Encrypting>(v, k[r]);
        Store(out + 16 * b, Round<Encrypting, true>(v, k[Rounds]));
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
