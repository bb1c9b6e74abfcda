// The password verifier of settings row 6 and the check the prompt makes
// with it, without windows. Known answers come from Python's hashlib.
#include "security/encryption/EncryptionPasswordSettings.h"
#include "security/encryption/PasswordVerifier.h"
#include "security/encryption/tests/EncryptionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The bytes count up from 0 to 15, and kSaltHex spells the same sixteen as 32 lowercase hex
// digits. Change both together, or the expected texts name a salt other than the one that went
// into the key.
const std::uint8_t kSalt[kVerifierSaltBytes] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const std::wstring kSaltHex = L"000102030405060708090a0b0c0d0e0f";

// Joins scheme name, iteration count, salt and key with '$'. The count is passed as text rather
// than as a number, so that malformed ones such as "0100" or an empty field can be built too.
std::wstring Verifier(const wchar_t* count, const std::wstring& salt, const std::wstring& key)
{
    return std::wstring(L"pbkdf2-sha256$") + count + L"$" + salt + L"$" + key;
}

} // namespace

TEST(PasswordVerifier, KnownAnswers)
{
    // MD5 and PBKDF2-HMAC-SHA256 over the UTF-16LE code units.
    EXPECT_EQ(ComputePasswordDigest(L"abc"), L"ce6c67182861bfe1a99d08a44141c2b9");
    // Escapes keep the umlauts independent of the encoding the source is read in. Each is a single
    // UTF-16 code unit above 0x7F, which a digest taken over narrowed characters would get wrong.
    EXPECT_EQ(ComputePasswordDigest(L"p\u00e4ssw\u00f6rd"), L"56f1cbb20fe7598e95e54aec93e3ab0f");
    EXPECT_EQ(MakePasswordVerifier(L"Secret-1", kSalt, 1000),
              Verifier(L"1000", kSaltHex, L"9e002ee74a9a83123981a006eb93c3178e7f04bafc53131f1e0fa8bf87609a51"));
    // U+1D11E needs two UTF-16 code units, D834 and DD1E, and both have to enter the key
    // derivation. The expected text spells the count as 100000, so a different kVerifierIterations
    // fails here until count and key are renewed.
    EXPECT_EQ(MakePasswordVerifier(L"\U0001D11Eclef", kSalt, kVerifierIterations),
              Verifier(L"100000", kSaltHex, L"81c2300baff25695444c864e46f555865020ffb861cc1186940299ffdc9f22d0"));
}

TEST(PasswordVerifier, FreshSaltEachTimeAndOnlyTheExactPasswordMatches)
{
    // This overload takes no salt, so two calls with the same password must still give different
    // texts.
    const std::wstring first = MakePasswordVerifier(L"Secret-1");
    const std::wstring second = MakePasswordVerifier(L"Secret-1");
    // Stops the test at once if the text is not a verifier, because the checks below would then
    // say nothing about verifiers.
    ASSERT_EQ(ClassifyStoredPassword(first), StoredPasswordForm::Verifier) << first;
    EXPECT_NE(first, second);
    // An unsalted digest inside the verifier would undo the salt: equal passwords would again be
    // recognisable by equal digests.
    EXPECT_EQ(first.find(ComputePasswordDigest(L"Secret-1")), std::wstring::npos);
    const std::wstring legacy = ComputePasswordDigest(L"Secret-1");
    // The same attempts run against two verifiers and one old digest, so both stored forms have to
    // agree on what counts as the exact password.
    for (const std::wstring& stored : {first, second, legacy}) {
        EXPECT_TRUE(PasswordMatchesStored(L"Secret-1", stored)) << stored;
        // The wrong attempts differ in case, by a trailing space, by a missing last character and
        // by being empty. A check that trims, folds case or compares only a prefix fails on one of
        // them.
        for (const wchar_t* wrong : {L"secret-1", L"Secret-1 ", L"Secret-", L""})
            EXPECT_FALSE(PasswordMatchesStored(wrong, stored)) << stored;
    }
}

