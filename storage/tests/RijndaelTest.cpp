/*
 * Checks the block cipher against published vectors in both directions, checks its S-boxes and
 * round counts, and compares the processor's AES instructions with the table code. An engine is
 * used in a fixed order: Configure, then PrepareEncryption or PrepareDecryption, then blocks.
 * Preparing settles which code the engine runs, so the tests wrap just that call when they want
 * the tables.
 */
#include "storage/Rijndael.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    // The bound i + 1 < size takes whole pairs of digits: "0a1" gives the one byte 0a, and an
    // empty string gives no bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

struct Vector {
    const char* name;
    int keyBits;
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 Appendix C.1, C.2 and C.3, and Appendix B.
const Vector kVectors[] = {
    {"C1", 128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C2", 192, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C3", 256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"B", 128, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
};

} // namespace

TEST(Rijndael, StandardVectorsEncryptAndDecryptBack)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.name);
        // BuildTables runs again for each vector and has to report success on the repeated calls
        // too.
        ASSERT_TRUE(Rijndael::BuildTables());
        Rijndael engine;
        engine.Configure(v.keyBits, 128);
        const auto key = FromHex(v.key), plain = FromHex(v.plain), expected = FromHex(v.cipher);
        std::uint8_t block[16];
        ASSERT_TRUE(engine.PrepareEncryption(key.data()));
        engine.EncryptBlock(plain.data(), block);
        EXPECT_EQ(std::vector<std::uint8_t>(block, block + 16), expected);
        ASSERT_TRUE(engine.PrepareDecryption(key.data()));
        // Source and target are the same buffer, so decryption has to work in place.
        engine.DecryptBlock(block, block);
        EXPECT_EQ(std::vector<std::uint8_t>(block, block + 16), plain);
    }
}

TEST(Rijndael, SBoxEndsAndRoundCounts)
{
    EXPECT_EQ(Rijndael::SBox(0), 0x63);
    EXPECT_EQ(Rijndael::InverseSBox(0), 0x52);
    EXPECT_EQ(Rijndael::SBox(0x53), 0xED);
    // Undoing the S-box for all 256 values also proves that no two inputs share an output.
    for (int a = 0; a < 256; ++a)
        ASSERT_EQ(Rijndael::InverseSBox(Rijndael::SBox(static_cast<std::uint8_t>(a))), a);

    Rijndael engine;
    engine.Configure(256, 128);
    EXPECT_EQ(engine.BlockWords(), 4);
    EXPECT_EQ(engine.KeyWords(), 8);
    EXPECT_EQ(engine.Rounds(), 14);
    engine.Configure(128, 256);
    // The larger of key and block sets the rounds: max(4, 8) words + 6 = 14 here, and max(6, 6) +
    // 6 = 12 below.
    EXPECT_EQ(engine.Rounds(), 14);
    engine.Configure(192, 192);
    EXPECT_EQ(engine.Rounds(), 12);
    // 100 bits is no valid key size: the earlier 192/192 setup is cleared to zeros instead of
    // being kept, and preparing a key is then refused.
    engine.Configure(100, 128);
    EXPECT_EQ(engine.BlockWords(), 0);
    EXPECT_EQ(engine.KeyWords(), 0);
    EXPECT_EQ(engine.Rounds(), 0);
    const std::uint8_t key[32] = {};
    EXPECT_FALSE(engine.PrepareEncryption(key));
}

namespace {

// Engines prepared inside it use the table code.
struct TablesOnly {
    TablesOnly() { Rijndael::AllowProcessorInstructions(false); }
    // The switch is static, shared by all engines, and goes back to true whatever it was before.
    // Scopes therefore must not nest: the end of an inner one would turn the instructions on
    // inside the outer one.
    ~TablesOnly() { Rijndael::AllowProcessorInstructions(true); }
};

} // namespace

TEST(Rijndael, ProcessorInstructionsAndTablesGiveTheSameBlocks)
{
    // Without the instructions both engines would run the table code and the comparison would
    // prove nothing.
    if (!Rijndael::UsesProcessorInstructions())
        GTEST_SKIP() << "this processor has no AES instructions";
    {
        TablesOnly tables;
        EXPECT_FALSE(Rijndael::UsesProcessorInstructions());
    }
    // The fixed seed gives the same keys and data on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.name);
        for (bool processor : {true, false}) {
            // The optional holds the switch off to the end of the loop pass, and stays empty when
            // the processor's turn comes.
            std::optional<TablesOnly> tables;
            if (!processor)
                tables.emplace();
            Rijndael engine;
            engine.Configure(v.keyBits, 128);
            const auto key = FromHex(v.key), plain = FromHex(v.plain);
            std::uint8_t block[16];
            ASSERT_TRUE(engine.PrepareEncryption(key.data()));
            engine.EncryptBlock(plain.data(), block);
            EXPECT_EQ(std::vector<std::uint8_t>(block, block + 16), FromHex(v.cipher)) << processor;
        }
    }
    // Every remainder of the sixteen blocks the 256-bit instructions take at
    // once and of the eight the 128-bit ones take after them.
    for (int keyBits : {128, 192, 256})
        for (std::size_t blocks : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u, 1000u, 1031u}) {
            // For example, 31 blocks split into 16 + 8 + 7, and 1031 into 64 * 16 + 7, which
            // leaves nothing for the step of eight.
            SCOPED_TRACE(testing::Message() << keyBits << " bits, " << blocks << " blocks");
            std::vector<std::uint8_t> key(32), plain(16 * blocks);
            for (auto& b : key)
                b = random();
            for (auto& b : plain)
                b = random();
            Rijndael fast, slow;
            fast.Configure(keyBits, 128);
            slow.Configure(keyBits, 128);
            ASSERT_TRUE(fast.PrepareEncryption(key.data()));
            {
                // Only the preparation of slow is inside the scope. The instructions are allowed
                // again when it encrypts, yet it stays on the tables.
                TablesOnly tables;
                ASSERT_TRUE(slow.PrepareEncryption(key.data()));
            }
            auto a = plain, b = plain;
            fast.EncryptBlocks(a.data(), a.data(), blocks);
            slow.EncryptBlocks(b.data(), b.data(), blocks);
            ASSERT_EQ(a, b);
            // With zero blocks both vectors are empty and equal, so the check would fail.
            if (blocks)
                EXPECT_NE(a, plain);
            ASSERT_TRUE(fast.PrepareDecryption(key.data()));
            {
                TablesOnly tables;
                ASSERT_TRUE(slow.PrepareDecryption(key.data()));
            }
            // The ciphertext is copied before fast decrypts it in place; slow needs the same
            // input.
            auto c = a;
            fast.DecryptBlocks(a.data(), a.data(), blocks);
            slow.DecryptBlocks(c.data(), c.data(), blocks);
            EXPECT_EQ(a, plain);
            EXPECT_EQ(c, plain);
        }
}
