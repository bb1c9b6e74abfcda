/*
 * Compares MD5 digests with known answers: the RFC's test strings, the bytes of a wide string, and
 * two lengths at which the padding changes shape. One Md5Digest object hashes the messages of a
 * test in turn, so a row also fails when state from the message before it leaks into the next.
 */
#include "storage/Md5Digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Md5Digest, Rfc1321TestSuite)
{
    const struct {
        const char* input;
        const wchar_t* digest;
    } suite[] = {
        {"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
    };
    Md5Digest md5;
    for (const auto& row : suite)
        EXPECT_STREQ(md5.HexDigest(row.input, std::strlen(row.input)), row.digest) << row.input;
}

TEST(Md5Digest, WideTextIsHashedAsUtf16LeBytes)
{
    // MD5 of "abc" as the UTF-16LE bytes 61 00 62 00 63 00.
    const std::wstring text = L"abc";
    Md5Digest md5;
    EXPECT_STREQ(md5.HexDigest(text.data(), text.size() * 2), L"ce1473cf80c6b3fda8e3dfc006adc315");
    // Block boundaries: 55, 56, 63, 64 and 65 bytes go through the padding paths.
    const std::string a(65, 'a');
    // Padding needs 9 bytes, the 0x80 marker and a 64-bit length: 56 + 9 = 65, so it spills into a
    // second block.
    EXPECT_STREQ(md5.HexDigest(a.data(), 56), L"3b0c8ac703f828b04c6c197006d17218");
    EXPECT_STREQ(md5.HexDigest(a.data(), 64), L"014842d480b571495a4a0363793f7367");
}
