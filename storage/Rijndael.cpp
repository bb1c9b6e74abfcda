/*
 * Turns 16-byte blocks into AES ciphertext and back, either with table lookups or by handing them
 * to the aesni functions. Configure fixes the sizes, a Prepare call expands the key and settles
 * which of the two paths the engine takes, and the block calls then run over that schedule.
 * PrepareDecryption rewrites the expanded key for the inverse rounds, so an engine serves one
 * direction until it is prepared again. The tables are computed from byte arithmetic rather than
 * listed, and both paths read the same round keys.
 */
#include "storage/Rijndael.h"

#include "storage/RijndaelAesNi.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <utility>

struct Rijndael::Tables {
    std::uint8_t inverse[256];
    std::uint8_t sbox[256];
    std::uint8_t inverseSbox[256];
    // Indexed from 1, as ExpandKey divides a word index of at least Nk by Nk. With 128-bit blocks
    // the highest index read is 10, for a 128-bit key (word 40 / 4).
    std::uint32_t roundConstants[60];
    std::uint32_t t[4][256];      // full encryption rounds
    std::uint32_t last[4][256];   // final encryption round
    std::uint32_t i[4][256];      // full decryption rounds
    std::uint32_t ilast[4][256];  // final decryption round
};

namespace {

// Multiplies in AES's field GF(2^8) by shift and add, where adding is XOR. When doubling pushes
// out the top bit, 0x1B folds it back in: Multiply(0x80, 2) is 0x1B, while Multiply(0x57, 2) is
// plainly 0xAE. The loop ends after at most eight turns, once b has no bits left.
std::uint8_t Multiply(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return product;
}

// n must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t Pack(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return static_cast<std::uint32_t>(b0) | static_cast<std::uint32_t>(b1) << 8 |
           static_cast<std::uint32_t>(b2) << 16 | static_cast<std::uint32_t>(b3) << 24;
}

// memcpy lets p have any alignment. The word takes the machine's byte order, which must be
// little-endian to agree with Pack and B0 to B3, where byte 0 is the lowest.
inline std::uint32_t Load(const std::uint8_t* p)
{
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline void Store(std::uint8_t* p, std::uint32_t w) { std::memcpy(p, &w, 4); }

// The steps depend on each other: the S-box needs the inverses, the inverse S-box needs the
// finished S-box, and the round tables need both.
void Build(Rijndael::Tables& t)
{
    // Zero has no inverse in the field; AES maps it to itself.
    t.inverse[0] = 0;
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b)
            if (Multiply(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)) == 1) {
                t.inverse[a] = static_cast<std::uint8_t>(b);
                break;
            }
    // The S-box value is the inverse XORed with its own rotations by 1 to 4 bits and then with
    // 0x63. For a = 1 the inverse is 1, the rotations make it 0x1F, and the entry becomes 0x7C.
    for (int a = 0; a < 256; ++a) {
        const std::uint8_t x = t.inverse[a];
        std::uint8_t s = x;
        for (int r = 1; r <= 4; ++r)
            s ^= static_cast<std::uint8_t>((x << r) | (x >> (8 - r)));
        t.sbox[a] = static_cast<std::uint8_t>(s ^ 0x63);
    }
    for (int a = 0; a < 256; ++a)
        t.inverseSbox[t.sbox[a]] = static_cast<std::uint8_t>(a);
    t.roundConstants[0] = 0;
    t.roundConstants[1] = 1;
    // Each constant doubles the one before in the field, so after 0x80 at index 8 come 0x1B and
    // 0x36 rather than values beyond a byte.
    for (int r = 2; r <= 58; ++r)
        t.roundConstants[r] = Multiply(static_cast<std::uint8_t>(t.roundConstants[r - 1]), 2);
    t.roundConstants[59] = 0;
    for (int a = 0; a < 256; ++a) {
        const std::uint8_t s = t.sbox[a], is = t.inverseSbox[a];
        // One lookup does SubBytes and MixColumns for one byte: the word holds the byte's
        // contribution to all four rows of its column. For a = 0, s is 0x63 and enc is 0xA56363C6.
        const std::uint32_t enc = Pack(Multiply(s, 2), s, s, Multiply(s, 3));
        // The same for decryption, with the InvMixColumns factors 14, 9, 13 and 11 over the
        // inverse S-box.
        const std::uint32_t dec = Pack(Multiply(is, 14), Multiply(is, 9), Multiply(is, 13), Multiply(is, 11));
        for (int k = 0; k < 4; ++k) {
            // Table k serves the byte in row k, whose contribution is that of row 0 turned by k
            // bytes. The test for k = 0 keeps RotateLeft from shifting by 32.
            t.t[k][a] = k ? RotateLeft(enc, 8 * k) : enc;
            t.i[k][a] = k ? RotateLeft(dec, 8 * k) : dec;
            // The final round has no MixColumns, so these entries hold just the substituted byte,
            // moved to its row.
            t.last[k][a] = static_cast<std::uint32_t>(s) << (8 * k);
            t.ilast[k][a] = static_cast<std::uint32_t>(is) << (8 * k);
        }
    }
}

