// The OTI family against its simulated controller: the signature on every
// command, the re-partition to targets 1, 3 and 7 with its re-plug answer,
// mode items and area indexes, the 8-character password limit, the text
// writes and the volume queries.
#include "device/chipsets/SpecificUSBChipsetOTI.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace controller_type;

class Oti : public SpecificUSBChipsetOTI {
public:
    using SpecificUSBChipsetOTI::SpecificUSBChipsetOTI;
    // The chip query with the signature bytes cleared.
    bool SendUnsigned()
    {
        // PrepareCommand goes first because it sets up the block; the two bytes are cleared last
        // so that nothing fills them again before the command is sent.
        PrepareCommand(true, true);
        Header().DataTransferLength = 512;
        Cdb()[0] = 0xF0;
        // Bytes 14 and 15 are the last two of a 16-byte command, where the log shows 4F 54 for a
        // signed one.
        Cdb()[14] = Cdb()[15] = 0;
        return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
    }
};

struct OtiStick : StickUnderTest<Oti> {
    // The second argument becomes a quoted setting, so "chip 6810" is passed on whole as
    // inject="chip 6810".
    OtiStick(const std::string& serial, const std::string& inject = "")
        : StickUnderTest<Oti>(serial, "family=oti capacity=16M" +
                                          (inject.empty() ? std::string() : " inject=\"" + inject + "\""),
                              kOti)
    {
    }
    // Every vendor command of the log, and whether each carried 4F 54.
    bool AllSigned(std::string& bad)
    {
        // The arrow in the search text ties 4F 54 to the end of the command, so the same bytes
        // further forward do not count. Standard commands such as 2A are skipped. The text in bad
        // is only appended to, so it must be empty on entry, or old lines would make the answer
        // false.
        std::istringstream log(Control("log"));
        for (std::string line; std::getline(log, line);)
            if ((line.rfind("F0", 0) == 0 || line.rfind("F1", 0) == 0) && line.find("4F 54 ->") == std::string::npos)
                bad += line + "\n";
        return bad.empty();
    }
};

constexpr uint64_t kMb = 1 << 20;

TEST(OtiChipset, TheControllerRefusesACommandWithoutTheSignature)
{
    OtiStick t("OTSG0001");
    EXPECT_FALSE(t.manager.SendUnsigned());
    EXPECT_EQ(Joined(t.notifier.errors), "1:258");
    // The same stick opens normally after the refusal, so an unsigned command leaves nothing
    // behind that blocks the next ones.
    ASSERT_TRUE(t.manager.Open());
    EXPECT_EQ(t.manager.ChipId(), 0x2168);
    EXPECT_EQ(t.manager.GetSecurityFlags(), uint32_t(kAreaPublic)) << "a capacity, no other area";
}

TEST(OtiChipset, RepartitionLaysTargetsOneThreeAndSeven)
{
    // The modes field lists only the mode items sent during that step, not all since the stick was
    // made.
    struct Step {
        const char* name;
        const wchar_t* current;
        uint64_t secure, cd;
        long answer;
        const char* areas;
        bool loggedIn;
        const char* modes;
    };
    // The steps build on each other. The re-plug answer comes where the CD area appears or goes
    // ("three areas", "back to two"), not where only sizes change. In "three again" the secure
    // size of 2,096,152 bytes needs 4,095 sectors and becomes 4,096; the CD size of 1,041,576
    // needs 2,035 and becomes 2,048. The public area takes the rest: 32,768 - 6,144 = 26,624.
    const Step steps[] = {
        {"public only", L"", 0, 0, kChipDone, "areas=1:0+32768", false, "9:0,9:1"},
        {"secure", L"", 4 * kMb, 0, kChipDone, "areas=2:0+8192,1:8192+24576", true, "9:1"},
        {"three areas", L"Pw1", 2 * kMb, kMb, kChipDoneReplug, "areas=2:0+4096,4:4096+2048,1:6144+26624", true,
         "9:1,10:1"},
        {"three again", L"Pw1", 2 * kMb - 1000, kMb - 7000, kChipDone, "areas=2:0+4096,4:4096+2048,1:6144+26624",
         true, "9:1,10:1"},   // sizes round up to 256 sectors
        {"back to two", L"Pw1", 3 * kMb, 0, kChipDoneReplug, "areas=2:0+6144,1:6144+26624", true, "9:1"},
        {"back to one", L"Pw1", 0, 0, kChipDone, "areas=1:0+32768", false, "9:0,9:1"},
    };
    // One stick serves the whole table, because each step has to start from the layout and
    // password the step before left.
    OtiStick t("OTRP0001");
    for (const Step& s : steps) {
        t.Control("clearlog");
        // Cleared for each step, so that the sums of announced and reported progress further down
        // belong to this step alone.
        t.notifier.progress.clear();
        const long modesBefore = long(t.Control("modes").size());
        EXPECT_EQ(t.manager.Repartition(s.current, L"Pw1", L"hint", s.secure, s.cd, 0), s.answer)
            << s.name << " " << Joined(t.notifier.errors);
        EXPECT_FALSE(t.Replugs()) << s.name << ": the caller asks for the re-plug";
        EXPECT_NE(t.Control("dump").find(s.areas), std::string::npos) << s.name << " " << t.Control("dump");
        EXPECT_EQ(t.manager.IsLoggedIn(), s.loggedIn) << s.name;
        // The manager's own flag and the controller's state are checked separately, since the two
        // could drift apart.
        EXPECT_EQ(t.Control("loggedin"), s.loggedIn ? "1" : "0") << s.name;
        const std::string modes = t.Control("modes");
        // The list grows over the whole test, separated by commas. After "9:0,9:1" (7 characters)
        // the next step makes it "9:0,9:1,9:1", and cutting at 7 + 1 leaves "9:1". An empty list
        // has no comma to skip.
        EXPECT_EQ(modes.substr(modesBefore ? size_t(modesBefore) + 1 : 0), s.modes) << s.name;
        std::string bad;
        EXPECT_TRUE(t.AllSigned(bad)) << s.name << "\n" << bad;
        long total = 0;
        // The steps reported must add up to exactly the total announced, or the bar would stop
        // short or run over.
        EXPECT_EQ(t.Steps(total), total) << s.name;
        EXPECT_TRUE(t.notifier.errors.empty()) << s.name << " " << Joined(t.notifier.errors);
    }
    // After "back to one" nothing is behind a password any more.
    EXPECT_EQ(t.manager.GetSecurityFlags(), uint32_t(kAreaPublic));
    // The state is 1 with one area and 2 with three, as the next test shows.
    EXPECT_EQ(t.manager.GetPartitionState(), 1);
}

