/*
 * Pins down what the ciphers created by algorithm id promise: which ids exist, how buffers and
 * passwords are checked, how keys are derived and what survives a failed call. Expected results
 * come from a second route where possible: the block engine driven directly, a fresh cipher with
 * the same password, or a published test vector. Most tests get their cipher from Make and compare
 * whole buffers through EncryptBytes, which encrypts in one final call.
 */
#include "storage/AesCrypt.h"
#include "storage/CryptAlgorithm.h"
#include "storage/CryptPtr.h"
#include "storage/CryptResult.h"
#include "storage/Md5Digest.h"
#include "storage/Rijndael.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// A null password leaves the cipher without a key, which the password tests rely on. A failed
// creation is recorded but does not stop the test, so a caller that depends on the object must
// check it.
CryptPtr Make(ALG_ID id, const wchar_t* password = nullptr)
{
    CryptPtr crypt;
    EXPECT_EQ(crypt.Create(id, password), S_OK) << std::hex << id;
    return crypt;
}

// Works on its own copy of the data, so the caller's plain text stays usable. The length goes in
// as the data size and comes back as the cipher size; room is the space for rounding up, and 0
// suits data that already fill whole blocks.
std::vector<BYTE> EncryptBytes(ICrypt* crypt, std::vector<BYTE> data, DWORD room = 64)
{
    DWORD length = static_cast<DWORD>(data.size());
    data.resize(length + room);
    EXPECT_EQ(crypt->Encrypt(data.data(), &length, static_cast<DWORD>(data.size()), TRUE), S_OK);
    data.resize(length);
    return data;
}

} // namespace

TEST(CreateCrypt, RefusesIdsOutsideTheFamily)
{
    // A marker address that is never dereferenced. Finding it unchanged shows that a refused id
    // does not write to the output pointer.
    ICrypt* untouched = reinterpret_cast<ICrypt*>(0x1234);
    for (ALG_ID id : {0x6600u, 0x6604u, 0x6608u, 0x660Bu, 0x660Du, 0x6614u}) {
        ICrypt* out = untouched;
        EXPECT_EQ(CreateCrypt(id, &out), E_UNEXPECTED) << std::hex << id;
        EXPECT_EQ(out, untouched);
    }
    // The id is a valid one here, so the refusal can come only from the null pointer.
    EXPECT_EQ(CreateCrypt(0x6612, nullptr), E_INVALIDARG);
}

TEST(CreateCrypt, MakesEachClassWithItsBlockSizeAndKind)
{
    const struct {
        ALG_ID id;
        DWORD blockSize;
        std::uint16_t kind;
    } rows[] = {{0x6601, 16, 0}, {0x6609, 16, 1}, {0x660E, 16, 0}, {0x6611, 1, 0}, {0x6612, 16, 2}, {0x6613, 16, 3}};
    for (const auto& row : rows) {
        CryptPtr crypt = Make(row.id);
        ASSERT_TRUE(crypt);
        EXPECT_EQ(crypt->GetAlgorithm(), row.id);
        EXPECT_EQ(crypt->GetBlockSize(), row.blockSize) << std::hex << row.id;
        // CipherKind is reached through CryptBase, and static_cast makes no check at run time, so
        // each cipher in the table must derive from that class.
        EXPECT_EQ(static_cast<CryptBase*>(crypt.Get())->CipherKind(row.id), row.kind) << std::hex << row.id;
    }
    CryptAlgorithm holder;
    EXPECT_EQ(holder.GetAlgorithm(), 0x6612u);
    ICrypt* made = nullptr;
    ASSERT_EQ(holder.CreateCrypt(&made), S_OK);
    EXPECT_EQ(made->GetAlgorithm(), 0x6612u);
    // The holder hands out a raw pointer, which the test must release itself.
    made->Release();
}