// Built once per process; C++ guarantees one builder even when several
// threads arrive at the same time.
const Rijndael::Tables& SharedTables()
{
    // The storage has static lifetime and is never freed, so the pointer an engine keeps in
    // m_tables stays valid for as long as the process runs.
    static const Rijndael::Tables* const tables = [] {
        static Rijndael::Tables storage;
        Build(storage);
        return &storage;
    }();
    return *tables;
}

inline std::uint8_t B0(std::uint32_t w) { return static_cast<std::uint8_t>(w); }
inline std::uint8_t B1(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 8); }
inline std::uint8_t B2(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 16); }
inline std::uint8_t B3(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 24); }

// The rounds must really be inlined: as calls they cost a third of the speed.
#define ZT_INLINE __attribute__((always_inline))

// One straight code path per round count: the rounds (and the blocks taken
// side by side) are unrolled by the fold expressions below. ECB blocks are
// independent, so several go through each round together and their table
// lookups overlap.
template <int Rounds, std::size_t Lanes>
void EncryptRounds(const Rijndael::Tables& tb, const std::uint32_t* rk, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint32_t s[Lanes][4];
    const auto& T = tb.t;
    const auto& L = tb.last;
    // Calls step(0) to step(Lanes - 1) through a comma fold, which leaves no loop counter at run
    // time.
    auto lanes = [](auto&& step) ZT_INLINE {
        [&]<std::size_t... N>(std::index_sequence<N...>) ZT_INLINE { (step(N), ...); }(std::make_index_sequence<Lanes>{});
    };
    // All lanes are read into s before any output is written, which is what lets in and out be the
    // same buffer.
    lanes([&](std::size_t n) ZT_INLINE {
        for (int c = 0; c < 4; ++c)
            s[n][c] = Load(in + 16 * n + 4 * c) ^ rk[c];
    });
    // ShiftRows is in the choice of words: row r of column c comes from column c + r, modulo 4.
    // Every new word reads all four old ones, so t0 to t3 must be complete before v is
    // overwritten.
    auto round = [&](const std::uint32_t* k) ZT_INLINE {
        lanes([&](std::size_t n) ZT_INLINE {
            std::uint32_t* v = s[n];
            const std::uint32_t t0 = T[0][B0(v[0])] ^ T[1][B1(v[1])] ^ T[2][B2(v[2])] ^ T[3][B3(v[3])] ^ k[0];
            const std::uint32_t t1 = T[0][B0(v[1])] ^ T[1][B1(v[2])] ^ T[2][B2(v[3])] ^ T[3][B3(v[0])] ^ k[1];
            const std::uint32_t t2 = T[0][B0(v[2])] ^ T[1][B1(v[3])] ^ T[2][B2(v[0])] ^ T[3][B3(v[1])] ^ k[2];
            const std::uint32_t t3 = T[0][B0(v[3])] ^ T[1][B1(v[0])] ^ T[2][B2(v[1])] ^ T[3][B3(v[2])] ^ k[3];
            v[0] = t0; v[1] = t1; v[2] = t2; v[3] = t3;
        });
    };
    // Runs the full rounds in order with round keys 1 to Rounds - 1. Key 0 went in while loading
    // and key Rounds is left for the final round; with 10 rounds that one starts at word 40.
    [&]<std::size_t... R>(std::index_sequence<R...>) ZT_INLINE { (round(rk + 4 * (R + 1)), ...); }(
        std::make_index_sequence<Rounds - 1>{});
    const std::uint32_t* k = rk + 4 * Rounds;
    lanes([&](std::size_t n) ZT_INLINE {
        const std::uint32_t* v = s[n];
        std::uint8_t* o = out + 16 * n;
        Store(o, L[0][B0(v[0])] ^ L[1][B1(v[1])] ^ L[2][B2(v[2])] ^ L[3][B3(v[3])] ^ k[0]);
        Store(o + 4, L[0][B0(v[1])] ^ L[1][B1(v[2])] ^ L[2][B2(v[3])] ^ L[3][B3(v[0])] ^ k[1]);
        Store(o + 8, L[0][B0(v[2])] ^ L[1][B1(v[3])] ^ L[2][B2(v[0])] ^ L[3][B3(v[1])] ^ k[2]);
        Store(o + 12, L[0][B0(v[3])] ^ L[1][B1(v[0])] ^ L[2][B2(v[1])] ^ L[3][B3(v[2])] ^ k[3]);
    });
}