TEST(OtiChipset, AreaIndexesAndVolumeQueriesOfThreeAreas)
{
    OtiStick t("OTAI0001", "chip 6810");
    ASSERT_EQ(t.manager.Repartition(L"", L"Pw1", L"", 2 * kMb, kMb, 0), kChipDoneReplug)
        << Joined(t.notifier.errors);
    EXPECT_EQ(t.Control("modes"), "6:1,7:1") << "the h chip's items";
    EXPECT_EQ(t.manager.GetPartitionState(), 2);
    ASSERT_TRUE(t.manager.IsLoggedIn());
    EXPECT_EQ(t.manager.AreaToPartitionIndex(kAreaSecure), 0);
    EXPECT_EQ(t.manager.AreaToPartitionIndex(kAreaCd), 4096);
    EXPECT_EQ(t.manager.AreaToPartitionIndex(kAreaPublic), 6144);
    ASSERT_TRUE(t.manager.Logout(1));
    // Logged out, the secure area has no index and the others move down by its 4,096 sectors: the
    // CD area from 4096 to 0, the public one from 6144 to 2048.
    EXPECT_EQ(t.manager.AreaToPartitionIndex(kAreaSecure), -1);
    EXPECT_EQ(t.manager.AreaToPartitionIndex(kAreaCd), 0);
    EXPECT_EQ(t.manager.AreaToPartitionIndex(kAreaPublic), 2048);

    // Three areas: asked through the volume handle given (item 10 here).
    bool accessible = true, secure = false;
    t.Control("clearlog");
    // The return value 0 says that the question was answered; the answer itself is in the last
    // argument. Both flags start opposite to what is expected, so a call that sets nothing is
    // noticed.
    EXPECT_EQ(t.manager.IsVolumeAccessible(t.handle, L'P', L"", accessible), 0);
    EXPECT_FALSE(accessible);
    EXPECT_EQ(t.manager.IsVolumeSecure(t.handle, L'P', L"", secure), 0);
    EXPECT_TRUE(secure);
    // The third byte, 0A, is the mode item 10 that was asked for.
    EXPECT_NE(t.Control("log").find("F0 00 0A 00"), std::string::npos) << t.Control("log");
    t.Control("unpartitioned 1");
    EXPECT_EQ(t.manager.IsVolumeAccessible(t.handle, L'P', L"", accessible), 0);
    EXPECT_TRUE(accessible);
    EXPECT_FALSE(t.manager.IsPartitioned());

    // Other layouts answer without asking.
    OtiStick plain("OTAI0002");
    ASSERT_TRUE(plain.manager.Open());
    // Opening sends commands of its own, so the log is emptied before the count that must stay at
    // zero.
    plain.Control("clearlog");
    EXPECT_EQ(plain.manager.IsVolumeAccessible(plain.handle, L'P', L"", accessible), 0);
    EXPECT_TRUE(accessible);
    EXPECT_EQ(plain.Sends(), 0u);
}