TEST(AesCrypt, EncryptChecksBufferAndPassword)
{
    CryptPtr crypt = Make(0x6612);
    BYTE data[32] = {};
    DWORD length = 20;
    // Length and buffer size are valid here, so the missing password is the sole cause of the
    // refusal.
    EXPECT_EQ(crypt->Encrypt(data, &length, 32, FALSE), CryptResult::kPasswordMismatch);
    EXPECT_EQ(crypt->Decrypt(data, &length, FALSE), CryptResult::kPasswordMismatch);
    ASSERT_EQ(crypt->SetPassword(L"secret"), S_OK);
    EXPECT_EQ(crypt->Encrypt(data, &length, 19, FALSE), E_INVALIDARG);
    // Too small for the rounded-up block: refused rather than written past the end.
    EXPECT_EQ(crypt->Encrypt(data, &length, 20, FALSE), E_INVALIDARG);
    EXPECT_EQ(length, 20u);
    // With 16-byte blocks, 20 bytes round up to 32, which is why a buffer of 20 was refused above
    // and 32 is just enough. The refused calls left the length at 20.
    EXPECT_EQ(crypt->Encrypt(data, &length, 32, FALSE), S_OK);
    EXPECT_EQ(length, 32u);
}

TEST(AesCrypt, KeysAreTheMd5OfThePasswordAndEcbHasNoChaining)
{
    const struct {
        ALG_ID id;
        const wchar_t* password;
    } rows[] = {{0x6612, L"secret"}, {0x6612, L""}, {0x6613, L"secret"}, {0x6613, L"p\u00e4ss w\u00f6rd"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.id);
        // The first half of the key is the MD5 of the password's UTF-16 bytes; the second is the
        // MD5 of that digest's hex text followed by the salt. The 128-bit cipher uses just the
        // first half, the 256-bit one both.
        BYTE key[32] = {};
        Md5Digest md5;
        const wchar_t* first = md5.HexDigest(row.password, std::wcslen(row.password) * 2);
        // Must be copied before the second digest, after which Bytes returns the new value.
        std::memcpy(key, md5.Bytes(), 16);
        std::wstring salted = std::wstring(first) + AesCrypt::kSalt;
        md5.HexDigest(salted.data(), salted.size() * 2);
        std::memcpy(key + 16, md5.Bytes(), 16);

        Rijndael engine;
        engine.Configure(row.id == 0x6613 ? 256 : 128, 128);
        ASSERT_TRUE(engine.PrepareEncryption(key));
        // Two identical blocks of plain text: without chaining both must encrypt to the same 16
        // bytes, while chaining would make the second differ.
        std::vector<BYTE> plain(32, 0x5A), expected(16);
        engine.EncryptBlock(plain.data(), expected.data());

        CryptPtr crypt = Make(row.id, row.password);
        const auto cipher = EncryptBytes(crypt.Get(), plain);
        ASSERT_EQ(cipher.size(), 32u);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cipher.begin()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cipher.begin() + 16));
        // A second cipher with the same password must give identical output, so no random start
        // value is involved.
        CryptPtr other = Make(row.id, row.password);
        EXPECT_EQ(EncryptBytes(other.Get(), plain), cipher);
    }
}

TEST(AesCrypt, LastPartialBlockIsFilledWithZerosNotStaleBytes)
{
    CryptPtr crypt = Make(0x6612, L"secret");
    std::vector<BYTE> first(32, 0xEE), second(32, 0x11);
    // The buffers agree in the 20 data bytes and differ in the 12 bytes behind them, 0xEE against
    // 0x11. Equal results mean that those leftovers do not reach the cipher.
    for (int i = 0; i < 20; ++i)
        first[i] = second[i] = static_cast<BYTE>(i);
    DWORD a = 20, b = 20;
    ASSERT_EQ(crypt->Encrypt(first.data(), &a, 32, TRUE), S_OK);
    ASSERT_EQ(crypt->Encrypt(second.data(), &b, 32, TRUE), S_OK);
    EXPECT_EQ(first, second);
}

TEST(AesCrypt, DirectionsAndNewPasswordsPrepareTheirSchedules)
{
    CryptPtr crypt = Make(0x6613, L"one");
    std::vector<BYTE> plain(48);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<BYTE>(i * 7);
    auto data = EncryptBytes(crypt.Get(), plain, 0);
    const auto withOne = data;
    DWORD length = static_cast<DWORD>(data.size());
    // The same object changes from encryption to decryption here, so it must prepare the other key
    // schedule by itself.
    ASSERT_EQ(crypt->Decrypt(data.data(), &length, TRUE), S_OK);
    EXPECT_EQ(data, plain);
    ASSERT_EQ(crypt->SetPassword(L"two"), S_OK);
    const auto withTwo = EncryptBytes(crypt.Get(), plain, 0);
    EXPECT_NE(withTwo, withOne);
    // Differing from the old result would not prove that the new key is right, so the output is
    // also compared with that of a fresh cipher. The temporary lives until the end of the full
    // expression, which keeps its pointer valid during the call.
    EXPECT_EQ(withTwo, EncryptBytes(Make(0x6613, L"two").Get(), plain, 0));
}

