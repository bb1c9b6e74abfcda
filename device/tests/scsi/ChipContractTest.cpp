// The chip-manager contract as data: the families' sense tables, command
// preparation, area and security-flag rules, rule C, the factory and the
// unknown controller; and identification over the simulated sticks.
#include "device/chipsets/ChipManagerFactory.h"
#include "device/chipsets/UnknownUSBChipset.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_type;

TEST(ChipContract, SenseTables)
{
    struct Row {
        SenseTable table;
        uint32_t sense;
        uint32_t code;
    };
    // The same sense value can mean different things per table: 0x00000 is 256 under B but 263
    // under L. A value that a table does not know becomes 0xFFFF, as 0x12345 does under B.
    const Row rows[] = {
        {SenseTable::B, 0x00000, 256}, {SenseTable::L, 0x00000, 263},   // Lexar, Phison: no sense is a wrong password
        {SenseTable::B, 0x00040, 0xFFFF}, {SenseTable::K, 0x00040, 263},
        {SenseTable::B, 0x2003A, 257}, {SenseTable::T, 0x50021, 258},  {SenseTable::B, 0x50021, 0xFFFF},
        {SenseTable::B, 0x62800, 260}, {SenseTable::K, 0x62800, 0xFFFF}, {SenseTable::T, 0x60028, 0xFFFF},
        {SenseTable::O, 0x90081, 263}, {SenseTable::L, 0x90081, 0xFFFF}, {SenseTable::S, 0x9CACA, 263},
        {SenseTable::K, 0x9CACA, 0xFFFF}, {SenseTable::T, 0x9CBCA, 278}, {SenseTable::S, 0x9CBCA, 0xFFFF},
        {SenseTable::O, 0x90083, 265}, {SenseTable::K, 0x90085, 267}, {SenseTable::B, 0x70027, 262},
        {SenseTable::B, 0x12345, 0xFFFF},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MapSense(row.table, row.sense), row.code) << int(row.table) << " " << std::hex << row.sense;
}

// A manager whose members a test sets, and whose header it reads.
class Probe : public GenericUSBManager {
public:
    // The traits are dereferenced at once, so the type must be one that FindChipTraits knows; it
    // returns null for kNotUsable, kDefault, 11 and 16.
    Probe(int type, IDeviceIoPort& port, ISleeper& sleeper) : GenericUSBManager(*FindChipTraits(type), port, sleeper) {}
    // Puts the manager into a state directly, without a device or a command, so the rules can be
    // tested on the numbers alone.
    void Set(bool opened, uint64_t capacity, uint64_t secure, uint64_t cd, bool loggedIn)
    {
        m_opened = opened;
        m_capacity = capacity;
        m_secureSize = secure;
        m_cdSize = cd;
        m_loggedIn = loggedIn;
    }
    // Sets the password that ChangePasswordChecked compares the old one with.
    void SetLogin(const std::wstring& password) { m_password = password; }
    const SCSI_PASS_THROUGH& Prepared()
    {
        PrepareCommand(true, true);
        return Header();
    }
    // Always fails, so a rule that tries to open the device first gets the answer for a device
    // that cannot be opened.
    bool Open() override
    {
        ++opens;
        return false;
    }
    bool Login(const std::wstring& password, int) override
    {
        // The calls are strung together in one text, so a single comparison checks their order,
        // their arguments and that nothing followed a failure.
        calls += L"login(" + password + L")";
        return loginOk;
    }
    bool SetPassword(const std::wstring& password) override
    {
        calls += L"password(" + password + L")";
        return passwordOk;
    }
    bool SetHint(const std::wstring& hint) override
    {
        calls += L"hint(" + hint + L")";
        return true;
    }
    int opens = 0;
    bool loginOk = true, passwordOk = true;
    std::wstring calls;
};

// The managers take both members by reference, so a Host must outlive the probes built on it. No
// probe here is given a device handle, so the real port has no device to talk to.
struct Host {
    std::unique_ptr<IDeviceIoPort> port = MakeWin32DeviceIoPort();
    FakeSleeper sleeper;
};