TEST(PasswordVerifier, StoredFormsAreReadStrictly)
{
    // 64 hex digits stand for 32 bytes, the length of a SHA-256 result. Only the shape matters
    // here, so the key need not belong to a password.
    const std::wstring key(64, L'a');
    struct Case {
        std::wstring stored;
        StoredPasswordForm form;
    };
    // Most unreadable rows are a valid text with one defect. The accepted iteration counts run
    // from 1 to 10000000 without leading zeros, and the salt must have exactly 32 digits:
    // substr(2) leaves 30 and is refused.
    const Case cases[] = {
        {L"", StoredPasswordForm::Empty},
        {L"ce6c67182861bfe1a99d08a44141c2b9", StoredPasswordForm::LegacyDigest},
        {L"CEEF7C2145352BF597E35DF7C75D289D", StoredPasswordForm::Unreadable},   // stored digests are lowercase
        {L"ceff604bccde9067d02ad6899fadeed", StoredPasswordForm::Unreadable},
        {L"ce6c67182861bfe1a99d08a44141c2b9 ", StoredPasswordForm::Unreadable},
        {L"ce3663xi11p2b3hmy1s7eut886wdt81w", StoredPasswordForm::Unreadable},
        {Verifier(L"100000", kSaltHex, key), StoredPasswordForm::Verifier},
        {Verifier(L"1", kSaltHex, key), StoredPasswordForm::Verifier},
        {Verifier(L"10000000", kSaltHex, key), StoredPasswordForm::Verifier},
        {Verifier(L"10000001", kSaltHex, key), StoredPasswordForm::Unreadable},   // would keep the prompt busy
        {Verifier(L"0", kSaltHex, key), StoredPasswordForm::Unreadable},
        {Verifier(L"0100", kSaltHex, key), StoredPasswordForm::Unreadable},
        {Verifier(L"", kSaltHex, key), StoredPasswordForm::Unreadable},
        {Verifier(L"100000", kSaltHex.substr(2), key), StoredPasswordForm::Unreadable},
        {Verifier(L"100000", L"00CF3BA3E3CC6CC2887CA4115725F521", key), StoredPasswordForm::Unreadable},
        {Verifier(L"100000", kSaltHex, key.substr(1)), StoredPasswordForm::Unreadable},
        {Verifier(L"100000", kSaltHex, key + L"a"), StoredPasswordForm::Unreadable},
        {L"pbkdf2-sha1$100000$" + kSaltHex + L"$" + key, StoredPasswordForm::Unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyStoredPassword(c.stored), c.form) << testing::PrintToString(c.stored);
        // An unreadable text must also refuse a password, not merely be classified as unreadable.
        if (c.form == StoredPasswordForm::Unreadable)
            EXPECT_FALSE(PasswordMatchesStored(L"Secret-1", c.stored));
    }
}

TEST(EncryptionPasswordSettings, WhichPasswordsTheRowsTake)
{
    const std::wstring legacy = ComputePasswordDigest(L"Secret-1");
    const std::wstring verifier = MakePasswordVerifier(L"Secret-1");
    struct Case {
        std::wstring row6;
        bool encryptionOn;
        const wchar_t* typed;
        bool accepted;
    };
    // Each case pairs the content of row 6 with the encryption switch. The empty password is
    // accepted only when encryption is off and row 6 is empty; a stored verifier is still checked
    // with encryption off.
    const Case cases[] = {
        {verifier, true, L"Secret-1", true},
        {verifier, true, L"secret-1", false},
        {verifier, true, L"", false},
        {legacy, true, L"", false},
        {L"", true, L"", false},           // encryption on: no empty password, ever
        {L"", true, L"Secret-1", false},   // and nothing against an empty row 6
        {L"zzz", true, L"zzz", false},     // nor against an unreadable one
        {L"", false, L"", true},           // encryption off, nothing stored: the empty password
        {L"", false, L"Secret-1", false},
        {verifier, false, L"Secret-1", true},
    };
    // Every case gets its own settings, so nothing written by one case can reach the next.
    for (const Case& c : cases) {
        ScratchSettings scratch;
        scratch.Store(c.row6, c.encryptionOn);
        EncryptionPasswordSettings passwords(scratch.settings);
        EXPECT_EQ(passwords.CheckPassword(c.typed), c.accepted)
            << testing::PrintToString(c.row6) << " on=" << c.encryptionOn << " typed "
            << testing::PrintToString(std::wstring(c.typed));
        // The one legacy case types an empty password and is refused, so row 6 has to come out
        // unchanged in all of these cases.
        EXPECT_EQ(scratch.Row6(), c.row6) << "only a legacy digest is ever replaced";
    }
}