// The mirror of EncryptRounds. It walks the round keys upwards too, so it needs the schedule as
// PrepareDecryption leaves it, reversed and with the inner keys transformed.
template <int Rounds, std::size_t Lanes>
void DecryptRounds(const Rijndael::Tables& tb, const std::uint32_t* rk, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint32_t s[Lanes][4];
    const auto& I = tb.i;
    const auto& L = tb.ilast;
    auto lanes = [](auto&& step) ZT_INLINE {
        [&]<std::size_t... N>(std::index_sequence<N...>) ZT_INLINE { (step(N), ...); }(std::make_index_sequence<Lanes>{});
    };
    lanes([&](std::size_t n) ZT_INLINE {
        for (int c = 0; c < 4; ++c)
            s[n][c] = Load(in + 16 * n + 4 * c) ^ rk[c];
    });
    // Inverse ShiftRows turns the other way: row r of column c comes from column c - r, modulo 4,
    // hence the order v[0], v[3], v[2], v[1].
    auto round = [&](const std::uint32_t* k) ZT_INLINE {
        lanes([&](std::size_t n) ZT_INLINE {
            std::uint32_t* v = s[n];
            const std::uint32_t t0 = I[0][B0(v[0])] ^ I[1][B1(v[3])] ^ I[2][B2(v[2])] ^ I[3][B3(v[1])] ^ k[0];
            const std::uint32_t t1 = I[0][B0(v[1])] ^ I[1][B1(v[0])] ^ I[2][B2(v[3])] ^ I[3][B3(v[2])] ^ k[1];
            const std::uint32_t t2 = I[0][B0(v[2])] ^ I[1][B1(v[1])] ^ I[2][B2(v[0])] ^ I[3][B3(v[3])] ^ k[2];
            const std::uint32_t t3 = I[0][B0(v[3])] ^ I[1][B1(v[2])] ^ I[2][B2(v[1])] ^ I[3][B3(v[0])] ^ k[3];
            v[0] = t0; v[1] = t1; v[2] = t2; v[3] = t3;
        });
    };
    [&]<std::size_t... R>(std::index_sequence<R...>) ZT_INLINE { (round(rk + 4 * (R + 1)), ...); }(
        std::make_index_sequence<Rounds - 1>{});
    const std::uint32_t* k = rk + 4 * Rounds;
    lanes([&](std::size_t n) ZT_INLINE {
        const std::uint32_t* v = s[n];
        std::uint8_t* o = out + 16 * n;
        Store(o, L[0][B0(v[0])] ^ L[1][B1(v[3])] ^ L[2][B2(v[2])] ^ L[3][B3(v[1])] ^ k[0]);
        Store(o + 4, L[0][B0(v[1])] ^ L[1][B1(v[0])] ^ L[2][B2(v[3])] ^ L[3][B3(v[2])] ^ k[1]);
        Store(o + 8, L[0][B0(v[2])] ^ L[1][B1(v[1])] ^ L[2][B2(v[0])] ^ L[3][B3(v[3])] ^ k[2]);
        Store(o + 12, L[0][B0(v[3])] ^ L[1][B1(v[2])] ^ L[2][B2(v[1])] ^ L[3][B3(v[0])] ^ k[3]);
    });
}