TEST(XorCrypt, StreamRunsAcrossCallsAndRestartsAfterFinal)
{
    CryptPtr crypt = Make(0x6611);
    BYTE data[3] = {};
    DWORD length = 3;
    EXPECT_EQ(crypt->Decrypt(data, &length, FALSE), CryptResult::kPasswordMismatch);
    EXPECT_EQ(crypt->SetPassword(L""), CryptResult::kPasswordMismatch);
    ASSERT_EQ(crypt->SetPassword(L"AB"), S_OK);
    // The data are zeros, so the XOR shows the key stream itself: "AB" repeated over three bytes
    // gives A, B, A. The final flag then rewinds the stream, and the next call starts at A instead
    // of B.
    ASSERT_EQ(crypt->Encrypt(data, &length, 3, TRUE), S_OK);
    EXPECT_EQ(data[0], 'A');
    EXPECT_EQ(data[1], 'B');
    EXPECT_EQ(data[2], 'A');
    BYTE next[1] = {};
    length = 1;
    ASSERT_EQ(crypt->Encrypt(next, &length, 1, FALSE), S_OK);
    EXPECT_EQ(next[0], 'A');
    // Encryption works in place and left 'A' in the buffer. Without this reset the result would be
    // 'A' XOR 'B', which is 3, instead of 'B'.
    next[0] = 0;
    length = 1;
    ASSERT_EQ(crypt->Encrypt(next, &length, 1, FALSE), S_OK);
    EXPECT_EQ(next[0], 'B');
    length = 2;
    EXPECT_EQ(crypt->Encrypt(data, &length, 1, FALSE), E_INVALIDARG);
}

TEST(MsCrypt, BufferRuleKeyRuleAndKeptStateOnFailure)
{
    CryptPtr crypt = Make(0x6609);
    std::vector<BYTE> data(1040, 0x42);
    DWORD length = 1024;
    EXPECT_EQ(crypt->Encrypt(data.data(), &length, 1040, FALSE), CryptResult::kPasswordMismatch);
    EXPECT_EQ(crypt->SetPassword(L""), CryptResult::kPasswordMismatch);
    ASSERT_EQ(crypt->SetPassword(L"secret"), S_OK);
    // This cipher wants one spare block even when the data fill whole blocks: 1024 + 16 = 1040, so
    // 1039 is one byte short. The successful call still returns 1024 bytes.
    EXPECT_EQ(crypt->Encrypt(data.data(), &length, 1039, FALSE), CryptResult::kBufferSize);
    ASSERT_EQ(crypt->Encrypt(data.data(), &length, 1040, FALSE), S_OK);
    EXPECT_EQ(length, 1024u);
    const std::vector<BYTE> before(data.begin(), data.begin() + 1024);

    // A failed password change leaves no key: nothing goes out under the old password.
    EXPECT_EQ(crypt->SetPassword(L""), CryptResult::kPasswordMismatch);
    // The first buffer holds cipher text by now, so each further round starts from new plain text.
    std::vector<BYTE> refused(1040, 0x42);
    length = 1024;
    EXPECT_EQ(crypt->Encrypt(refused.data(), &length, 1040, FALSE), CryptResult::kPasswordMismatch);
    EXPECT_EQ(crypt->Decrypt(refused.data(), &length, FALSE), CryptResult::kPasswordMismatch);
    ASSERT_EQ(crypt->SetPassword(L"secret"), S_OK);

    // A failed reload keeps the algorithm, the context and the key.
    EXPECT_EQ(crypt->SetAlgorithm(0x6604), E_UNEXPECTED);
    EXPECT_FALSE(SUCCEEDED(crypt->SetAlgorithm(0x660A)));  // no Fortezza provider here
    EXPECT_EQ(crypt->GetAlgorithm(), 0x6609u);
    CryptPtr again = Make(0x6609, L"secret");
    std::vector<BYTE> fresh(1040, 0x42), kept(1040, 0x42);
    length = 1024;
    ASSERT_EQ(again->Encrypt(fresh.data(), &length, 1040, FALSE), S_OK);
    length = 1024;
    // Setting the password again starts over, so this output must equal both that of the fresh
    // cipher and the first output of this test.
    ASSERT_EQ(crypt->SetPassword(L"secret"), S_OK);
    ASSERT_EQ(crypt->Encrypt(kept.data(), &length, 1040, FALSE), S_OK);
    EXPECT_EQ(kept, fresh);
    EXPECT_EQ(std::vector<BYTE>(fresh.begin(), fresh.begin() + 1024), before);
}