TEST(ChipContract, PrepareCommandChangesPerFamily)
{
    struct Row {
        int type;
        int cdbLength, timeout, sense, target;
        uint8_t cdb0, cdb1, cdb11, cdb14, cdb15;
    };
    // The CDB columns show what is already in the command before its own bytes are written. KTC
    // starts with a 10-byte CDB, a time-out of 2 seconds, target 1 and 0xFE in bytes 0 and 1,
    // while OTI leaves 0x4F and 0x54 in bytes 14 and 15.
    const Row rows[] = {
        {kUnknown, 16, 5, 24, 0, 0, 0, 0, 0, 0},      {kSt, 16, 5, 24, 0, 0, 0, 0, 0, 0},
        {kSm, 16, 5, 24, 0, 0, 0, 1, 0, 0},           {kLexar, 10, 10, 18, 0, 0, 0, 0, 0, 0},
        {kPhison, 10, 8, 24, 1, 0, 0, 0, 0, 0},       {kKtc, 10, 2, 24, 1, 0xFE, 0xFE, 0, 0, 0},
        {kUsbest, 10, 2, 24, 1, 0, 0, 0, 0, 0},       {kSkymedi, 10, 5, 0, 0, 0, 0, 0, 0, 0},
        {kOti, 16, 5, 24, 0, 0, 0, 0, 0x4F, 0x54},
    };
    Host host;
    for (const Row& row : rows) {
        Probe probe(row.type, *host.port, host.sleeper);
        // Refers to the header inside the probe, so it is valid no longer than the probe, and
        // another PrepareCommand would change it.
        const SCSI_PASS_THROUGH& h = probe.Prepared();
        SCOPED_TRACE(row.type);
        EXPECT_EQ(h.Length, sizeof(SCSI_PASS_THROUGH));
        // In a 64-bit build SCSI_PASS_THROUGH takes 56 bytes, so the sense data starts right
        // behind it. The data at 88 leaves 32 bytes for sense, more than the 24 that the longest
        // row asks for.
        EXPECT_EQ(h.DataBufferOffset, 88u);
        EXPECT_EQ(h.SenseInfoOffset, 56u);
        EXPECT_EQ(h.DataTransferLength, 512u);
        EXPECT_EQ(h.DataIn, 1);
        EXPECT_EQ(h.CdbLength, row.cdbLength);
        EXPECT_EQ(h.TimeOutValue, ULONG(row.timeout));
        EXPECT_EQ(h.SenseInfoLength, row.sense);
        EXPECT_EQ(h.TargetId, row.target);
        EXPECT_EQ(h.Cdb[0], row.cdb0);
        EXPECT_EQ(h.Cdb[1], row.cdb1);
        EXPECT_EQ(h.Cdb[11], row.cdb11);
        EXPECT_EQ(h.Cdb[14], row.cdb14);
        EXPECT_EQ(h.Cdb[15], row.cdb15);
    }
}

