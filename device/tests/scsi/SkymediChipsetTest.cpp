// The Skymedi family against its simulated controller: the password
// compared on the host, the 16 password bytes, the layout without a secure
// area, and the hint that lives only in the manager.
#include "device/chipsets/SpecificUSBChipsetSkymedi.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_type;
using Skymedi = StickUnderTest<SpecificUSBChipsetSkymedi>;

constexpr uint64_t kMb = 1 << 20;

// The log from the first line holding from on.
std::string LogFrom(Skymedi& s, const std::string& from)
{
    const std::string log = s.Control("log");
    const size_t at = log.find(from);
    return at == std::string::npos ? std::string() : log.substr(at);
}

TEST(SkymediChipset, WrongPasswordIsFoundOnTheHostAndSwitchesNothing)
{
    Skymedi s("SKYM0001", "family=skymedi capacity=8M", kSkymedi);
    ASSERT_EQ(s.manager.Repartition(L"", L"sixteen-chars-pw", L"hint", 2 * kMb, 0, 0), kChipDone)
        << Joined(s.notifier.errors);
    EXPECT_TRUE(s.manager.IsLoggedIn());
    // The stored password: 16 bytes, no terminator.
    ASSERT_TRUE(s.manager.Open());
    SpecificUSBChipsetSkymedi fresh(*FindChipTraits(kSkymedi), s.sticks.Port(), s.sleeper);
    fresh.AttachDeviceHandle(&s.handle);
    fresh.SetNotifier(&s.notifier);
    s.Control("clearlog");
    EXPECT_FALSE(fresh.Login(L"sixteen-chars-pX", 1));
    EXPECT_EQ(Joined(s.notifier.errors), "1:263");
    EXPECT_EQ(s.Control("log").find("D8 04"), std::string::npos) << s.Control("log");
    EXPECT_EQ(s.Control("log").find("D8 0B"), std::string::npos) << s.Control("log");
    EXPECT_TRUE(fresh.Login(L"sixteen-chars-pw", 1));
    // The hint is the manager's only.
    EXPECT_EQ(s.manager.GetHint(), L"hint");
    EXPECT_TRUE(fresh.GetHint().empty());
    // A password one over the limit never reaches the controller.
    s.Control("clearlog");
    s.notifier.errors.clear();
    EXPECT_FALSE(fresh.SetPassword(std::wstring(17, L'p')));
    EXPECT_FALSE(fresh.Login(std::wstring(17, L'p'), 1));
    EXPECT_EQ(s.manager.Repartition(L"", std::wstring(17, L'p'), L"", 0, 0, 0), kChipFailed);
    EXPECT_FALSE(fresh.SetHint(std::wstring(33, L'h')));
    EXPECT_EQ(Joined(s.notifier.errors), "1:273 1:273 1:273 1:274");
    EXPECT_EQ(s.Sends(), 0u);
}

TEST(SkymediChipset, SecureViewFollowsTheSwitchPair)
{
    Skymedi s("SKYM0002", "family=skymedi capacity=8M", kSkymedi);
    ASSERT_EQ(s.manager.Repartition(L"", L"pw", L"", 2 * kMb, 0, 0), kChipDone);
    uint32_t lastLba = 0, blockLength = 0;
    ASSERT_TRUE(s.manager.SendReadCapacity(lastLba, blockLength));
    EXPECT_EQ(lastLba + 1, 4096u) << "logged in: the secure area";
    ASSERT_TRUE(s.manager.Logout(1));
    ASSERT_TRUE(s.manager.SendReadCapacity(lastLba, blockLength));
    EXPECT_EQ(lastLba + 1, 12288u) << "logged out: the public area";
    ASSERT_TRUE(s.manager.Open());
    EXPECT_EQ(s.manager.GetSecurityFlags(), uint32_t(kAreaPublic | kAreaSecure));
}

TEST(SkymediChipset, WithoutASecureAreaTheLayoutIsTheWholeDeviceAndNoPairEndsIt)
{
    Skymedi s("SKYM0003", "family=skymedi capacity=8M", kSkymedi);
    ASSERT_TRUE(s.manager.Open());
    s.Control("clearlog");
    ASSERT_EQ(s.manager.Repartition(L"", L"", L"", 0, 0, 0), kChipDone) << Joined(s.notifier.errors);
    EXPECT_NE(s.Control("log").find("D8 0A"), std::string::npos);
    const std::string afterLayout = LogFrom(s, "D8 0A");
    EXPECT_EQ(afterLayout.find("D8 04"), std::string::npos) << afterLayout;
    EXPECT_FALSE(s.manager.IsLoggedIn());
    // The layout named the whole device and nothing secure.
    EXPECT_NE(s.Control("dump").find("areas=1:0+16384"), std::string::npos) << s.Control("dump");
}

}  // namespace
