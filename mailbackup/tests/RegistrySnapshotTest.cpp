/*
 * Pins the snapshot format byte for byte and checks how export and import behave on long names,
 * damaged files and failed writes. A test fills a key of its own under HKEY_CURRENT_USER, exports
 * it to a file in the scratch folder, and then either inspects the bytes or imports them under
 * another key. The fixture supplies both places and clears them again.
 */
#include "mailbackup/registry/RegistrySnapshot.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "mailbackup/tests/MailTestSupport.h"

#include <gtest/gtest.h>

using namespace mailtest;

namespace {

// The process id in the key name keeps two test runs at the same time apart. base is the full path
// of the key that SetUp and TearDown delete by parent and name, so the two spellings must stay in
// step.
class Snapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratch(L"reg");
        base = L"Software\\Vrokmar\\ZentavoTest\\Snap" + std::to_wstring(GetCurrentProcessId());
        // Clears what an earlier run with the same process id may have left; the tests count
        // values and compare whole exports.
        RegDeleteSubTree(HKEY_CURRENT_USER, L"Software\\Vrokmar\\ZentavoTest",
                         L"Snap" + std::to_wstring(GetCurrentProcessId()));
    }
    void TearDown() override
    {
        RegDeleteSubTree(HKEY_CURRENT_USER, L"Software\\Vrokmar\\ZentavoTest",
                         L"Snap" + std::to_wstring(GetCurrentProcessId()));
        RemoveScratch(folder);
    }

    std::wstring folder, base;
};

// Takes std::string parts so that pieces with zero bytes keep their full length; as plain C
// strings they would end at the first zero.
std::string Golden(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const auto& part : parts)
        out += part;
    return out;
}

// Right for ASCII only: each character becomes its byte followed by a zero, which is little-endian
// UTF-16.
std::string Utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

TEST_F(Snapshot, GoldenBytesOfTheBlockSendersExampleAndOfAnEmptyKey)
{
    using namespace std::string_literals;
    const std::wstring key = base + L"\\Block Senders";
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, key, L"x", 1));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, key, L"y", 2));
    ASSERT_TRUE(RegExportToFile(HKEY_CURRENT_USER, key, folder + L"\\blocked.reg2"));
    // Lengths stand before the texts: 0x0B for the 11 letters of RegistryKey, 0x0D for the 13
    // characters of Block Senders. Then come two 32-bit counts, 0 subkeys and 2 values. The class
    // name RegistryValue is written for the first value only; the second has a two-byte tag in its
    // place.
    const std::string expected =
        Golden({"\xFF\xFF\x01\x00\x0B\x00"s, "RegistryKey", "\xFF\xFE\xFF\x0D"s, Utf16("Block Senders"),
                "\0\0\0\0\x02\0\0\0"s, "\xFF\xFF\x01\x00\x0D\x00"s, "RegistryValue", "\xFF\xFE\xFF\x01x\0"s,
                "\x04\0\0\0\x04\0\0\0\x01\0\0\0"s, "\x03\x80"s, "\xFF\xFE\xFF\x01y\0"s,
                "\x04\0\0\0\x04\0\0\0\x02\0\0\0"s});
    EXPECT_EQ(ReadBytes(folder + L"\\blocked.reg2"), expected);

    // A key with neither subkeys nor values still gives a complete file that ends in two zero
    // counts.
    ASSERT_TRUE(RegCreateSubKey(HKEY_CURRENT_USER, base, L"Identities"));
    ASSERT_TRUE(RegExportToFile(HKEY_CURRENT_USER, base + L"\\Identities", folder + L"\\empty.reg2"));
    EXPECT_EQ(ReadBytes(folder + L"\\empty.reg2"),
              Golden({"\xFF\xFF\x01\x00\x0B\x00"s, "RegistryKey", "\xFF\xFE\xFF\x0A"s, Utf16("Identities"),
                      "\0\0\0\0\0\0\0\0"s}));
    EXPECT_FALSE(RegExportToFile(HKEY_CURRENT_USER, base + L"\\Absent", folder + L"\\absent.reg2"));
    // ReadBytes answers this text when there is no file, so a failed export must not leave an
    // empty one behind.
    EXPECT_EQ(ReadBytes(folder + L"\\absent.reg2"), "<missing>");
}

