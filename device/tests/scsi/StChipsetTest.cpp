// The ST family against its simulated controller: login and logout from
// every security state, the firmware-17 rules (public area one sector short,
// hint commands), the serial made once, byte 1 of the security command,
// the one-block secure size and the re-plug decision of the re-partition.
#include "device/chipsets/SpecificUSBChipsetST.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using namespace controller_type;

// Makes the protected secure size and password readable and replaces the Windows version query
// with a field, so a test can choose the system before it logs in.
class St : public SpecificUSBChipsetST {
public:
    using SpecificUSBChipsetST::SpecificUSBChipsetST;
    uint64_t Secure() const { return m_secureSize; }
    const std::wstring& Current() const { return m_password; }
    WindowsVersion version{6, 1, L""};

protected:
    WindowsVersion ReadWindowsVersion() const override { return version; }
};

constexpr uint32_t kSectors = 32768;   // 16 MB

struct StStick : StickUnderTest<St> {
    // inject holds control lines for the simulated controller, parted by semicolons, such as
    // "password Pw1;state 1". The value has spaces in it, hence the quotes; with none the key is
    // left out and the device starts in its default state.
    StStick(const std::string& serial, const std::string& inject = "")
        : StickUnderTest<St>(serial, "family=st capacity=16M" +
                                         (inject.empty() ? std::string() : " inject=\"" + inject + "\""),
                             kSt)
    {
    }
};

// State 0 is a device without secure mode, 1 is locked, 2 unlocked and 3 set up. From state 0 one
// F1 11 does the set-up and a second locks or unlocks. A login on an unlocked device also takes
// two, because it locks the device first and then unlocks it with the password.
TEST(StChipset, LoginAndLogoutFromEveryState)
{
    struct Case {
        const char* name;
        const char* inject;
        bool login;                 // else logout
        const wchar_t* password;
        bool ok;
        size_t securityCommands;    // F1 11 sent
        const char* state;          // afterwards
    };
    const Case cases[] = {
        {"login from none", "", true, L"", true, 2, "2"},                              // set up, unlock
        {"login locked", "password Pw1;state 1", true, L"Pw1", true, 1, "2"},
        {"login set up", "password Pw1;state 3", true, L"Pw1", true, 1, "2"},
        {"login unlocked", "password Pw1;state 2", true, L"Pw1", true, 2, "2"},       // lock, unlock
        {"wrong password", "password Pw1;state 1", true, L"nope", false, 1, "1"},
        {"failed state read", "password Pw1;state 1;emptysense 1", true, L"Pw1", false, 0, "1"},
        {"logout locked", "password Pw1;state 1", false, L"", true, 0, "1"},          // already there
        {"logout unlocked", "password Pw1;state 2", false, L"", true, 1, "1"},
        {"logout from none", "", false, L"", true, 2, "1"},                            // set up, lock
        {"logout, failed read", "password Pw1;state 2;emptysense 1", false, L"", false, 0, "2"},
        // 17 characters: refused before the device is asked (it stays unlocked)
        {"too long", "password Pw1;state 2", true, L"12345678901234567", false, 0, "2"},
    };
    for (const Case& c : cases) {
        StStick t("STLG" + std::to_string(&c - cases), c.inject);
        const bool ok = c.login ? t.manager.Login(c.password, 1) : t.manager.Logout(1);
        EXPECT_EQ(ok, c.ok) << c.name << " " << Joined(t.notifier.errors);
        // The manager reads as logged in after a failed logout and as logged out after a failed
        // login. This is its own view: in the "too long" row the device stays in state 2 while the
        // manager says no.
        EXPECT_EQ(t.manager.IsLoggedIn(), c.login ? c.ok : !c.ok) << c.name;
        EXPECT_EQ(t.Commands("F1 11"), c.securityCommands) << c.name << "\n" << t.Control("log");
        EXPECT_EQ(t.Control("state"), c.state) << c.name;
        if (std::wstring(c.password).size() > 16) {
            EXPECT_EQ(Joined(t.notifier.errors), "1:273");
            EXPECT_EQ(t.Sends(), 0u) << t.Control("log");
        }
    }
    // An empty password logs in with the current one; a wrong one says 263.
    StStick t("STLG0100", "password Pw1;state 1");
    ASSERT_TRUE(t.manager.Login(L"Pw1", 1));
    ASSERT_TRUE(t.manager.Logout(1));
    EXPECT_TRUE(t.manager.Login(L"", 1));
    ASSERT_TRUE(t.manager.Logout(1));
    t.notifier.errors.clear();
    EXPECT_FALSE(t.manager.Login(L"Pw2", 1));
    EXPECT_EQ(Joined(t.notifier.errors), "1:263");
    EXPECT_EQ(t.manager.Current(), L"Pw1");
}

