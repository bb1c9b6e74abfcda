// The SM family against its simulated controller: the re-partition's
// answers and stages, the password and hint limits, and the stored
// password kept by an empty SetPassword.
#include "device/chipsets/SpecificUSBChipsetSM.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace controller_type;
using Sm = StickUnderTest<SpecificUSBChipsetSM>;

constexpr uint64_t kMb = 1 << 20;

bool LogHas(Sm& s, const std::string& text)
{
    // Matches anywhere in the log, not only at the start of a line as Commands does, which makes
    // it the stricter choice for proving that a command is absent.
    return s.Control("log").find(text) != std::string::npos;
}

// The rows run in order on one stick, so each starts from the layout the row before left. A
// re-plug is answered only when the CD area appears or disappears: row three asks for 2 MB and
// 1023 sectors, rounds down to the 2 MB already there, and gets the plain answer.
TEST(SmChipset, RepartitionAnswersReplugExactlyWhenTheCdAreaComesOrGoes)
{
    Sm s("SMCH0001", "family=sm capacity=16M", kSm);
    struct Step {
        uint64_t secure, cd;
        int mode;
        long answer;
        uint64_t secureAfter, cdAfter;
    } steps[] = {
        {3 * kMb + 1000, 0, 0, kChipDone, 3 * kMb, 0},                         // secure rounds to 512 KB
        {kMb, 2 * kMb + 100 * 512, 1, kChipDoneReplug, kMb, 2 * kMb},          // a CD area comes
        {kMb, 2 * kMb + 1023 * 512, 1, kChipDone, kMb, 2 * kMb},               // CD rounds to 1024 sectors
        {0, 0, 0, kChipDoneReplug, 0, 0},                                      // and goes
    };
    for (const Step& step : steps) {
        EXPECT_EQ(s.manager.Repartition(L"", L"pass", L"hint", step.secure, step.cd, step.mode), step.answer)
            << step.secure << "/" << step.cd << " " << Joined(s.notifier.errors);
        bool unlocked = false;
        ASSERT_TRUE(s.manager.ReadPartitionInfo(unlocked));
        EXPECT_EQ(s.manager.GetSecurityFlags() & kAreaSecure, step.secureAfter ? uint32_t(kAreaSecure) : 0u);
        EXPECT_NE(s.Control("dump").find(step.cdAfter ? "4:0+" + std::to_string(step.cdAfter / 512) : "areas="),
                  std::string::npos)
            << s.Control("dump");
    }
    EXPECT_TRUE(s.notifier.errors.empty()) << Joined(s.notifier.errors);
}

// Both passes give the same wrong password and must end with the same error, though the first is
// logged in and the second is not. The closing login shows that the old password is still the
// stored one.
TEST(SmChipset, WrongCurrentPasswordWritesNothing)
{
    Sm s("SMCH0002", "family=sm capacity=8M", kSm);
    ASSERT_EQ(s.manager.Repartition(L"", L"right", L"", kMb, 0, 0), kChipDone);
    ASSERT_TRUE(s.manager.IsLoggedIn());
    // Logged in: checked against the login. Logged out: the controller refuses it.
    for (bool loggedIn : {true, false}) {
        if (!loggedIn) {
            ASSERT_TRUE(s.manager.Logout(1));
        }
        s.Control("clearlog");
        s.notifier.errors.clear();
        EXPECT_EQ(s.manager.Repartition(L"wrong", L"new", L"", kMb, 0, 0), kChipFailed);
        EXPECT_EQ(Joined(s.notifier.errors), "1:263");
        for (const char* write : {"F1 10", "F1 03", "F0 2C", "2A 00"})
            EXPECT_FALSE(LogHas(s, write)) << write << "\n" << s.Control("log");
    }
    EXPECT_TRUE(s.manager.Login(L"right", 1));
}

// A hint may have 15 characters but not 16, and a password of 12 is already too long, whether
// given as the current or the new one.
TEST(SmChipset, LengthLimitsAreCheckedBeforeAnyCommand)
{
    Sm s("SMCH0003", "family=sm capacity=8M", kSm);
    const std::wstring hint15(15, L'h'), password12(12, L'p');
    struct Case {
        std::wstring current, next, hint;
        const char* error;
    } cases[] = {
        {L"", L"", hint15 + L"x", "1:274"},
        {L"", password12, L"", "1:273"},
        {password12, L"", L"", "1:273"},
    };
    for (const Case& c : cases) {
        s.notifier.errors.clear();
        EXPECT_EQ(s.manager.Repartition(c.current, c.next, c.hint, 0, 0, 0), kChipFailed);
        EXPECT_EQ(Joined(s.notifier.errors), c.error);
        // The log is never cleared in this test, so zero also covers attaching the handle and the
        // rows before.
        EXPECT_EQ(s.Sends(), 0u);
    }
    EXPECT_FALSE(s.manager.Login(password12, 1));
    EXPECT_EQ(s.Sends(), 0u);
    // The hint is kept with a secure area's password block.
    EXPECT_EQ(s.manager.Repartition(L"", L"", hint15, kMb, 0, 0), kChipDone);
    ASSERT_TRUE(s.manager.Open());
    EXPECT_EQ(s.manager.GetHint(), hint15);
}