constexpr std::size_t kLanes = 2;

// Takes the blocks in pairs and any remainder singly: five blocks make two pairs and one single.
// Zero blocks touch neither buffer.
template <bool Encrypting, int Rounds>
void RunBlocks(const Rijndael::Tables& tb, const std::uint32_t* rk, const std::uint8_t* in, std::uint8_t* out,
               std::size_t blocks)
{
    std::size_t b = 0;
    for (; b + kLanes <= blocks; b += kLanes) {
        if constexpr (Encrypting)
            EncryptRounds<Rounds, kLanes>(tb, rk, in + 16 * b, out + 16 * b);
        else
            DecryptRounds<Rounds, kLanes>(tb, rk, in + 16 * b, out + 16 * b);
    }
    for (; b < blocks; ++b) {
        if constexpr (Encrypting)
            EncryptRounds<Rounds, 1>(tb, rk, in + 16 * b, out + 16 * b);
        else
            DecryptRounds<Rounds, 1>(tb, rk, in + 16 * b, out + 16 * b);
    }
}

// cpuid and the environment are asked once per process.
bool ProcessorHasAes()
{
    static const bool available = [] {
        wchar_t value[8] = {};
        const DWORD length = ::GetEnvironmentVariableW(L"ZENTAVO_AES_TABLES", value, 8);
        // The call returns 0 for an unset or empty variable and the needed size when the value
        // does not fit, so only values of 1 to 7 characters count. "0" alone does not force the
        // tables; "1" or "00" does.
        const bool forced = length > 0 && length < 8 && !(value[0] == L'0' && value[1] == 0);
        return !forced && aesni::Available();
    }();
    return available;
}

// Relaxed access is enough, since the flag stands alone and no other data is published through it.
std::atomic<bool> g_processorAllowed{true};

} // namespace

bool Rijndael::UsesProcessorInstructions()
{
    return g_processorAllowed.load(std::memory_order_relaxed) && ProcessorHasAes();
}

void Rijndael::AllowProcessorInstructions(bool allowed)
{
    g_processorAllowed.store(allowed, std::memory_order_relaxed);
}

// SecureZeroMemory is used because a plain memset of an object about to die may be optimised away.
Rijndael::~Rijndael()
{
    ::SecureZeroMemory(m_roundKeys, sizeof(m_roundKeys));
}

bool Rijndael::BuildTables()
{
    // Reading an entry is what triggers the build; 0x63 is the S-box value of 0, so the comparison
    // also shows that the tables are filled.
    return SharedTables().sbox[0] == 0x63;
}

std::uint8_t Rijndael::SBox(std::uint8_t value) { return SharedTables().sbox[value]; }
std::uint8_t Rijndael::InverseSBox(std::uint8_t value) { return SharedTables().inverseSbox[value]; }

// Rounds depend on the larger of the two sizes: a 128-bit key with 256-bit blocks reads row 2,
// column 0 and gives 14. The fields are cleared first, so a refused size cannot leave an earlier
// configuration in force.
void Rijndael::Configure(int keyBits, int blockBits)
{
    static constexpr int kRounds[3][3] = {{10, 12, 14}, {12, 12, 14}, {14, 14, 14}};
    m_nb = m_nk = m_nr = 0;
    auto index = [](int bits) { return bits == 128 ? 0 : bits == 192 ? 1 : bits == 256 ? 2 : -1; };
    const int k = index(keyBits), b = index(blockBits);
    if (k < 0 || b < 0)
        return;
    m_nb = blockBits / 32;
    m_nk = keyBits / 32;
    m_nr = kRounds[b][k];
}

