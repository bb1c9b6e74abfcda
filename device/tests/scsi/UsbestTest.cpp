// The USBest controller against its simulated controller: page sizes from
// the geometry, the factory page of a blank controller, the system page
// rewritten in both blocks while the other pages of the blocks survive
// (also when a page command fails half-way), the password split over its
// two fields, the login checked on the host, the hidden area's bounds and
// the re-partition on the chip variants.
#include "device/chipsets/SpecificUSBChipsetUSBest.h"
#include "device/facade/DeviceHelpers.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Usbest : public SpecificUSBChipsetUSBest {
public:
    using SpecificUSBChipsetUSBest::SpecificUSBChipsetUSBest;
    uint64_t Capacity() const { return m_capacity; }
    uint64_t Secure() const { return m_secureSize; }
    uint8_t* Buffer() { return Data(); }
};

struct UsbestStick : StickUnderTest<Usbest> {
    UsbestStick(const std::string& serial, const std::string& inject = "", const std::string& keys = "")
        : StickUnderTest<Usbest>(serial, "family=usbest capacity=16M " + keys +
                                             (inject.empty() ? std::string() : " inject=\"" + inject + "\""),
                                 controller_type::kUsbest)
    {
    }
    std::vector<uint8_t> Page(uint32_t address)
    {
        const std::string hex = Control("page " + std::to_string(address));
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }
    std::string BootType(uint32_t lba)
    {
        uint8_t sector[512] = {};
        EXPECT_TRUE(manager.ReadSectors(lba, 1, sector));
        return std::string(reinterpret_cast<char*>(sector) + 54, 5);
    }
};

unsigned Sum(const std::vector<uint8_t>& page, size_t first, size_t last)
{
    unsigned sum = 0;
    for (size_t i = first; i <= last; ++i)
        sum += page[i];
    return sum;
}

std::string Text(const std::vector<uint8_t>& page, size_t at, size_t size)
{
    return std::string(reinterpret_cast<const char*>(page.data()) + at, size);
}

TEST(Usbest, PageSizeFollowsTheGeometry)
{
    struct Case {
        uint8_t id, flags;
        uint32_t pages;
        uint16_t field;      // the block-sectors field of the answer
        uint32_t pageSize;
        uint32_t blockSectors;
    };
    const Case cases[] = {
        {0x98, 0x18, 64, 256, 2048, 256},
        {0x98, 0x38, 64, 512, 4096, 512},
        {0x75, 0x08, 32, 0x80, 4096, 256},   // id 7x: by the low nibble; the field is replaced
        {0x77, 0x08, 32, 32, 512, 32},
        {0x00, 0x04, 32, 0x40, 1024, 64},
        {0x00, 0x14, 32, 0x40, 512, 32},     // 0x10 without 0x20: 512, the field replaced
        {0x00, 0x00, 32, 99, 512, 32},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string serial = "UBPS000" + std::to_string(i++);
        char geometry[64];
        std::snprintf(geometry, sizeof(geometry), "geometry %u,%u,%u,%u,%u", c.id, c.flags, c.pages, c.field,
                      c.pageSize);
        UsbestStick t(serial, geometry);
        EXPECT_EQ(VendorTransferSize(c.field, c.flags, c.id), c.pageSize) << serial;
        ASSERT_TRUE(t.manager.Open()) << serial << "\n" << t.Control("log");
        EXPECT_EQ(t.manager.PageSize(), c.pageSize) << serial;
        EXPECT_EQ(t.manager.BlockSectors(), c.blockSectors) << serial;
        EXPECT_EQ(t.manager.Capacity(), 16u << 20) << serial;
        // The system page was read with that page size.
        EXPECT_EQ(t.manager.GetSerial(), std::wstring(serial.begin(), serial.end())) << serial;
    }
}

TEST(Usbest, BlankControllerGetsTheFactoryPageInBothBlocks)
{
    UsbestStick t("UBBL0001", "geometry 0x98,0,32,32,512;blank 1");
    EXPECT_FALSE(t.manager.Open());   // no geometry, no capacity
    std::vector<uint8_t> expected(SpecificUSBChipsetUSBest::kDefaultPage,
                                  SpecificUSBChipsetUSBest::kDefaultPage + 144);
    expected.resize(512);
    // The check bytes as the rule gives them (the table's 63 and 128 do not hold).
    expected[63] = 0x08;
    expected[127] = 0x07;
    expected[128] = 0x1A;
    for (uint32_t address : {0u, 32u}) {
        const std::vector<uint8_t> page = t.Page(address);
        EXPECT_EQ(page, expected) << address;
        EXPECT_EQ(Sum(page, 0, 63) % 256, 0u);
        EXPECT_EQ(Sum(page, 64, 127) % 256, 0u);
    }
}