TEST(ChipContract, AreaAndSecurityFlagRules)
{
    constexpr uint64_t MB = 1 << 20;
    struct Row {
        int type;                  // P: SM; U: USBest; X: Skymedi; base: SM; one: Unknown
        bool opened;
        uint64_t capacity, secure, cd;
        bool loggedIn;
        // The sector at which the area starts, or -1 when there is no such area.
        int publicIndex, secureIndex, cdIndex;
        // A sum of 1 for a public area, 2 for a secure one and 4 for a CD area.
        uint32_t flags;
    };
    // For SM the secure area sits at the end: 64 MB less 16 MB is 48 MB, and at 512 bytes a sector
    // that is 96 * 1024. With no secure size the index is the full 128 * 1024 and the flags lose
    // the 2. USBest puts every area at 0 until login, which moves the public one to 96 * 1024. In
    // the Skymedi row with flags 6, 56 MB and 8 MB use up all 64 MB, so the public flag is
    // missing.
    const Row rows[] = {
        {kSm, false, 0, 0, 0, false, -1, -1, -1, 0},                      // base flags: Open fails
        {kSm, true, 64 * MB, 16 * MB, 0, false, 0, 96 * 1024, -1, 3},
        {kSm, true, 64 * MB, 64 * MB, 0, false, 0, 0, -1, 2},             // all secure: no public area
        {kSm, true, 64 * MB, 0, 0, false, 0, 128 * 1024, -1, 1},
        {kUsbest, false, 64 * MB, 16 * MB, 0, false, -1, -1, -1, 0},
        {kUsbest, true, 64 * MB, 16 * MB, 0, false, 0, 0, 0, 3},
        {kUsbest, true, 64 * MB, 16 * MB, 0, true, 96 * 1024, 0, 0, 3},   // logged in: the view moves
        {kSkymedi, false, 64 * MB, 16 * MB, 8 * MB, true, -1, -1, -1, 0},
        {kSkymedi, true, 0, 0, 0, false, 0, 0, 0, 0},                     // rule X: no capacity, no areas
        {kSkymedi, true, 64 * MB, 16 * MB, 8 * MB, false, 0, 0, 0, 7},
        {kSkymedi, true, 64 * MB, 56 * MB, 8 * MB, false, 0, 0, 0, 6},    // secure and CD fill it
        {kUnknown, false, 0, 0, 0, false, 0, 0, 0, 1},
    };
    Host host;
    for (const Row& row : rows) {
        Probe probe(row.type, *host.port, host.sleeper);
        probe.Set(row.opened, row.capacity, row.secure, row.cd, row.loggedIn);
        SCOPED_TRACE(::testing::Message() << "type " << row.type << " capacity " << row.capacity << " secure "
                                          << row.secure << " logged in " << row.loggedIn);
        EXPECT_EQ(probe.AreaToPartitionIndex(kAreaPublic), row.publicIndex);
        EXPECT_EQ(probe.AreaToPartitionIndex(kAreaSecure), row.secureIndex);
        EXPECT_EQ(probe.AreaToPartitionIndex(kAreaCd), row.cdIndex);
        // 8 is none of the three areas above. The families answer -1 to it, but the unknown
        // controller gives 0 for whatever area it is asked.
        EXPECT_EQ(probe.AreaToPartitionIndex(8), row.type == kUnknown ? 0 : -1);
        EXPECT_EQ(probe.GetSecurityFlags(), row.flags);
    }
}

TEST(ChipContract, RuleCChangesPasswordAfterLogin)
{
    struct Row {
        bool loggedIn, loginOk, passwordOk, result;
        const wchar_t* calls;
    };
    // ChangePassword logs in with the old password unless a login already stands, then sets the
    // new password and then the hint. The first failure ends it: after a refused login neither the
    // password nor the hint is touched, and after a refused password the hint is not.
    const Row rows[] = {
        {false, true, true, true, L"login(old)password(new)hint(hint)"},
        {true, true, true, true, L"password(new)hint(hint)"},
        {false, false, true, false, L"login(old)"},
        {true, true, false, false, L"password(new)"},
    };
    Host host;
    for (const Row& row : rows) {
        Probe probe(kOti, *host.port, host.sleeper);
        probe.Set(true, 0, 0, 0, row.loggedIn);
        probe.loginOk = row.loginOk;
        probe.passwordOk = row.passwordOk;
        EXPECT_EQ(probe.ChangePassword(L"old", L"new", L"hint"), row.result) << row.calls;
        EXPECT_EQ(probe.calls, row.calls);
    }
}

TEST(ChipContract, CheckedPasswordChange)
{
    Host host;
    RecordingNotifier notifier;
    struct Row {
        bool loggedIn;
        const wchar_t* old;
        bool result;
        const char* errors;
        const wchar_t* calls;
    };
    // The old password is compared with the stored one only when someone is logged in and the old
    // one is not empty. Logged out, the text "anything" goes to Login, which judges it, even
    // though "secret" is stored. A mismatch reports error 263 and stops before any call to the
    // device.
    const Row rows[] = {
        {false, L"anything", true, "", L"login(anything)password(new)hint(h)"},
        {true, L"secret", true, "", L"password(new)hint(h)"},
        {true, L"Secret", false, "1:263", L""},          // exact, case-sensitive
        {true, L"", true, "", L"password(new)hint(h)"},   // no old password: no check
    };
    for (const Row& row : rows) {
        Probe probe(kOti, *host.port, host.sleeper);
        probe.SetNotifier(&notifier);
        // One notifier serves all the rows, so the errors of the row before must go first.
        notifier.errors.clear();
        probe.Set(true, 0, 0, 0, row.loggedIn);
        probe.SetLogin(L"secret");
        EXPECT_EQ(probe.ChangePasswordChecked(row.old, L"new", L"h"), row.result) << row.old;
        EXPECT_EQ(notifier.errors.empty() ? "" : notifier.errors.front(), std::string(row.errors));
        EXPECT_EQ(probe.calls, row.calls);
    }
}