// Both arguments are in and out. Asking for all 32768 sectors gives 32767 on firmware 17, with the
// last sector as an area of its own and the secure size set to 0; firmware 16 keeps both numbers.
TEST(StChipset, FirmwareSeventeenSetsAWholeDevicePublicAreaOneSectorShort)
{
    for (int firmware : {16, 17}) {
        StStick t("STFW00" + std::to_string(firmware), "firmware " + std::to_string(firmware));
        ASSERT_TRUE(t.manager.Open()) << firmware << " " << t.Control("log");
        // The secure size starts at 5 so that a value the call overwrites can be told from one it
        // leaves alone.
        uint32_t publicSectors = kSectors, secure = 5;
        ASSERT_TRUE(t.manager.SetPublicSize(publicSectors, secure)) << firmware;
        EXPECT_EQ(publicSectors, firmware < 17 ? kSectors : kSectors - 1) << firmware;
        EXPECT_EQ(secure, firmware < 17 ? 5u : 0u) << firmware;
        EXPECT_NE(t.Control("dump").find(firmware < 17 ? "areas=1:0+32768" : "areas=1:0+32767,2:32767+1"),
                  std::string::npos)
            << t.Control("dump");
        // Hints: below 17 nothing is sent (the controller has no such command).
        t.Control("clearlog");
        EXPECT_TRUE(t.manager.SetHint(L"blue"));
        EXPECT_EQ(t.Commands("F1 30"), firmware < 17 ? 0u : 1u) << firmware;
        EXPECT_EQ(t.Control("hint"), firmware < 17 ? "" : "blue");
        // A 255-character hint must be refused on 17; on 16 the call's answer is left open, as
        // both results pass.
        EXPECT_FALSE(t.manager.SetHint(std::wstring(255, L'h')) && firmware >= 17);
    }
    // A public size the controller refuses fails.
    StStick t("STFW0099", "firmware 16");
    ASSERT_TRUE(t.manager.Open());
    uint32_t publicSectors = kSectors + 10, secure = 0;
    EXPECT_FALSE(t.manager.SetPublicSize(publicSectors, secure));
}

// The made serial is 32 characters of upper-case hex. The second Repartition finds it on the
// device and keeps it, just as the other stick keeps the serial it came with.
TEST(StChipset, AMissingSerialIsMadeOnceAndAnExistingOneKept)
{
    StStick fresh("STSN0001");
    ASSERT_EQ(fresh.manager.Repartition(L"", L"", L"", 0, 0, 0), kChipDone) << Joined(fresh.notifier.errors);
    const std::string serial = fresh.Control("serial");
    ASSERT_EQ(serial.size(), 32u) << serial;
    for (char c : serial)
        EXPECT_TRUE(std::isdigit(uint8_t(c)) || (c >= 'A' && c <= 'F')) << serial;
    EXPECT_EQ(fresh.manager.GetSerial(), std::wstring(serial.begin(), serial.end()));
    ASSERT_EQ(fresh.manager.Repartition(L"", L"", L"", 0, 0, 0), kChipDone);
    EXPECT_EQ(fresh.Control("serial"), serial);

    StStick kept("STSN0002", "serial VROK-0042");
    ASSERT_EQ(kept.manager.Repartition(L"", L"", L"", 0, 0, 0), kChipDone);
    EXPECT_EQ(kept.Control("serial"), "VROK-0042");
    EXPECT_EQ(kept.Commands("F1 71"), 0u);
}

// The mark needs version 5.0 and a pack of at most 2, with no pack counting as below 2 and the
// case of the text ignored. Windows XP is 5.1, so its Service Pack 2 does not count.
TEST(StChipset, ByteOneMarksWindows2000UpToServicePack2)
{
    struct Case {
        DWORD major, minor;
        const wchar_t* pack;
        bool marked;
    } cases[] = {
        {5, 0, L"", true},
        {5, 0, L"Service Pack 1", true},
        {5, 0, L"service pack 2", true},
        {5, 0, L"Service Pack 3", false},
        {5, 0, L"Service Pack 4", false},
        {5, 1, L"Service Pack 2", false},   // XP
        {6, 0, L"", false},
    };
    for (const Case& c : cases) {
        StStick t("STB1" + std::to_string(&c - cases), "password Pw1;state 1");
        t.manager.version = {c.major, c.minor, c.pack};
        ASSERT_TRUE(t.manager.Login(L"Pw1", 1));
        EXPECT_EQ(t.Control("byte1"), c.marked ? "1" : "0") << c.major << "." << c.minor << " " << c.pack;
    }
}

