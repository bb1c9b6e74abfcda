// The Phison controller against its simulated controller: the five
// geometry layouts, login and logout from each lock state, the password
// commands and the re-partition's area sizes.
#include "device/chipsets/SpecificUSBChipsetPhison.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class Phison : public SpecificUSBChipsetPhison {
public:
    using SpecificUSBChipsetPhison::SpecificUSBChipsetPhison;
    uint64_t Capacity() const { return m_capacity; }
    uint64_t Secure() const { return m_secureSize; }
    const std::wstring& Current() const { return m_password; }
};

struct PhisonStick : StickUnderTest<Phison> {
    PhisonStick(const std::string& serial, const std::string& inject = "")
        : StickUnderTest<Phison>(serial, "family=phison capacity=16M" +
                                             (inject.empty() ? std::string() : " inject=\"" + inject + "\""),
                                 controller_type::kPhison)
    {
    }
    size_t Settles() { return size_t(std::count(sleeper.waits.begin(), sleeper.waits.end(), 3u)); }
};

TEST(Phison, GeometryOfEveryLayout)
{
    for (int row = 1; row <= 5; ++row) {
        PhisonStick t("PHGE000" + std::to_string(row), "row " + std::to_string(row));
        ASSERT_TRUE(t.manager.Open()) << row;
        EXPECT_EQ(t.manager.Capacity(), 16u << 20) << "row " << row;
        EXPECT_EQ(t.manager.Secure(), 0u) << row;
        EXPECT_EQ(t.manager.GetSerial(), L"PHGE000" + std::to_wstring(row));
    }
}

TEST(Phison, LoginByState)
{
    struct Case {
        const char* serial;
        const char* inject;
        bool unlockFirst;     // from A2: the controller is unlocked before the login
        const wchar_t* password;
        bool ok;
        size_t passwordCommands;
        const char* state;
    };
    const Case cases[] = {
        {"PHLI0001", "", false, L"", true, 0, "A0"},                 // no password: the re-mount only
        {"PHLI0002", "password Secret1", false, L"Secret1", true, 1, "A2"},
        {"PHLI0003", "password Secret1", true, L"Secret1", true, 2, "A2"},   // lock, then unlock
        {"PHLI0004", "password Secret1", false, L"Wrong", false, 1, "A1"},
    };
    for (const Case& c : cases) {
        PhisonStick t(c.serial, c.inject);
        if (c.unlockFirst) {
            ASSERT_TRUE(t.manager.Login(L"Secret1", 1));
            t.Control("clearlog");
            t.sleeper.waits.clear();
        }
        t.notifier.errors.clear();
        EXPECT_EQ(t.manager.Login(c.password, 1), c.ok) << c.serial;
        EXPECT_EQ(t.manager.IsLoggedIn(), c.ok) << c.serial;
        EXPECT_EQ(t.Commands("0E 07"), c.passwordCommands) << c.serial << "\n" << t.Control("log");
        EXPECT_EQ(t.Control("state"), c.state) << c.serial;
        EXPECT_EQ(t.Commands("06 31"), c.ok ? 1u : 0u) << c.serial;
        EXPECT_EQ(t.Settles(), c.ok ? 1434u : 0u) << c.serial;
        if (!c.ok) {
            EXPECT_EQ(t.notifier.errors, std::vector<std::string>{"1:263"}) << c.serial;
        }
    }
    // An empty password logs in with the current one.
    PhisonStick t("PHLI0005", "password Secret1");
    ASSERT_TRUE(t.manager.Login(L"Secret1", 1));
    ASSERT_TRUE(t.manager.Logout(1));
    EXPECT_TRUE(t.manager.Login(L"", 1));
    EXPECT_EQ(t.Control("state"), "A2");
}

TEST(Phison, LogoutByState)
{
    {
        PhisonStick t("PHLO0001");
        EXPECT_TRUE(t.manager.Logout(1));
        EXPECT_EQ(t.Commands("0E 07"), 0u);
    }
    {
        PhisonStick t("PHLO0002", "password Secret1");
        EXPECT_TRUE(t.manager.Logout(1));
        EXPECT_EQ(t.Commands("0E 07"), 0u);
    }
    {
        PhisonStick t("PHLO0003", "password Secret1");
        ASSERT_TRUE(t.manager.Login(L"Secret1", 1));
        EXPECT_TRUE(t.manager.Logout(1));
        EXPECT_FALSE(t.manager.IsLoggedIn());
        EXPECT_EQ(t.Control("state"), "A1");
    }
    {
        // The lock fails because the controller lost its password: nothing
        // is left to lock, which counts as logged out.
        PhisonStick t("PHLO0004", "password Secret1");
        ASSERT_TRUE(t.manager.Login(L"Secret1", 1));
        t.Control("losepassword 1");
        EXPECT_TRUE(t.manager.Logout(1));
        EXPECT_FALSE(t.manager.IsLoggedIn());
        EXPECT_EQ(t.Control("state"), "A0");
    }
}