TEST(ChipContract, FamilyAnswersAsData)
{
    struct Row {
        int type;
        uint32_t capabilities;
        int password, hint;
    };
    // Capabilities are a set of bits; the two numbers after them are the longest password and the
    // longest hint a family takes.
    const Row rows[] = {{kSm, 0x81F7, 11, 15},     {kLexar, 0xA1F7, 11, 34}, {kPhison, 0x95F7, 16, 32},
                        {kKtc, 0x81F7, 32, 16},    {kUsbest, 0x81F7, 12, 32}, {kSkymedi, 0x05FB, 16, 32},
                        {kSt, 0xCD97, 16, 254},    {kOti, 0xC5FB, 8, 32},   {kUnknown, 0x0200, 0, 0},
                        {12, 0x58003, 10, 32},     {13, 0x58003, 10, 32},   {14, 0x18003, 10, 32},
                        {15, 0x18003, 10, 32}};
    Host host;
    for (const Row& row : rows) {
        Probe probe(row.type, *host.port, host.sleeper);
        EXPECT_EQ(probe.GetCapabilities(), row.capabilities) << row.type;
        EXPECT_EQ(probe.GetMaxPasswordLength(), row.password) << row.type;
        EXPECT_EQ(probe.GetMaxHintLength(), row.hint) << row.type;
    }
    // 11 and 16 lie just outside the run 12 to 15 that has traits. A null result means that no
    // manager can be built for the type.
    for (int type : {kNotUsable, kDefault, 11, 16})
        EXPECT_EQ(FindChipTraits(type), nullptr) << type;
}

TEST(ChipContract, FactoryKeepsOnlyAManagerThatAcceptsItsVolume)
{
    // One device, two volumes: the first cannot read sector 0.
    SimulatedSticks sticks(FlashStickText("FACT0001", 'P', "family=generic capacity=1M inject=\"nomedium 1\"") +
                           FlashStickText("FACT0002", 'Q', "family=generic capacity=1M"));
    // References to the variables that hold the handles, because the factory takes their address,
    // and a manager clears its owner's variable when the device is lost.
    HANDLE& first = sticks.Open('P');
    HANDLE& second = sticks.Open('Q');
    FakeSleeper sleeper;
    ChipManagerFactory factory(sticks.Port(), sleeper);
    for (int type : {kNotUsable, kDefault, 11, 16})
        EXPECT_FALSE(factory.CreateChipManager(type, &second)) << type;
    // Types without traits are turned down before anything is sent.
    EXPECT_EQ(sticks.Sends("FACT0002"), 0u);

    GenericUSBManager* chosen = nullptr;
    // The first volume leaves the slot empty, so the loop goes on and stops at the second. The
    // pointer taken here does not own the manager: the slot does, and the next CreateChipManager
    // call destroys it.
    for (HANDLE* volume : {&first, &second})
        if ((chosen = factory.CreateChipManager(kUnknown, volume).get()))
            break;
    ASSERT_NE(chosen, nullptr);
    // The call with kDefault also empties the slot, as the next check shows, although it builds
    // nothing in its place.
    EXPECT_EQ(&factory.Slot(), &factory.CreateChipManager(kDefault, &second)) << "one slot";
    EXPECT_FALSE(factory.Slot()) << "the previous manager goes first";
    EXPECT_EQ(sticks.Sends("FACT0001"), 1u);
    // Accepting a volume costs one command, and the kDefault call in between added none.
    EXPECT_EQ(sticks.Sends("FACT0002"), 1u);
    ASSERT_TRUE(factory.CreateChipManager(kUnknown, &second));
    EXPECT_EQ(factory.Slot()->Traits().name, std::wstring(L"Unknown"));
}