TEST(Usbest, PasswordRewritesBothCopiesAndKeepsTheOtherPages)
{
    struct Case {
        const char* serial;
        const char* fault;    // between the erase and the restore
        bool ok;
    };
    const Case cases[] = {
        {"UBPW0001", "", true},
        {"UBPW0002", "failwrite 1", false},   // page 0 erased, not written
        {"UBPW0003", "failwrite 2", false},   // the second copy's write
        {"UBPW0004", "failerase 2", false},   // the second block's erase
    };
    for (const Case& c : cases) {
        UsbestStick t(c.serial);
        ASSERT_TRUE(t.manager.Open()) << c.serial;
        const std::vector<uint8_t> before = t.Page(0);
        t.Control("snapshot");
        if (*c.fault)
            t.Control(c.fault);
        EXPECT_EQ(t.manager.SetPassword(L"Secret123456"), c.ok) << c.serial;
        EXPECT_EQ(t.Control("samepages"), "1") << c.serial;
        const std::vector<uint8_t> first = t.Page(0), second = t.Page(t.manager.BlockSectors());
        if (!c.ok)
            continue;
        EXPECT_EQ(first, second) << c.serial;
        EXPECT_EQ(Text(first, 42, 4), "Secr");
        EXPECT_EQ(Text(first, 113, 8), "et123456");
        EXPECT_EQ(Sum(first, 0, 63) % 256, 0u);
        EXPECT_EQ(Sum(first, 64, 127) % 256, 0u);
        const unsigned all = Sum(first, 0, 127) & 0xFFFF;
        EXPECT_EQ(first[128], uint8_t((all & 0xFF) | (all >> 8)));
        // Nothing else of the page changed.
        for (size_t i = 0; i < before.size(); ++i) {
            if ((i < 42 || i > 45) && (i < 113 || i > 120) && i != 63 && i != 127 && i != 128)
                EXPECT_EQ(first[i], before[i]) << "byte " << i;
        }
    }
}

TEST(Usbest, PasswordLimitAndShortPassword)
{
    UsbestStick t("UBPL0001");
    ASSERT_TRUE(t.manager.Open());
    t.Control("snapshot");
    t.Control("clearlog");
    EXPECT_FALSE(t.manager.SetPassword(L"Secret1234567"));
    EXPECT_EQ(t.notifier.errors, std::vector<std::string>{"1:273"});
    EXPECT_EQ(t.Commands("FE"), 0u) << "no erase for a refused password";
    EXPECT_EQ(t.Control("samepages"), "1");
    ASSERT_TRUE(t.manager.SetPassword(L"abc"));
    const std::vector<uint8_t> page = t.Page(0);
    EXPECT_EQ(Text(page, 42, 4), std::string("abc\0", 4));
    EXPECT_EQ(Text(page, 113, 8), std::string(8, '\0'));
}

TEST(Usbest, LoginIsCheckedOnTheHost)
{
    UsbestStick t("UBLI0001");
    ASSERT_EQ(t.manager.Repartition(L"", L"Secret1", L"a hint", 4u << 20, 0, 0), kChipDone)
        << t.Control("log");
    Usbest fresh(*FindChipTraits(controller_type::kUsbest), t.sticks.Port(), t.sleeper);
    fresh.AttachDeviceHandle(&t.handle);
    fresh.SetNotifier(&t.notifier);
    ASSERT_TRUE(fresh.Logout(1));
    ASSERT_EQ(t.Control("selected"), "0");
    t.Control("clearlog");
    t.notifier.errors.clear();
    EXPECT_FALSE(fresh.Login(L"Secret2", 1));
    EXPECT_EQ(t.notifier.errors, std::vector<std::string>{"1:263"});
    EXPECT_EQ(t.Commands("FC"), 0u);
    EXPECT_TRUE(fresh.Login(L"Secret1", 1));
    EXPECT_EQ(t.Control("selected"), "1");
    EXPECT_TRUE(fresh.IsLoggedIn());
    EXPECT_EQ(fresh.GetHint(), L"a hint");
    // Already selected: true without a switch.
    t.Control("clearlog");
    EXPECT_TRUE(fresh.Login(L"", 1));
    EXPECT_EQ(t.Commands("FC"), 0u);
    EXPECT_EQ(t.Commands("F4"), 0u);
    EXPECT_EQ(t.BootType(0), "FAT12");   // the secure area
    EXPECT_TRUE(fresh.Logout(1));
    EXPECT_EQ(t.Control("selected"), "0");
}

TEST(Usbest, HiddenTransfersStayInsideTheHiddenArea)
{
    UsbestStick t("UBHI0001");
    ASSERT_TRUE(t.manager.Open());
    std::memset(t.manager.Buffer(), 0x5A, 4 * 512);
    EXPECT_TRUE(t.manager.HiddenWrite(60, 4));   // the last four of 64 sectors
    std::memset(t.manager.Buffer(), 0, 4 * 512);
    EXPECT_TRUE(t.manager.HiddenRead(60, 4));
    EXPECT_EQ(t.manager.Buffer()[4 * 512 - 1], 0x5A);
    t.Control("clearlog");
    EXPECT_FALSE(t.manager.HiddenRead(61, 4));
    EXPECT_FALSE(t.manager.HiddenWrite(100, 1));
    EXPECT_EQ(t.Commands("FD"), 0u) << t.Control("log");

    UsbestStick old("UBHI0002", "", "chipid=55543032");   // "UT02": no hidden commands
    ASSERT_TRUE(old.manager.Open());
    EXPECT_FALSE(old.manager.HiddenCommandsEnabled());
    EXPECT_FALSE(old.manager.HiddenRead(0, 1));
    EXPECT_EQ(old.Commands("FD"), 0u);
}