TEST(Phison, PasswordHintAndLimits)
{
    PhisonStick t("PHPW0001", "password Old1");
    ASSERT_TRUE(t.manager.Login(L"Old1", 1));
    EXPECT_TRUE(t.manager.SetPassword(L"New2"));
    EXPECT_EQ(t.manager.Current(), L"New2");
    EXPECT_TRUE(t.manager.SetHint(L"the usual"));
    EXPECT_EQ(t.Control("hint"), "the usual");
    EXPECT_TRUE(t.manager.ChangePassword(L"New2", L"Third3", L"third"));
    EXPECT_TRUE(t.manager.IsLoggedIn());
    ASSERT_TRUE(t.manager.Logout(1));
    EXPECT_FALSE(t.manager.Login(L"New2", 1));
    EXPECT_TRUE(t.manager.Login(L"Third3", 1));

    // A wrong old password changes nothing and logs out; limits come first.
    t.notifier.errors.clear();
    EXPECT_FALSE(t.manager.ChangePassword(L"nope", L"x", L""));
    EXPECT_FALSE(t.manager.IsLoggedIn());
    const unsigned sends = t.Sends();
    EXPECT_FALSE(t.manager.SendPassword(1, L"Third3", std::wstring(17, L'p'), L""));
    EXPECT_FALSE(t.manager.SendPassword(1, L"Third3", L"ok", std::wstring(33, L'h')));
    EXPECT_EQ(t.Sends(), sends);
    EXPECT_EQ(t.notifier.errors, (std::vector<std::string>{"1:263", "1:273", "1:274"}));
    EXPECT_TRUE(t.manager.Login(L"Third3", 1));
}

TEST(Phison, RepartitionSizes)
{
    struct Case {
        const char* serial;
        const char* inject;
        const wchar_t* current;
        uint64_t secureBytes;
        const char* areas;
        uint64_t reported;
    };
    const Case cases[] = {
        // Below 1 MB (also 0): 2,048 sectors, reported as none.
        {"PHRP0001", "", L"", 0, "areas=1:0+30720,2:30720+2048", 0},
        {"PHRP0002", "", L"", 1000000, "areas=1:0+30720,2:30720+2048", 0},
        // The public area is rounded up to 256 sectors; the secure one takes the rest.
        {"PHRP0003", "password Old1", L"Old1", 3000000, "areas=1:0+27136,2:27136+5632", 5632u * 512},
    };
    for (const Case& c : cases) {
        PhisonStick t(c.serial, c.inject);
        EXPECT_EQ(t.manager.Repartition(c.current, L"Fresh1", L"a hint", c.secureBytes, 0, 0), kChipDone) << c.serial;
        EXPECT_NE(t.Control("dump").find(c.areas), std::string::npos) << c.serial << " " << t.Control("dump");
        EXPECT_EQ(t.manager.Secure(), c.reported) << c.serial;
        EXPECT_EQ(t.Control("state"), "A2") << c.serial;
        EXPECT_EQ(t.Control("hint"), "a hint");
        EXPECT_TRUE(t.manager.IsLoggedIn());
        EXPECT_EQ(t.manager.Current(), L"Fresh1");
        EXPECT_TRUE(t.notifier.errors.empty()) << c.serial << " " << t.notifier.errors.front();
        // The progress bar ends where it was told it would.
        ASSERT_FALSE(t.notifier.progress.empty());
        long total = 0, steps = 0;
        for (const std::string& p : t.notifier.progress)
            (p[0] == '0' ? total : steps) += std::stol(p.substr(2));
        EXPECT_EQ(steps, total) << c.serial;
    }
    // Without a new password the secure area is left unformatted and nobody is logged in.
    PhisonStick plain("PHRP0004");
    EXPECT_EQ(plain.manager.Repartition(L"", L"", L"", 4u << 20, 0, 0), kChipDone);
    EXPECT_EQ(plain.Control("state"), "A0");
    EXPECT_FALSE(plain.manager.IsLoggedIn());
    // A wrong current password stops before anything is formatted.
    PhisonStick wrong("PHRP0005", "password Old1");
    EXPECT_EQ(wrong.manager.Repartition(L"Nope", L"Fresh1", L"", 4u << 20, 0, 0), kChipFailed);
    EXPECT_EQ(wrong.Commands("2A"), 0u);
    EXPECT_EQ(wrong.Control("state"), "A1");
    EXPECT_EQ(wrong.notifier.errors, std::vector<std::string>{"1:263"});
}

}  // namespace
