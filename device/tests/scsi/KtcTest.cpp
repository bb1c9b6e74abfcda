// The KTC controller against its simulated controller: the two small areas
// of its repartition, the set-password block as the controller receives it,
// and the current password that must be right (and short enough to leave
// the new one whole) before anything is written.
#include "device/chipsets/SpecificUSBChipsetKTC.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Derives only to reach m_capacity and m_secureSize, which the tests compare. The inherited
// constructors let StickUnderTest build it with the arguments of the chipset class.
class Ktc : public SpecificUSBChipsetKTC {
public:
    using SpecificUSBChipsetKTC::SpecificUSBChipsetKTC;
    uint64_t Capacity() const { return m_capacity; }
    uint64_t Secure() const { return m_secureSize; }
};

struct KtcStick : StickUnderTest<Ktc> {
    // The injected text is quoted so that one with a space stays a single setting: "password abc"
    // gives family=ktc capacity=16M inject="password abc". An empty text leaves the setting out.
    KtcStick(const std::string& serial, const std::string& inject = "")
        : StickUnderTest<Ktc>(serial, "family=ktc capacity=16M" +
                                          (inject.empty() ? std::string() : " inject=\"" + inject + "\""),
                              controller_type::kKtc)
    {
    }
    // Takes the eight bytes at offset 54 of a FAT12 or FAT16 boot sector, the type label padded
    // with spaces and without a terminator, hence the explicit length. After a failed read the
    // zeroed buffer gives eight NULs, which match no label.
    std::string BootType(uint32_t lba)
    {
        uint8_t sector[512] = {};
        EXPECT_TRUE(manager.ReadSectors(lba, 1, sector));
        return std::string(reinterpret_cast<char*>(sector) + 54, 8);
    }
};

std::string Hex(const std::string& text)
{
    std::string hex;
    char pair[3];
    // The unsigned type keeps a byte of 0x80 or more from being sign-extended; as a plain signed
    // char it would format as ffffff80 and be cut to "ff".
    for (unsigned char c : text) {
        std::snprintf(pair, 3, "%02x", c);
        hex += pair;
    }
    return hex;
}

TEST(Ktc, OpenReadsCapacityAndSecureSize)
{
    KtcStick t("KTOP0001", "password abc");
    ASSERT_TRUE(t.manager.Open());
    // (B + 1) x D x 1,984 with D = 4 / 2; info B's F = 16 blocks of 16 KB.
    EXPECT_EQ(t.manager.Capacity(), (16777216u / 1984 / 2) * 2 * 1984);
    // Worked through: 16,777,216 / 1984 is 8456, halved and doubled again it stays 8456, so the
    // capacity is 16,776,704. Less 16 x 16,384 = 262,144 that leaves 16,514,560 for the secure
    // area.
    EXPECT_EQ(t.manager.Secure(), t.manager.Capacity() - 16 * 16384);
}

TEST(Ktc, RepartitionLaysTwoSmallAreasAndAsksForAReplug)
{
    KtcStick t("KTRP0001");
    EXPECT_EQ(t.manager.Repartition(L"", L"NewPass1", L"hint", 8u << 20, 0, 0), kChipDoneReplug);
    EXPECT_EQ(t.BootType(0), "FAT12   ");
    // The second boot sector lies at LBA 128, the same number the password block carries as its
    // area value.
    EXPECT_EQ(t.BootType(128), "FAT12   ");
    EXPECT_EQ(t.Control("blocks"), "1");
    // Area value 128, no current password, the new one at 8, 24 and 40.
    const std::string block = t.Control("blockhex");
    // Two hex digits stand for one byte, so these are bytes 0 to 2: 00 80 is 128 with the high
    // byte first, and the last 00 is the length of the empty current password.
    EXPECT_EQ(block.substr(0, 6), "008000");
    EXPECT_EQ(block.substr(16, 16), Hex("NewPass1"));
    EXPECT_EQ(block.substr(48, 16), Hex("NewPass1"));
    EXPECT_EQ(block.substr(80, 16), Hex("NewPass1"));
    EXPECT_EQ(t.manager.Secure(), 8u << 20);
    EXPECT_EQ(t.manager.GetHint(), L"hint");
    EXPECT_TRUE(t.notifier.errors.empty());
}

TEST(Ktc, CurrentPasswordComesFirst)
{
    struct Case {
        const char* serial;
        const char* stored;
        const wchar_t* current;
        long answer;
        const char* errors;
        const char* blocks;
    };
    // In the second row the password is correct and still refused: its text starts at byte 3, so a
    // sixth character would land on byte 8, where the new password begins. Five characters are the
    // longest that fit.
    const Case cases[] = {
        {"KTCP0001", "abcde", L"wrong", kChipFailed, "1:263", "0"},     // a wrong password formats nothing
        {"KTCP0002", "abcdef", L"abcdef", kChipFailed, "1:273", "0"},   // would overwrite the new password
        {"KTCP0003", "abcde", L"abcde", kChipDoneReplug, "", "1"},
    };
    for (const Case& c : cases) {
        KtcStick t(c.serial, std::string("password ") + c.stored);
        EXPECT_EQ(t.manager.Repartition(c.current, L"Next1234", L"", 0, 0, 0), c.answer) << c.serial;
        EXPECT_EQ(t.notifier.errors.empty() ? "" : t.notifier.errors.front(), std::string(c.errors)) << c.serial;
        EXPECT_EQ(t.Control("blocks"), c.blocks) << c.serial;
        if (c.answer == kChipFailed) {
            // 2A is WRITE(10), so a count of zero shows that no sector was formatted before the
            // refusal.
            EXPECT_EQ(t.Commands("2A "), 0u) << c.serial;
            continue;
        }
        const std::string block = t.Control("blockhex");
        // Digits 4 to 15 are bytes 2 to 7: the length 05, then the five characters, right up to
        // the new password at byte 8.
        EXPECT_EQ(block.substr(4, 12), "05" + Hex("abcde")) << c.serial;
        EXPECT_EQ(block.substr(16, 16), Hex("Next1234")) << c.serial;
    }
}

TEST(Ktc, LoginAndLimits)
{
    KtcStick t("KTLI0001", "password abc");
    EXPECT_FALSE(t.manager.Login(L"abd", 1));
    EXPECT_EQ(t.Control("loggedin"), "0");
    EXPECT_TRUE(t.manager.Login(L"abc", 1));
    EXPECT_EQ(t.Control("loggedin"), "1");
    EXPECT_FALSE(t.manager.IsLoggedIn());   // not tracked
    EXPECT_TRUE(t.manager.Logout(1));
    EXPECT_EQ(t.Control("loggedin"), "0");
    // The count is kept here because the later calls must all be answered without a command, the
    // refusals of 33 characters included.
    const unsigned sends = t.Sends();
    t.notifier.errors.clear();
    EXPECT_FALSE(t.manager.Login(std::wstring(33, L'x'), 1));
    EXPECT_FALSE(t.manager.SendPasswordBlock(std::wstring(33, L'x'), 128));
    EXPECT_EQ(t.Sends(), sends);
    EXPECT_EQ(t.notifier.errors, (std::vector<std::string>{"1:273", "1:273"}));
    // Both calls answer true with nothing sent, so true here is no sign that the controller took a
    // new password. SetHint sends nothing either, but answers false.
    EXPECT_TRUE(t.manager.SetPassword(L"x"));
    EXPECT_TRUE(t.manager.ChangePassword(L"a", L"b", L"c"));
    EXPECT_FALSE(t.manager.SetHint(L"h"));
    EXPECT_EQ(t.Sends(), sends);
}

}  // namespace