TEST(OtiChipset, AFailedStepFailsTheRepartitionWithoutAReplugAnswer)
{
    OtiStick t("OTFS0001");
    ASSERT_EQ(t.manager.Repartition(L"", L"Pw1", L"", 2 * kMb, kMb, 0), kChipDoneReplug);
    t.Control("writeprotect 1");
    t.notifier.errors.clear();
    // The password is right here, so the failure comes from the write protection, and the answer
    // must be kChipFailed even though the CD area was to go.
    EXPECT_EQ(t.manager.Repartition(L"Pw1", L"Pw1", L"", 0, 0, 0), kChipFailed);
    // Exactly one message: the work stops at the first failure and does not report the later steps
    // as well.
    EXPECT_EQ(Joined(t.notifier.errors), "1:262");
    EXPECT_FALSE(t.Replugs());
    t.Control("writeprotect 0");
    // A wrong current password (logged out) is the controller's refusal.
    ASSERT_TRUE(t.manager.Logout(1));
    t.notifier.errors.clear();
    t.Control("clearlog");
    EXPECT_EQ(t.manager.Repartition(L"Nope", L"Pw1", L"", 0, 0, 0), kChipFailed);
    EXPECT_EQ(Joined(t.notifier.errors), "1:263");
    EXPECT_EQ(t.Control("log").find("2A"), std::string::npos) << "nothing formatted";
    // A layout other than 1, 3 and 7 is refused before any command.
    t.Control("clearlog");
    // The area numbers add up to the layout: public 1, with secure 1 + 2 = 3, with CD as well 1 +
    // 2 + 4 = 7. A CD area without a secure one would be 1 + 4 = 5.
    EXPECT_EQ(t.manager.Repartition(L"", L"Pw1", L"", 0, kMb, 0), kChipFailed);
    EXPECT_EQ(t.Sends(), 0u) << t.Control("log");
}

TEST(OtiChipset, PasswordsOfMoreThanEightCharactersAreRefusedBeforeAnyCommand)
{
    OtiStick t("OTPW0001");
    ASSERT_TRUE(t.manager.Open());
    EXPECT_EQ(t.manager.GetMaxPasswordLength(), 8);
    const std::wstring nine(9, L'p');
    t.Control("clearlog");
    t.notifier.errors.clear();
    // Four ways in for a password that is too long: setting it, logging in, and the new and the
    // current one of a re-partition. Each gives one 273.
    EXPECT_FALSE(t.manager.SetPassword(nine));
    EXPECT_FALSE(t.manager.Login(nine, 1));
    EXPECT_EQ(t.manager.Repartition(L"", nine, L"", 2 * kMb, 0, 0), kChipFailed);
    EXPECT_EQ(t.manager.Repartition(nine, L"ok", L"", 2 * kMb, 0, 0), kChipFailed);
    EXPECT_EQ(Joined(t.notifier.errors), "1:273 1:273 1:273 1:273");
    EXPECT_EQ(t.Sends(), 0u) << t.Control("log");

    // Eight fit; the log shows no byte of the password.
    ASSERT_TRUE(t.manager.SetPassword(L"Secret12"));
    ASSERT_TRUE(t.manager.Login(L"Secret12", 1));
    const std::string log = t.Control("log");
    EXPECT_NE(log.find("F0 20 00 02 .. .."), std::string::npos) << log;
    // 53 65 63 is "Sec" in ASCII, the start of the password; the log shows dots in its place.
    EXPECT_EQ(log.find("53 65 63"), std::string::npos) << log;
    ASSERT_TRUE(t.manager.Logout(1));
    // One character short of the stored password: a matching beginning is not enough to log in.
    EXPECT_FALSE(t.manager.Login(L"Secret1", 1));
}

TEST(OtiChipset, TextsChipModeAndHint)
{
    OtiStick t("OTTX0001");
    ASSERT_TRUE(t.manager.Open());
    EXPECT_EQ(t.manager.GetSerial(), L"OTTX0001");
    t.Control("clearlog");
    // Mode 1 answers true without a command; mode 0 is the one that reaches the controller.
    EXPECT_TRUE(t.manager.SetChipMode(1));
    EXPECT_EQ(t.Sends(), 0u);
    EXPECT_TRUE(t.manager.SetChipMode(0));
    EXPECT_EQ(t.Control("switch"), "7");

    t.Control("clearlog");
    // The limit for the vendor text is eight characters. This refusal reports no error, which is
    // why the hint's 274 stands alone in the list below.
    EXPECT_FALSE(t.manager.SetVendorText(L"Vrokmar99"));
    EXPECT_EQ(t.Sends(), 0u) << "nine characters: no command";
    EXPECT_TRUE(t.manager.SetVendorText(L"Vrokmar9"));
    EXPECT_EQ(t.Control("vendor"), "Vrokmar9");
    EXPECT_TRUE(t.manager.SetHint(L"the blue one"));
    EXPECT_FALSE(t.manager.SetHint(std::wstring(33, L'h')));
    EXPECT_EQ(Joined(t.notifier.errors), "1:274");
    // A manager made afresh reads what the controller keeps.
    Oti fresh(*FindChipTraits(kOti), t.sticks.Port(), t.sleeper);
    fresh.AttachDeviceHandle(&t.handle);
    ASSERT_TRUE(fresh.Open());
    // It is still the first hint, so the refused one of 33 characters did not overwrite it.
    EXPECT_EQ(fresh.GetHint(), L"the blue one");
}

}  // namespace