TEST(ChipContract, UnknownControllerAnswersWithoutCommands)
{
    SimulatedSticks sticks(FlashStickText("UNKN0001", 'P', "family=generic capacity=1M"));
    HANDLE& handle = sticks.Open('P');
    FakeSleeper sleeper;
    UnknownUSBChipset unknown(*FindChipTraits(kUnknown), sticks.Port(), sleeper);
    unknown.AttachDeviceHandle(&handle);
    // The chain stops at the first false, so one refusal among these calls fails the check.
    EXPECT_TRUE(unknown.Open() && unknown.Login(L"x", 1) && unknown.Logout(1) && unknown.SetPassword(L"p") &&
                unknown.SetHint(L"h") && unknown.ChangePassword(L"a", L"b", L"c") && unknown.SetChipMode(0) &&
                unknown.SetProductText(L"t") && unknown.SetVendorText(L"t") && unknown.SetSerialNumber(L"t") &&
                unknown.SetExtraText(L"t"));
    // Nothing to re-partition: failure, not a success asking for a re-plug.
    EXPECT_EQ(unknown.Repartition(L"", L"new", L"", 1 << 20, 0, 0), kChipFailed);
    EXPECT_EQ(sticks.Sends("UNKN0001"), 0u);
    // Starts as the opposite of the expected answer, so the check below proves that the call wrote
    // it.
    bool secure = true;
    EXPECT_EQ(unknown.IsVolumeSecure(handle, L'P', L"", secure), 0);
    EXPECT_FALSE(secure);
}

// The unknown controller tests a letter's root for reading and writing: a
// folder drive of the prefix answers at once, a missing letter after three
// tries half a second apart.
TEST(ChipContract, UnknownVolumeAccessOnFolderDrives)
{
    class CountingPort : public IDeviceIoPort {
    public:
        // Only opens are counted, since each try at a letter shows up as one; the other calls just
        // pass through to the real port.
        HANDLE OpenPath(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override
        {
            ++opens;
            return real->OpenPath(path, access, share, disposition, flags);
        }
        BOOL Control(HANDLE h, DWORD c, void* i, DWORD is, void* o, DWORD os, DWORD* r) override
        {
            return real->Control(h, c, i, is, o, os, r);
        }
        BOOL Flush(HANDLE h) override { return real->Flush(h); }
        BOOL Close(HANDLE h) override { return real->Close(h); }
        std::unique_ptr<IDeviceIoPort> real = MakeWin32DeviceIoPort();
        int opens = 0;
    } port;
    wchar_t missing = 0;
    // Goes down from Z to E and takes the first letter whose bit is clear in the drive mask, which
    // means that no drive has it.
    for (wchar_t letter = L'Z'; letter > L'D' && !missing; --letter)
        if (!(GetLogicalDrives() & (1u << (letter - L'A'))))
            missing = letter;
    ASSERT_NE(missing, 0);
    struct Row {
        wchar_t letter;
        bool accessible;
        int opens;
        std::vector<DWORD> waits;
    };
    // Three tries have only two pauses between them, because nothing is waited for after the last
    // one.
    const Row rows[] = {{L'C', true, 1, {}}, {missing, false, 3, {500, 500}}};
    for (const Row& row : rows) {
        FakeSleeper sleeper;
        port.opens = 0;
        UnknownUSBChipset unknown(*FindChipTraits(kUnknown), port, sleeper);
        // Both start as the opposite of what the row expects, so a call that left its output alone
        // would fail.
        bool accessible = !row.accessible, locked = row.accessible;
        EXPECT_EQ(unknown.IsVolumeAccessible(nullptr, row.letter, L"", accessible), 0);
        EXPECT_EQ(accessible, row.accessible) << char(row.letter);
        // Checked before IsVolumeLocked runs, so that whatever it opens or waits for is not
        // counted here.
        EXPECT_EQ(port.opens, row.opens);
        EXPECT_EQ(sleeper.waits, row.waits);
        EXPECT_EQ(unknown.IsVolumeLocked(nullptr, row.letter, L"", locked), 0);
        EXPECT_EQ(locked, !row.accessible);
    }
}

TEST(Identify, ProbesRunSilentlyInTheirOrder)
{
    // 02 02 1F 00 on a controller that refuses every vendor probe: OTI, the
    // INQUIRY tag, Skymedi, ST, then an unknown controller; no error reaches
    // the user.
    SimulatedSticks sticks(FlashStickText("IDEN0001", 'P', "family=generic signature=02021F00 capacity=1M"));
    HANDLE& handle = sticks.Open('P');
    FakeSleeper sleeper;
    RecordingNotifier notifier;
    InfoManager info(sticks.Port(), sleeper);
    info.AttachDeviceHandle(&handle);
    info.SetNotifier(&notifier);
    std::wstring product, vendor, revision;
    EXPECT_EQ(info.Identify(product, vendor, revision), kUnknown);
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(notifier.errors.empty()) << notifier.errors.front();
    std::string opcodes;
    const std::string log = sticks.Control("IDEN0001", "log");
    // A log line begins with its opcode as two hex digits. Each step moves past the next newline,
    // and the one that closes the last line puts the position at the end of the log, which ends
    // the loop.
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1)
        opcodes += log.substr(at, 2) + " ";
    // The first 12 is the INQUIRY that brings the signature and the names. The other four are the
    // probes in the order given above: F0 for OTI, 12 for the tag, D8 for Skymedi and F1 for ST.
    EXPECT_EQ(opcodes, "12 F0 12 D8 F1 ");
    EXPECT_EQ(vendor, L"Vrokmar");
    EXPECT_EQ(product, L"Flash IDEN0001");
    EXPECT_EQ(revision, L"1.00");

    // Preset 1: no probes, and a zero signature is not usable.
    sticks.Control("IDEN0001", "clearlog");
    info.SetControllerType(kUnknown);
    EXPECT_EQ(info.Identify(product, vendor, revision), kUnknown);
    // A preset type leaves only the INQUIRY, one command in place of five, and the names are still
    // read from it.
    EXPECT_EQ(sticks.Sends("IDEN0001"), 1u);
}