TEST(SmChipset, EmptySetPasswordKeepsTheStoredOneAndSetHintKeepsItUnlocked)
{
    Sm s("SMCH0004", "family=sm capacity=8M", kSm);
    ASSERT_EQ(s.manager.Repartition(L"", L"kept", L"old hint", kMb, 0, 0), kChipDone);
    // An empty password does not clear the stored one: the login with "kept" near the end depends
    // on it.
    ASSERT_TRUE(s.manager.SetPassword(L""));
    ASSERT_TRUE(s.manager.SetHint(L"new hint"));
    bool unlocked = false;
    ASSERT_TRUE(s.manager.ReadPartitionInfo(unlocked));
    EXPECT_TRUE(unlocked);
    // A manager made afresh reads what the controller keeps.
    SpecificUSBChipsetSM fresh(*FindChipTraits(kSm), s.sticks.Port(), s.sleeper);
    fresh.AttachDeviceHandle(&s.handle);
    ASSERT_TRUE(fresh.Open());
    EXPECT_EQ(fresh.GetHint(), L"new hint");
    // The stick is still unlocked, so it is locked first to make the next login prove the
    // password. The last login is refused even though the one before it succeeded.
    ASSERT_TRUE(fresh.Logout(1));
    EXPECT_TRUE(fresh.Login(L"kept", 1));
    EXPECT_FALSE(fresh.Login(L"other", 1));
}

// 8 MB is 16384 sectors, so giving that many to the secure area leaves nothing public. The flags
// still name just the public area.
TEST(SmChipset, ZeroPublicAndCdSizesMeanNoSecureArea)
{
    Sm s("SMCH0005", "family=sm capacity=8M", kSm);
    ASSERT_TRUE(s.manager.Open());
    // The whole device secure: the info then says public 0 and CD 0.
    ASSERT_TRUE(s.manager.WriteSecurityBlock(nullptr, nullptr, 16384, 16384, 0, true));
    bool unlocked = false;
    ASSERT_TRUE(s.manager.ReadPartitionInfo(unlocked));
    EXPECT_EQ(s.manager.GetSecurityFlags(), uint32_t(kAreaPublic));
}

TEST(SmChipset, IsoImageThatCannotBeReadOrWrittenFailsTheRepartition)
{
    Sm s("SMCH0006", "family=sm capacity=8M", kSm);
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring iso = std::wstring(folder) + L"SMCH0006.iso";
    // A file left by a run that stopped early would spoil the first case, which needs the image to
    // be absent.
    DeleteFileW(iso.c_str());
    s.manager.SetIsoImagePath(iso);
    ASSERT_TRUE(s.manager.Open());
    s.Control("clearlog");
    EXPECT_EQ(s.manager.Repartition(L"", L"", L"", 0, 2 * kMb, 2), kChipFailed);
    EXPECT_EQ(s.Sends(), 0u) << "refused before any command: " << s.Control("log");

    HANDLE file = CreateFileW(iso.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 614500 bytes: more than the 524288 of the 1024-sector area, less than the 2 MB area, so the
    // one file serves the refused case and the write case.
    const std::vector<char> data(600 * 1024 + 100, 'x');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr));
    // The file was created without sharing, so it must be closed before the manager can read it.
    CloseHandle(file);
    // Larger than the CD area (1024 sectors): refused as well.
    s.Control("clearlog");
    EXPECT_EQ(s.manager.Repartition(L"", L"", L"", 0, 1024 * 512, 2), kChipFailed);
    EXPECT_EQ(s.Sends(), 0u) << s.Control("log");
    // A write the device refuses fails the repartition.
    s.Control("writeprotect 1");
    EXPECT_EQ(s.manager.Repartition(L"", L"", L"", 0, 2 * kMb, 2), kChipFailed);
    EXPECT_NE(Joined(s.notifier.errors).find("1:262"), std::string::npos) << Joined(s.notifier.errors);
    DeleteFileW(iso.c_str());
}

}  // namespace