TEST(EncryptionPasswordSettings, LegacyDigestGivesWayToAVerifierOnTheRightPassword)
{
    ScratchSettings scratch;
    const std::wstring legacy = ComputePasswordDigest(L"p\u00e4ssw\u00f6rd");
    scratch.Store(legacy, true, L"umlauts");
    EncryptionPasswordSettings passwords(scratch.settings);
    EXPECT_EQ(passwords.ReadHint(), L"umlauts");
    EXPECT_TRUE(passwords.IsEncryptionOn());

    // Same letters in upper case: a refused password must leave the old digest where it is.
    EXPECT_FALSE(passwords.CheckPassword(L"P\u00c4SSW\u00d6RD"));
    EXPECT_EQ(scratch.Row6(), legacy);

    EXPECT_TRUE(passwords.CheckPassword(L"p\u00e4ssw\u00f6rd"));
    const std::wstring now = scratch.Row6();
    EXPECT_EQ(ClassifyStoredPassword(now), StoredPasswordForm::Verifier) << now;
    // The digest consists of hex digits, so narrowing it character by character loses nothing. The
    // whole file is searched because the digest must not survive outside row 6 either.
    EXPECT_EQ(scratch.FileBytes().find(std::string(legacy.begin(), legacy.end())), std::string::npos);
    // The second login runs against the new verifier, which shows that the replacement was made
    // from the right password.
    EXPECT_TRUE(passwords.CheckPassword(L"p\u00e4ssw\u00f6rd"));
    EXPECT_FALSE(passwords.CheckPassword(L"passwort"));
    // A new verifier would carry a new salt and so a different text. Equality therefore proves
    // that a successful login against a verifier does not write the row again.
    EXPECT_EQ(scratch.Row6(), now);
}

// The program's check follows row 6: a password it took before is refused
// once row 6 names another one, and an older digest is read too. Nothing
// is taken without a row 6 or without a password.
TEST(EncryptionPasswordSettings, DataPasswordCheckFollowsRow6)
{
    ScratchSettings scratch;
    // The check is made once, before row 6 has content, and serves all steps. It therefore has to
    // notice later changes of the row.
    const std::function<bool(const wchar_t*)> check = MakeDataPasswordCheck(scratch.settings);
    // The remaining thirteen bytes are zero. A fixed salt and only 1000 iterations are enough,
    // since these steps test which row is consulted.
    const std::uint8_t salt[kVerifierSaltBytes] = {1, 2, 3};
    struct Step {
        std::wstring row6;
        const wchar_t* password;
        bool taken;
    };
    // The steps build on each other and must keep their order. An empty row6 leaves the stored row
    // as the previous step left it: "Other-2" is taken in the seventh step only because the sixth
    // stored its verifier.
    const Step steps[] = {
        {MakePasswordVerifier(L"Secret-1", salt, 1000), L"Secret-1", true},
        {L"", L"Secret-1", true},   // the same row: the remembered password
        {L"", L"secret-1", false},
        {L"", L"", false},
        {L"", nullptr, false},
        {MakePasswordVerifier(L"Other-2", salt, 1000), L"Secret-1", false},
        {L"", L"Other-2", true},
        {ComputePasswordDigest(L"Secret-1"), L"Secret-1", true},
        {L"", L"Other-2", false},
        {L"-", L"Secret-1", false},   // row 6 emptied
    };
    for (const Step& step : steps) {
        // "-" is the mark for storing an empty row, since an empty string already means "do not
        // touch it".
        if (!step.row6.empty())
            scratch.Store(step.row6 == L"-" ? L"" : step.row6, true);
        // The null password goes to the check as it is, but is replaced for the message, because a
        // std::wstring must not be built from a null pointer.
        EXPECT_EQ(check(step.password), step.taken)
            << testing::PrintToString(scratch.Row6()) << " "
            << testing::PrintToString(std::wstring(step.password ? step.password : L"(null)"));
    }
}