TEST(Usbest, RepartitionOnEveryChip)
{
    struct Case {
        const char* serial;
        const char* keys;
        uint64_t secureKb, cdKb;
        const char* areas;
        uint32_t secureSectors;
    };
    // 16 MB: 32,768 sectors in blocks of 256; the public area takes whole
    // blocks, the secure area the rest but the CD area.
    const Case cases[] = {
        {"UBRP0001", "", 4096, 0, "areas=1:0+24576,2:24576+8192", 8192},
        {"UBRP0002", "", 0, 0, "areas=1:0+32768", 0},
        {"UBRP0003", "", 3000, 1024, "areas=1:0+24576,2:24576+6144,4:30720+2048", 6144},
        {"UBRP0004", "chipid=55543032", 4096, 0, "areas=1:0+24576,2:24576+8192", 8192},   // UT02
        {"UBRP0005", "chipid=55543131", 4096, 0, "areas=1:0+24576,2:24576+8192", 8192},   // UT11
        {"UBRP0006", "chipid=55546666", 0, 0, "areas=1:0+32768", 0},                      // UTff
    };
    for (const Case& c : cases) {
        const std::string serial = c.serial;
        UsbestStick t(serial, "", c.keys);
        EXPECT_EQ(t.manager.Repartition(L"", L"Pass1234", L"hint", c.secureKb << 10, c.cdKb << 10, 0), kChipDone)
            << serial << "\n" << t.Control("log");
        EXPECT_EQ(t.notifier.errors, std::vector<std::string>{}) << serial;
        const std::string dump = t.Control("dump");
        EXPECT_NE(dump.find(c.areas), std::string::npos) << serial << " " << dump;
        const std::vector<uint8_t> page = t.Page(0);
        EXPECT_EQ(Text(page, 42, 4), "Pass");
        EXPECT_EQ(Text(page, 113, 4), "1234");
        EXPECT_EQ(t.manager.Secure(), uint64_t(c.secureSectors) * 512) << serial;
        if (c.secureSectors) {
            EXPECT_EQ(t.Control("selected"), "1");
            EXPECT_EQ(t.BootType(0), "FAT12") << serial;   // the secure area
            ASSERT_TRUE(t.manager.Logout(1));
        }
        EXPECT_EQ(t.BootType(0), "FAT16") << serial;
        const std::string log = t.Control("log");
        // Both copies and the 2 x 63 saved pages in the alternate form.
        EXPECT_EQ(t.Commands("FA 6C"), serial == "UBRP0005" ? 2u + 2 * 63 : 0u) << serial;
        if (serial == "UBRP0006") {
            EXPECT_LT(log.find("FD 13 01"), log.find("\nFE ")) << log;
            EXPECT_GT(log.find("FD 16"), log.rfind("\nFA ")) << log;
        } else {
            EXPECT_EQ(log.find("FD 13"), std::string::npos) << serial;
        }
    }
}

TEST(Usbest, RepartitionChecksTheCurrentPasswordFirst)
{
    UsbestStick t("UBCP0001");
    ASSERT_EQ(t.manager.Repartition(L"", L"Secret1", L"", 4u << 20, 0, 0), kChipDone);
    Usbest fresh(*FindChipTraits(controller_type::kUsbest), t.sticks.Port(), t.sleeper);
    fresh.AttachDeviceHandle(&t.handle);
    fresh.SetNotifier(&t.notifier);
    ASSERT_TRUE(fresh.Logout(1));
    t.Control("clearlog");
    t.notifier.errors.clear();
    EXPECT_EQ(fresh.Repartition(L"Wrong1", L"Other1", L"", 0, 0, 0), kChipFailed);
    EXPECT_EQ(t.notifier.errors, std::vector<std::string>{"1:263"});
    EXPECT_EQ(t.Commands("FE"), 0u);
    EXPECT_EQ(t.Commands("2A"), 0u);
    t.notifier.errors.clear();
    EXPECT_EQ(fresh.Repartition(L"", L"Secret1234567", L"", 0, 0, 0), kChipFailed);
    EXPECT_EQ(t.notifier.errors, std::vector<std::string>{"1:273"});
    EXPECT_EQ(fresh.Repartition(L"Secret1", L"Other1", L"", 0, 0, 0), kChipDone);
    EXPECT_EQ(Text(t.Page(0), 42, 4), "Othe");
}

}  // namespace