// 512 bytes are one sector, which the layout sets apart anyway: 32767 public and 1 at the end. The
// size therefore counts as no secure area, and the password given does not switch the device into
// secure mode. Here firmware 16 gets the short layout too, unlike with a direct SetPublicSize.
TEST(StChipset, SecureSizeOfOneBlockCreatesNoSecureArea)
{
    for (int firmware : {16, 17}) {
        StStick t("STOB00" + std::to_string(firmware), "firmware " + std::to_string(firmware));
        EXPECT_EQ(t.manager.Repartition(L"", L"Pw1", L"hint", 512, 0, 0), kChipDone) << Joined(t.notifier.errors);
        EXPECT_EQ(t.Control("state"), "0") << "the device keeps its mode";
        EXPECT_EQ(t.manager.Secure(), 0u);
        EXPECT_EQ(t.manager.GetPartitionState(), 1);
        EXPECT_EQ(t.manager.GetSecurityFlags(), SpecificUSBChipsetST::kNoPassword);
        EXPECT_EQ(t.Control("settles"), "10240");
        EXPECT_NE(t.Control("dump").find("areas=1:0+32767,2:32767+1"), std::string::npos) << t.Control("dump");
    }
}

// A re-plug is answered on both firmwares when a default device gains a secure area, and on 16
// also when a secure area comes or goes in a device already in secure mode. A secure area that
// only changes size needs none.
TEST(StChipset, RepartitionAnswersReplugExactlyOnItsRows)
{
    constexpr uint64_t kMb = 1 << 20;
    struct Case {
        const char* name;
        int firmware;
        const char* inject;      // the device before
        const wchar_t* current;
        uint64_t secure;
        long answer;
        const char* state;       // afterwards
    };
    // Public 24576 leaves 8192 of the 32768 sectors, or 4 MB, for the secure area, so the last two
    // rows shrink it to 2 MB.
    const Case cases[] = {
        // default -> default: settled on both firmwares
        {"16 none->none", 16, "", L"", 0, kChipDone, "0"},
        {"17 none->none", 17, "", L"", 0, kChipDone, "0"},
        // default -> secure area
        {"16 none->secure", 16, "", L"", 4 * kMb, kChipDoneReplug, "2"},
        {"17 none->secure", 17, "", L"", 4 * kMb, kChipDoneReplug, "2"},
        // secure area -> secure mode without one: only old firmware re-plugs
        {"16 secure->public", 16, "password Old1;state 1;public 24576", L"Old1", 0, kChipDoneReplug, "1"},
        {"17 secure->public", 17, "password Old1;state 1;public 24576", L"Old1", 0, kChipDone, "1"},
        // secure mode without a secure area -> secure area
        {"16 public->secure", 16, "state 1", L"", 2 * kMb, kChipDoneReplug, "2"},
        {"17 public->secure", 17, "state 1", L"", 2 * kMb, kChipDone, "2"},
        // secure -> secure
        {"16 secure->secure", 16, "password Old1;state 1;public 24576", L"Old1", 2 * kMb, kChipDone, "2"},
        {"17 secure->secure", 17, "password Old1;state 1;public 24576", L"Old1", 2 * kMb, kChipDone, "2"},
    };
    for (const Case& c : cases) {
        StStick t("STRP" + std::to_string(&c - cases),
                  "firmware " + std::to_string(c.firmware) + (*c.inject ? ";" : "") + c.inject);
        EXPECT_EQ(t.manager.Repartition(c.current, L"New1", L"hint", c.secure, 0, 0), c.answer)
            << c.name << " " << Joined(t.notifier.errors);
        EXPECT_FALSE(t.Replugs()) << c.name << ": the caller asks for the re-plug";
        // Settling and re-plugging exclude each other: the device settles only on the plain
        // answer, and a re-plug answer leaves the record empty.
        EXPECT_EQ(t.Control("settles"), c.answer == kChipDone ? "10240" : "") << c.name;
        EXPECT_EQ(t.Control("state"), c.state) << c.name;
        EXPECT_EQ(t.manager.IsLoggedIn(), c.secure > 512) << c.name;
        EXPECT_TRUE(t.notifier.errors.empty()) << c.name << " " << Joined(t.notifier.errors);
        // The progress bar ends where it was told it would.
        long total = 0;
        // Both values go to the check by reference, so total is read after Steps has filled it.
        EXPECT_EQ(t.Steps(total), total) << c.name;
        // 25 waits of 200 ms make 5 seconds, which the recording sleeper notes without spending.
        EXPECT_EQ(std::count(t.sleeper.waits.begin(), t.sleeper.waits.end(), 200u), 25) << c.name;
    }
}