TEST(CryptPtr, AFailedCreateKeepsTheCipherHeldSoFar)
{
    CryptPtr crypt = Make(0x6612, L"secret");
    ICrypt* held = crypt.Get();
    EXPECT_EQ(crypt.Create(0x6614), E_UNEXPECTED);
    EXPECT_EQ(crypt.Get(), held);
    // The id is accepted this time and the empty password is what fails, so the old cipher must
    // also survive a failure in the later step.
    EXPECT_EQ(crypt.Create(0x6611, L""), CryptResult::kPasswordMismatch);
    EXPECT_EQ(crypt.Get(), held);
    const std::vector<BYTE> plain(16, 1);
    // An unchanged pointer alone would not show that the key is intact, so the held cipher is also
    // put to work.
    EXPECT_EQ(EncryptBytes(crypt.Get(), plain), EncryptBytes(Make(0x6612, L"secret").Get(), plain));
    ASSERT_EQ(crypt.Create(0x6613, L"secret"), S_OK);
    EXPECT_EQ(crypt->GetAlgorithm(), 0x6613u);
}

TEST(CryptResult, EveryCodeHasItsText)
{
    const struct {
        DWORD code;
        const wchar_t* text;
    } rows[] = {
        {0x8004C051, L"Password is empty or does not match."},
        {0x8004C052, L"Buffer size must be multiple of blocksize."},
        {0x8004C053, L"Error opening zip. The zip file is corrupted."},
        {0x8004C054, L"Error adding files into zip."},
        {0x8004C055, L"Failed to initialize crypt api."},
        {0x8004C056, L"Encryption algorithm is not the same with decryption alghoritm."},
        {0x8004C057, L"Unknown error."},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(CryptResult::Text(static_cast<HRESULT>(row.code)), row.text) << std::hex << row.code;
    EXPECT_EQ(CryptResult::Text(static_cast<HRESULT>(0x8004C04F)), nullptr);
    EXPECT_EQ(CryptResult::Text(E_ACCESSDENIED), nullptr);
    // A plain Win32 code is wrapped into an HRESULT: 5 becomes 0x80070005. A value that already is
    // a failure HRESULT passes through unchanged.
    EXPECT_EQ(CryptResult::FromWin32(ERROR_ACCESS_DENIED), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(CryptResult::FromWin32(static_cast<DWORD>(NTE_BAD_KEYSET)), NTE_BAD_KEYSET);
}

// Run alone by the check script, so that these threads are the first users
// of the shared tables in their process.
TEST(RijndaelConcurrency, FirstUseFromManyThreadsGivesStandardResults)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes just its own element, so no lock is
    // needed. The elements are ints because vector<bool> would pack neighbours into shared
    // storage.
    std::vector<int> failures(16, 0);
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([t, &failures] {
            CryptPtr crypt;
            if (FAILED(crypt.Create(0x6612, L"secret"))) {
                failures[t] = 1;
                return;
            }
            Rijndael engine;
            engine.Configure(128, 128);
            std::uint8_t key[16], block[16];
            for (int i = 0; i < 16; ++i) {
                key[i] = static_cast<std::uint8_t>(i);
                // Gives 0x00, 0x11 and so on up to 0xFF; with the key 0x00 to 0x0F this is the
                // AES-128 example of the published standard, whose cipher text is expected below.
                block[i] = static_cast<std::uint8_t>(i * 0x11);
            }
            engine.PrepareEncryption(key);
            // Input and output are the same array, so this also covers encryption in place.
            engine.EncryptBlock(block, block);
            const std::uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                               0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
            failures[t] = std::memcmp(block, expected, 16) != 0;
        });
    for (auto& thread : threads)
        thread.join();
    // Results are checked after all threads have been joined, when the vector is no longer being
    // written.
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}
