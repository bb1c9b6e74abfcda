// The AES instructions of x86-64 processors (AES-NI) for whole blocks in
// ECB mode. The round keys are the table engine's, byte for byte: the
// encryption schedule is the standard one, and the decryption schedule is
// already in the equivalent inverse cipher's order with InvMixColumns
// applied, which is exactly what AESDEC expects. Only called after cpuid
// reported the instructions. Where the processor also has their 256-bit
// form (VAES with AVX, and the system saves the AVX registers), the bulk of
// a run goes two blocks to an instruction; the 128-bit code takes what is
// left over and every processor without them.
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

#define ZT_VAES __attribute__((target("vaes,avx2,aes,sse2"), always_inline)) inline

template <bool Encrypting, bool Last = false>
ZT_VAES __m256i WideRound(__m256i v, __m256i key)
{
    if constexpr (Encrypting)
        return Last ? _mm256_aesenclast_epi128(v, key) : _mm256_aesenc_epi128(v, key);
    else
        return Last ? _mm256_aesdeclast_epi128(v, key) : _mm256_aesdec_epi128(v, key);
}

ZT_VAES __m256i WideLoad(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

ZT_VAES void WideStore(std::uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Sixteen blocks at a time in eight 256-bit registers, each round key in
// both halves; as in Run, named values and unrolled rounds keep them in
// registers. Returns the blocks done, a multiple of 16.
template <int Rounds, bool Encrypting>
__attribute__((target("vaes,avx2,aes,sse2"))) std::size_t RunWide(const std::uint32_t* roundKeys,
                                                                  const std::uint8_t* in, std::uint8_t* out,
                                                                  std::size_t blocks)
{
    __m256i k[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r)
        k[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 4 * r)));
    std::size_t b = 0;
    for (; b + 16 <= blocks; b += 16) {
        const std::uint8_t* src = in + 16 * b;
        __m256i v0 = _mm256_xor_si256(WideLoad(src), k[0]), v1 = _mm256_xor_si256(WideLoad(src + 32), k[0]);
        __m256i v2 = _mm256_xor_si256(WideLoad(src + 64), k[0]), v3 = _mm256_xor_si256(WideLoad(src + 96), k[0]);
        __m256i v4 = _mm256_xor_si256(WideLoad(src + 128), k[0]), v5 = _mm256_xor_si256(WideLoad(src + 160), k[0]);
        __m256i v6 = _mm256_xor_si256(WideLoad(src + 192), k[0]), v7 = _mm256_xor_si256(WideLoad(src + 224), k[0]);
#pragma GCC unroll 14
        for (int r = 1; r < Rounds; ++r) {
            const __m256i key = k[r];
            v0 = WideRound<Encrypting>(v0, key);
            v1 = WideRound<Encrypting>(v1, key);
            v2 = WideRound<Encrypting>(v2, key);
            v3 = WideRound<Encrypting>(v3, key);
            v4 = WideRound<Encrypting>(v4, key);
            v5 = WideRound<Encrypting>(v5, key);
            v6 = WideRound<Encrypting>(v6, key);
            v7 = WideRound<Encrypting>(v7, key);
        }
        std::uint8_t* dst = out + 16 * b;
        const __m256i last = k[Rounds];
        WideStore(dst, WideRound<Encrypting, true>(v0, last));
        WideStore(dst + 32, WideRound<Encrypting, true>(v1, last));
        WideStore(dst + 64, WideRound<Encrypting, true>(v2, last));
        WideStore(dst + 96, WideRound<Encrypting, true>(v3, last));
        WideStore(dst + 128, WideRound<Encrypting, true>(v4, last));
        WideStore(dst + 160, WideRound<Encrypting, true>(v5, last));
        WideStore(dst + 192, WideRound<Encrypting, true>(v6, last));
        WideStore(dst + 224, WideRound<Encrypting, true>(v7, last));
    }
    _mm256_zeroupper();
    return b;
}

// cpuid and the system's saved register state are asked once per process.
bool WideAvailable()
{
    static const bool available = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return false;
        const bool avx = (ecx & bit_AVX) != 0 && (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AES) != 0;
        if (!avx)
            return false;
        unsigned xcr0 = 0, xcr0High = 0;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        if ((xcr0 & 6) != 6) // the system saves the SSE and AVX registers
            return false;
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
            return false;
        return (ebx & bit_AVX2) != 0 && (ecx & bit_VAES) != 0;
    }();
    return available;
}

template <int Rounds, bool Encrypting>
void RunBest(const std::uint32_t* roundKeys, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks)
{
    std::size_t done = 0;
    if (blocks >= 16 && WideAvailable())
        done = RunWide<Rounds, Encrypting>(roundKeys, in, out, blocks);
    if (done < blocks)
        Run<Rounds, Encrypting>(roundKeys, in + 16 * done, out + 16 * done, blocks - done);
}

template <bool Encrypting>
void Dispatch(int rounds, const std::uint32_t* roundKeys, const std::uint8_t* in, std::uint8_t* out,
              std::size_t blocks)
{
    switch (rounds) {
    case 10: RunBest<10, Encrypting>(roundKeys, in, out, blocks); break;
    case 12: RunBest<12, Encrypting>(roundKeys, in, out, blocks); break;
    case 14: RunBest<14, Encrypting>(roundKeys, in, out, blocks); break;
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
