#pragma once
// The AES (Rijndael, FIPS-197) block engine under AesCrypt: table-driven,
// little-endian words, 128-bit blocks with 128-, 192- or 256-bit keys. The
// lookup tables are shared by the whole process and built once, on first
// use, safely from any thread. One engine is used by one thread at a time.
// Where the processor has the AES instructions the blocks go through them
// (same bytes, several times faster); the tables remain the fallback, and
// the environment variable ZENTAVO_AES_TABLES=1 forces them for the whole
// process (for comparisons and tests).
#include <cstddef>
#include <cstdint>

class Rijndael {
public:
    struct Tables;

    Rijndael() = default;
    Rijndael(const Rijndael&) = delete;
    Rijndael& operator=(const Rijndael&) = delete;
    ~Rijndael();

    // Builds the shared tables unless they exist; true when they are ready.
    static bool BuildTables();
    static std::uint8_t SBox(std::uint8_t value);
    static std::uint8_t InverseSBox(std::uint8_t value);
    // True when engines prepared from now on use the processor's AES
    // instructions: cpuid reports them, ZENTAVO_AES_TABLES does not forbid
    // them and AllowProcessorInstructions(false) was not called.
    static bool UsesProcessorInstructions();
    // Lets (true, the default) or forbids engines prepared afterwards the
    // processor's instructions; the tables are used without them.
    static void AllowProcessorInstructions(bool allowed);

    // Sets Nb, Nk and Nr from the sizes (128, 192 or 256 bits each); other
    // sizes leave all three 0. Only 128-bit blocks can be prepared.
    void Configure(int keyBits, int blockBits);
    int BlockWords() const { return m_nb; }
    int KeyWords() const { return m_nk; }
    int Rounds() const { return m_nr; }

    // False when the engine is not configured for a 128-bit block.
    bool PrepareEncryption(const std::uint8_t* key);
    bool PrepareDecryption(const std::uint8_t* key);

    // One 16-byte block; the engine must be prepared for that direction.
    // in and out may be the same.
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    // Whole blocks, each on its own (ECB); in and out may be the same.
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;

private:
    void ExpandKey(const std::uint8_t* key);

    int m_nb = 0;
    int m_nk = 0;
    int m_nr = 0;
    std::uint32_t m_roundKeys[120] = {};
    const Tables* m_tables = nullptr;
    bool m_processor = false;   // chosen when the schedule was prepared
};