TEST(Identify, BlankVendorAndZeroSignature)
{
    SimulatedSticks sticks("device serial=IDEN0002 vid=1 pid=2\n"
                           "disk vendor=\"        \" product=P serial=IDEN0002 number=9 family=generic "
                           "signature=00000000\nvolume letter=P\n");
    HANDLE& handle = sticks.Open('P');
    FakeSleeper sleeper;
    InfoManager info(sticks.Port(), sleeper);
    info.AttachDeviceHandle(&handle);
    // The vendor starts filled, so the empty result shows that Identify overwrote it and cut the
    // eight blanks down to nothing.
    std::wstring product, vendor = L"x", revision;
    EXPECT_EQ(info.Identify(product, vendor, revision), kNotUsable);
    EXPECT_EQ(vendor, L"");
    EXPECT_EQ(product, L"P");
    info.SetControllerType(kUnknown);
    // The zero signature outweighs the preset type, so the stick stays unusable.
    EXPECT_EQ(info.Identify(product, vendor, revision), kNotUsable);
}

TEST(Identify, UsbestPageSizes)
{
    struct Row {
        uint8_t b, f;
        uint16_t v;
        uint32_t page;
    };
    // Adding 0x20 to f doubles the page when b and v are zero: 0x18 gives 2048 and 0x38 gives
    // 4096, as 0x14 gives 512 and 0x34 gives 1024. In other rows v decides: with b 0x30 and f
    // 0x08, 0x100 gives 2048 and 0x200 gives 4096. With f 0x08, b 0x77 falls back to 512.
    const Row rows[] = {
        {0x00, 0x00, 0, 512},       {0x00, 0x18, 0, 2048},     {0x00, 0x38, 0, 4096},   {0x72, 0x08, 0x20, 4096},
        {0x73, 0x08, 0x40, 2048},   {0x74, 0x08, 0x40, 4096},  {0x76, 0x08, 0x80, 4096}, {0x77, 0x08, 0, 512},
        {0x30, 0x08, 0x200, 4096},  {0x30, 0x08, 0x100, 2048}, {0x00, 0x14, 0, 512},    {0x00, 0x34, 0, 1024},
        {0x00, 0x04, 0x40, 1024},   {0x00, 0x04, 0x20, 512},
    };
    for (const Row& row : rows) {
        // v is stored high byte first in bytes 7 and 8, so 0x200 becomes 02 00; the bytes not
        // listed are zero.
        uint8_t answer[11] = {row.b, row.f, 0, 0, 0, 0, 0, uint8_t(row.v >> 8), uint8_t(row.v)};
        EXPECT_EQ(InfoManager::UsbestPageSize(answer), row.page)
            << std::hex << int(row.b) << " " << int(row.f) << " " << row.v;
    }
}

}  // namespace