// Reads 4 * Nk bytes of key and fills Nb * (Nr + 1) words: 44, 52 or 60 for 128-, 192- or 256-bit
// keys. The path is chosen here, so a later AllowProcessorInstructions leaves a prepared engine as
// it is.
void Rijndael::ExpandKey(const std::uint8_t* key)
{
    m_tables = &SharedTables();
    m_processor = UsesProcessorInstructions();
    const auto& tb = *m_tables;
    const int total = m_nb * (m_nr + 1);
    auto subWord = [&](std::uint32_t w) {
        return Pack(tb.sbox[B0(w)], tb.sbox[B1(w)], tb.sbox[B2(w)], tb.sbox[B3(w)]);
    };
    for (int i = 0; i < m_nk; ++i)
        m_roundKeys[i] = Load(key + 4 * i);
    for (int i = m_nk; i < total; ++i) {
        std::uint32_t t = m_roundKeys[i - 1];
        // The first word of each key-length group is rotated by one byte, substituted and given a
        // round constant. In little-endian words the rotation is a right turn by 8 bits, and the
        // constant lands in the first byte.
        if (i % m_nk == 0)
            t = subWord((t >> 8) | (t << 24)) ^ tb.roundConstants[i / m_nk];
        else if (m_nk > 6 && i % m_nk == 4)
            t = subWord(t);
        m_roundKeys[i] = m_roundKeys[i - m_nk] ^ t;
    }
}

bool Rijndael::PrepareEncryption(const std::uint8_t* key)
{
    if (m_nb != 4)
        return false;
    ExpandKey(key);
    return true;
}

bool Rijndael::PrepareDecryption(const std::uint8_t* key)
{
    if (m_nb != 4)
        return false;
    ExpandKey(key);
    const auto& tb = *m_tables;
    // Applies InvMixColumns to all round keys but the first and last. The decryption tables have
    // the inverse S-box built in, so looking up sbox[x] cancels it and leaves only the column
    // mixing.
    for (int w = m_nb; w < m_nb * m_nr; ++w) {
        const std::uint32_t v = m_roundKeys[w];
        m_roundKeys[w] = tb.i[0][tb.sbox[B0(v)]] ^ tb.i[1][tb.sbox[B1(v)]] ^ tb.i[2][tb.sbox[B2(v)]] ^
                         tb.i[3][tb.sbox[B3(v)]];
    }
    // Reverses the order of the round keys while keeping the words within each. With 10 rounds, 0
    // swaps with 10 and so on to 4 with 6, and key 5 stays put.
    for (int r = 0; r < m_nr / 2 + (m_nr % 2); ++r) {
        const int other = m_nr - r;
        if (other <= r)
            break;
        for (int c = 0; c < m_nb; ++c)
            std::swap(m_roundKeys[r * m_nb + c], m_roundKeys[other * m_nb + c]);
    }
    return true;
}

void Rijndael::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    EncryptBlocks(in, out, 1);
}

void Rijndael::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    DecryptBlocks(in, out, 1);
}

void Rijndael::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    if (m_processor) {
        aesni::EncryptBlocks(m_nr, m_roundKeys, in, out, blocks);
        return;
    }
    // The round count becomes a template argument here. An engine without a valid configuration
    // has 0 rounds and leaves out untouched.
    switch (m_nr) {
    case 10: RunBlocks<true, 10>(*m_tables, m_roundKeys, in, out, blocks); break;
    case 12: RunBlocks<true, 12>(*m_tables, m_roundKeys, in, out, blocks); break;
    case 14: RunBlocks<true, 14>(*m_tables, m_roundKeys, in, out, blocks); break;
    default: break;
    }
}

void Rijndael::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    if (m_processor) {
        aesni::DecryptBlocks(m_nr, m_roundKeys, in, out, blocks);
        return;
    }
    switch (m_nr) {
    case 10: RunBlocks<false, 10>(*m_tables, m_roundKeys, in, out, blocks); break;
    case 12: RunBlocks<false, 12>(*m_tables, m_roundKeys, in, out, blocks); break;
    case 14: RunBlocks<false, 14>(*m_tables, m_roundKeys, in, out, blocks); break;
    default: break;
    }
}