TEST_F(Snapshot, LongNamesValuesAndImportUnderAnotherKey)
{
    const std::wstring source = base + L"\\Source";
    // 255 characters is the longest key name the registry takes, and the first length that no
    // longer fits the one-byte form.
    const std::wstring longKey(255, L'k');
    ASSERT_TRUE(RegCreateSubKey(HKEY_CURRENT_USER, source, longKey));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, source + L"\\" + longKey, std::wstring(255, L'v'), L"long"));
    // 254 is the longest name that still fits the one-byte length. Its value is the empty string,
    // which has to be exported too.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, source, std::wstring(254, L'w'), L""));
    ASSERT_TRUE(RegWriteExpandString(HKEY_CURRENT_USER, source, L"\u00e9t\u00e9", L"%USERPROFILE%\\Mail"));
    ASSERT_TRUE(RegExportToFile(HKEY_CURRENT_USER, source, folder + L"\\s.reg2"));
    const std::string bytes = ReadBytes(folder + L"\\s.reg2");
    // For 255 the one-byte length is FF, and the real length follows in 16 bits as FF 00.
    EXPECT_NE(bytes.find("\xFF\xFE\xFF\xFF\xFF\x00"), std::string::npos) << "no long length form";
    EXPECT_NE(bytes.find(std::string("\xFF\xFE\xFF\xFE", 4)), std::string::npos) << "no 254-character name";

    // An expansion longer than MAX_PATH is not cut.
    const std::wstring deep(300, L'p');
    // Written after the export, so this value is not part of s.reg2.
    ASSERT_TRUE(RegWriteExpandString(HKEY_CURRENT_USER, source, L"store", L"%USERPROFILE%\\" + deep));
    const std::wstring expanded = RegReadExpandedString(HKEY_CURRENT_USER, source, L"store");
    // More than 303 characters, so the profile path must stand in front of the 300 letters.
    EXPECT_GT(expanded.size(), deep.size() + 3);
    EXPECT_EQ(expanded.substr(expanded.size() - deep.size()), deep);
    EXPECT_EQ(expanded.find(L'%'), std::wstring::npos);

    ASSERT_TRUE(RegCreateSubKey(HKEY_CURRENT_USER, base, L"Target"));
    const std::wstring target = base + L"\\Target";
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, target, L"kept", 7));
    // The second round imports over what the first wrote, so existing keys and values must not
    // make it fail. The value "kept" is not in the snapshot and has to survive: import merges and
    // does not replace the key.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(RegImportFromFile(HKEY_CURRENT_USER, target, folder + L"\\s.reg2"));
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, target + L"\\" + longKey, std::wstring(255, L'v')), L"long");
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, target, L"\u00e9t\u00e9"), L"%USERPROFILE%\\Mail");
        // Text that expands shows that the value kept its expandable type; as a plain string it
        // would come back unchanged.
        EXPECT_NE(RegReadExpandedString(HKEY_CURRENT_USER, target, L"\u00e9t\u00e9"), L"%USERPROFILE%\\Mail");
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, target, L"kept"), 7u);
    }
}

TEST_F(Snapshot, MalformedFilesWriteNothingAndMissingOnesImportNothing)
{
    using namespace std::string_literals;
    const std::wstring source = base + L"\\Source";
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, source + L"\\Sub", L"a", 1));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, source, L"b", L"text"));
    ASSERT_TRUE(RegExportToFile(HKEY_CURRENT_USER, source, folder + L"\\good.reg2"));
    const std::string good = ReadBytes(folder + L"\\good.reg2");
    std::string schemaTwo = good;
    // Byte 2 is the low byte of the schema number, right after the two FF bytes.
    schemaTwo[2] = 2;
    std::string itemForKey = "\xFF\xFF\x01\x00\x0C\x00RegistryItem\xFF\xFE\xFF\x00"s;
    // Claims 2147483647 subkeys and then ends, so the count cannot be believed before the entries
    // are read.
    std::string hugeCount = "\xFF\xFF\x01\x00\x0B\x00RegistryKey\xFF\xFE\xFF\x00\xFF\xFF\xFF\x7F"s;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"schema 2", schemaTwo},
        {"RegistryItem where a key goes", itemForKey},
        {"truncated", good.substr(0, good.size() - 2)},
        {"huge count", hugeCount},
        {"empty", ""},
    };
    ASSERT_TRUE(RegCreateSubKey(HKEY_CURRENT_USER, base, L"Target"));
    const std::wstring target = base + L"\\Target";
    for (const auto& c : cases) {
        WriteBytes(folder + L"\\bad.reg2", c.bytes);
        EXPECT_FALSE(RegImportFromFile(HKEY_CURRENT_USER, target, folder + L"\\bad.reg2")) << c.what;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, target.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        // Starting at 9 keeps a failed query from looking like an empty key.
        DWORD subKeys = 9, values = 9;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(key);
        EXPECT_EQ(subKeys + values, 0u) << c.what << ": something was written";
    }
    // No snapshot counts as nothing to import, unlike an empty file, which is refused above.
    EXPECT_TRUE(RegImportFromFile(HKEY_CURRENT_USER, target, folder + L"\\missing.reg2"));
    EXPECT_FALSE(RegImportFromFile(HKEY_CURRENT_USER, base + L"\\NoSuchKey", folder + L"\\good.reg2"));
    HKEY absent = nullptr;
    // The failed import must not have created its target key on the way.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, (base + L"\\NoSuchKey").c_str(), 0, KEY_READ, &absent), ERROR_SUCCESS);
}

TEST_F(Snapshot, AFailedWriteKeepsTheEarlierSnapshotAndAnswersFalse)
{
    const std::wstring source = base + L"\\Source";
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, source, L"v", L"first"));
    const std::wstring file = folder + L"\\s.reg2";
    ASSERT_TRUE(RegExportToFile(HKEY_CURRENT_USER, source, file));
    const std::string first = ReadBytes(file);
    // 3000 characters take 6000 bytes, so the new snapshot is long enough for the failure at 4000
    // to strike midway.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, source, L"w", std::wstring(3000, L'x')));
    for (std::size_t failAt : {0u, 10u, 4000u}) {
        std::size_t written = 0;
        // Called with each block before it is written. It lets blocks through while the total
        // stays within failAt and throws at the first that would pass it; with 0 that is the first
        // block holding a byte.
        auto filter = [&](const void*, std::size_t size) {
            if (written + size > failAt)
                throw objarchive::ArchiveIoError("injected", ERROR_DISK_FULL);
            written += size;
        };
        EXPECT_FALSE(RegistryKey::ExportToFile(HKEY_CURRENT_USER, source, file, filter)) << failAt;
        // The error code of the exception must still be the thread's last error after cleanup.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_EQ(ReadBytes(file), first) << failAt;
        // The one file is the earlier snapshot.
        EXPECT_EQ(CountFiles(folder), 1u) << "a working file was left";
    }
}