// The wrong password is found before the first write, so the device keeps its state. The
// write-protected stick fails during the work; then there is neither a settle nor a re-plug, since
// both belong to a finished Repartition.
TEST(StChipset, RepartitionRefusesAWrongCurrentPasswordAndFailsWithoutADecision)
{
    StStick t("STRW0001", "password Old1;state 1;public 24576");
    EXPECT_EQ(t.manager.Repartition(L"nope", L"New1", L"", 2 << 20, 0, 0), kChipFailed);
    EXPECT_EQ(Joined(t.notifier.errors), "1:263");
    EXPECT_EQ(t.Commands("2A"), 0u) << "nothing formatted";
    EXPECT_EQ(t.Commands("F1 51"), 0u);
    EXPECT_EQ(t.Control("state"), "1");
    EXPECT_EQ(t.Control("settles"), "");
    // A failing step fails the whole and decides nothing.
    StStick p("STRW0002", "writeprotect 1");
    EXPECT_EQ(p.manager.Repartition(L"", L"New1", L"", 2 << 20, 0, 0), kChipFailed);
    EXPECT_FALSE(p.Replugs());
    EXPECT_EQ(p.Control("settles"), "");
}

// A device without a secure area settles, even when unlocked in secure mode on firmware 16. One
// with a secure area needs a re-plug, which the manager asks for itself only when notifyDone is
// true; with false it is left to the caller.
TEST(StChipset, LowLevelFormatSettlesADefaultDeviceAndKeepsASecureOne)
{
    struct Case {
        const char* name;
        const char* inject;
        bool notifyDone;
        const char* settles;
        bool replug;
    } cases[] = {
        {"default mode", "", true, "10240", false},
        {"secure, caller asks", "password Pw1;state 2;public 24576", false, "", false},
        {"secure, manager asks", "password Pw1;state 2;public 24576", true, "", true},
        {"16, no secure area", "firmware 16;state 2", true, "10240", false},
    };
    for (const Case& c : cases) {
        StStick t("STLF" + std::to_string(&c - cases), c.inject);
        EXPECT_TRUE(t.manager.LowLevelFormat(c.notifyDone)) << c.name << " " << Joined(t.notifier.errors);
        EXPECT_EQ(t.Control("settles"), c.settles) << c.name;
        EXPECT_EQ(t.Replugs(), c.replug) << c.name;
        // The capacity command counts sectors: one FAT over all but the last.
        std::vector<uint8_t> boot(512);
        ASSERT_TRUE(t.manager.ReadSectors(0, 1, boot.data()));
        // A FAT boot sector holds its sector count in 16 bits at offset 19 or, when that is 0, in
        // 32 bits at offset 32. 32767 fits the first: bytes FF 7F give 255 + 127 * 256.
        const uint32_t small = boot[19] | boot[20] << 8, large = boot[32] | boot[33] << 8 | boot[34] << 16;
        EXPECT_EQ(small ? small : large, kSectors - 1) << c.name;
    }
}

// Letter C serves as a root that opens on the machine running the test, while '}' cannot be a
// drive letter, so its root cannot open.
TEST(StChipset, VolumeAccessFollowsTheState)
{
    // No password: accessible without a command beyond the state read.
    StStick none("STVA0001");
    bool accessible = false;
    EXPECT_EQ(none.manager.IsVolumeAccessible(nullptr, L'C', L"", accessible), 0);
    EXPECT_TRUE(accessible);
    EXPECT_EQ(none.Commands("F1 11"), 0u);
    // Unlocked: locked for the test and unlocked again with the password.
    StStick open("STVA0002", "password Pw1;state 2");
    EXPECT_EQ(open.manager.IsVolumeAccessible(nullptr, L'C', L"Pw1", accessible), 0);
    EXPECT_TRUE(accessible) << "C:\\ opens";
    // One to lock and one to unlock, which is why the query needs the password and the state ends
    // as it began.
    EXPECT_EQ(open.Commands("F1 11"), 2u);
    EXPECT_EQ(open.Control("state"), "2");
    // Locked, on a letter whose root does not open: locked.
    StStick locked("STVA0003", "password Pw1;state 1");
    bool isLocked = false;
    EXPECT_EQ(locked.manager.IsVolumeLocked(nullptr, L'}', L"", isLocked), 0);
    EXPECT_TRUE(isLocked);
    // A failed state read fails the query.
    StStick failing("STVA0004", "emptysense 1");
    EXPECT_EQ(failing.manager.IsVolumeAccessible(nullptr, L'C', L"", accessible), kChipFailed);
}

}  // namespace
