// The encryption change of the data areas: the password rules, and the
// order of the settings rows against the areas' files, with a failure in
// the middle of every area and the process ending at every step.
#include "EncryptionTestSupport.h"

#include "core/security/DataEncryptionPassword.h"
#include "security/encryption/CEncryptionSettingsDlg.h"
#include "security/encryption/DataEncryptionChange.h"
#include "security/encryption/PasswordVerifier.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace {

// Six areas whose files are either plain or encrypted under some password.
// A failing run leaves half of its area done. At the start and end of every
// run (where the process might end) the rows must name the password of
// every encrypted file.
class FakeAreas : public IDataAreaCrypt {
public:
    FakeAreas(AppConfiguration& settings, std::set<int> failAt) : m_settings(settings), m_failAt(std::move(failAt)) {}

    bool Encrypt(int area, const wchar_t* password) override
    {
        CheckRows();
        const bool fail = m_failAt.count(++m_calls) != 0;
        // Encrypting needs the rows to name the password first.
        m_keys[area].insert(password);
        CheckRows();
        return !fail;
    }
    bool Decrypt(int area, const wchar_t* password) override
    {
        CheckRows();
        const bool fail = m_failAt.count(++m_calls) != 0;
        for (const std::wstring& key : m_keys[area])
            if (key != password)
                garbled = true;
        if (!fail)
            m_keys[area].clear();
        CheckRows();
        return !fail;
    }
    std::wstring ResultText() override { return L"area failed"; }

    // Every file of every area is plain.
    bool AllPlain() const
    {
        for (const auto& keys : m_keys)
            if (!keys.empty())
                return false;
        return true;
    }
    void EncryptAllUnder(const std::wstring& password)
    {
        for (auto& keys : m_keys)
            keys = {password};
    }
    // The passwords that some file is encrypted under.
    std::set<std::wstring> Keys() const
    {
        std::set<std::wstring> all;
        for (const auto& keys : m_keys)
            all.insert(keys.begin(), keys.end());
        return all;
    }
    void CheckRows()
    {
        const std::set<std::wstring> keys = Keys();
        if (keys.empty())
            return;
        if (m_settings.ReadSettingInt(12, 0) == 0)
            ++violations;
        const std::wstring row6 = m_settings.ReadSettingString(6, L"");
        for (const std::wstring& key : keys)
            if (!Matches(key, row6) || key != g_dataEncryptionPassword)
                ++violations;
    }

    int calls() const { return m_calls; }
    int violations = 0;
    bool garbled = false;

private:
    bool Matches(const std::wstring& password, const std::wstring& row6)
    {
        const auto key = std::make_pair(password, row6);
        auto it = m_matches.find(key);
        if (it == m_matches.end())
            it = m_matches.emplace(key, PasswordMatchesStored(password.c_str(), row6)).first;
        return it->second;
    }

    AppConfiguration& m_settings;
    std::set<int> m_failAt;   // the calls that fail, counted from 1
    int m_calls = 0;
    std::set<std::wstring> m_keys[kDataAreaCount];
    std::map<std::pair<std::wstring, std::wstring>, bool> m_matches;
};

struct ChangeRun {
    ScratchSettings rows;
    FakeAreas areas;
    std::vector<std::wstring> errors;
    DataEncryptionChange change;
    int reloads = 0;

    explicit ChangeRun(std::set<int> failAt)
        : rows(), areas(rows.settings, std::move(failAt)),
          change(rows.settings, areas, [this](const std::wstring& text) { errors.push_back(text); },
                 [this] { ++reloads; })
    {
        LoadEnglishTexts();
        ClearDataEncryptionPassword();
    }
    ~ChangeRun() { ClearDataEncryptionPassword(); }

    // Encryption on under "old" with every area encrypted.
    void StartProtected()
    {
        rows.Store(MakePasswordVerifier(L"old"), true, L"old hint");
        SetDataEncryptionPassword(L"old");
        areas.EncryptAllUnder(L"old");
    }
    bool On() { return rows.settings.ReadSettingInt(12, 0) != 0; }
    std::wstring Hint() { return rows.settings.ReadSettingString(5, L""); }
    bool RowsName(const wchar_t* password)
    {
        return On() && PasswordMatchesStored(password, rows.Row6()) && std::wstring(g_dataEncryptionPassword) == password;
    }
    bool RowsOff() { return !On() && rows.Row6().empty() && Hint().empty() && g_dataEncryptionPassword[0] == 0; }
};

} // namespace

TEST(EncryptionRules, FirstBrokenRuleInOrder)
{
    const std::wstring p20(20, L'a'), p21(21, L'a'), h40(40, L'h'), h41(41, L'h');
    struct Case {
        bool space;
        std::wstring password, confirmation, hint;
        UINT message;
        int limit;
    };
    const Case cases[] = {
        {false, L"", L"x", h41, 404, -1},          // space first, before any other rule
        {true, L"", L"", L"", 184, -1},
        {true, L"abc", L"abC", L"", 175, -1},      // exact comparison
        {true, p21, p21, h41, 185, 20},            // length before the hint
        {true, p20, p20, h41, 304, 40},
        {true, p20, p20, h40, 0, -1},
        {true, L"a", L"a", L"", 0, -1},            // an empty hint is taken
        // UTF-16 code units: ten characters outside the BMP are twenty units.
        {true, std::wstring(10, L'\xD83D') , std::wstring(10, L'\xD83D'), L"", 0, -1},
    };
    for (const Case& c : cases) {
        int limit = 0;
        EXPECT_EQ(CheckNewPasswordRules(c.space, c.password, c.confirmation, c.hint, limit), c.message)
            << c.password.size() << "/" << c.hint.size();
        EXPECT_EQ(limit, c.limit);
    }
    std::wstring surrogates;
    for (int i = 0; i < 11; ++i)
        surrogates += L"\xD83D\xDE00";
    int limit = 0;
    EXPECT_EQ(CheckNewPasswordRules(true, surrogates, surrogates, L"", limit), 185u);
}

TEST(EncryptionChange, CleanRuns)
{
    {
        ChangeRun run({});
        ASSERT_TRUE(run.change.Protect(L"secret", L"my hint"));
        EXPECT_TRUE(run.RowsName(L"secret"));
        EXPECT_EQ(run.Hint(), L"my hint");
        EXPECT_EQ(run.areas.Keys(), std::set<std::wstring>{L"secret"});
        EXPECT_EQ(run.rows.settings.ReadSettingString(7, L""), std::wstring(L"1"));
        EXPECT_EQ(run.reloads, 1);
        // Row 6 holds a verifier, never the digest that is the files' key.
        EXPECT_EQ(ClassifyStoredPassword(run.rows.Row6()), StoredPasswordForm::Verifier);
        ASSERT_TRUE(run.change.Remove());
        EXPECT_TRUE(run.areas.AllPlain());
        EXPECT_TRUE(run.RowsOff());
        EXPECT_EQ(run.areas.violations, 0);
        EXPECT_FALSE(run.areas.garbled);
        EXPECT_TRUE(run.errors.empty());
    }
    {
        ChangeRun run({});
        run.StartProtected();
        ASSERT_TRUE(run.change.Change(L"newer", L""));
        EXPECT_TRUE(run.RowsName(L"newer"));
        EXPECT_EQ(run.Hint(), L"");
        EXPECT_EQ(run.areas.Keys(), std::set<std::wstring>{L"newer"});
        EXPECT_EQ(run.areas.violations, 0);
        EXPECT_FALSE(run.areas.garbled);
    }
}

TEST(EncryptionChange, UnverifiedPasswordTouchesNothing)
{
    for (const wchar_t* current : {L"", L"OLD", L"wrong"}) {
        ChangeRun run({});
        run.StartProtected();
        SetDataEncryptionPassword(current);
        const std::string before = run.rows.FileBytes();
        EXPECT_FALSE(run.change.Remove());
        EXPECT_FALSE(run.change.Change(L"newer", L"h"));
        EXPECT_EQ(run.areas.calls(), 0) << "areas touched under " << std::wstring(current).size();
        EXPECT_EQ(run.rows.FileBytes(), before);
    }
}

// A failure at every area call of each operation: afterwards the rows name
// the password of every encrypted file and nothing was decrypted with a
// wrong key; the message says what is in effect.
TEST(EncryptionChange, FailureAtEveryStepKeepsRowsAndFilesInStep)
{
    for (int failAt = 1; failAt <= 12; ++failAt) {
        SCOPED_TRACE(failAt);
        // Protect: a failure in an area, and a second one in the undo.
        for (const bool undoFails : {false, true}) {
            if (failAt > kDataAreaCount)
                break;
            ChangeRun run(undoFails ? std::set<int>{failAt, failAt + 1} : std::set<int>{failAt});
            EXPECT_FALSE(run.change.Protect(L"secret", L"h"));
            EXPECT_EQ(run.areas.violations, 0);
            EXPECT_FALSE(run.areas.garbled);
            if (!undoFails) {
                // The undo decrypted everything: off again.
                EXPECT_TRUE(run.areas.AllPlain());
                EXPECT_TRUE(run.RowsOff());
                EXPECT_EQ(run.errors.size(), 1u);
            } else {
                // On under the new password, and the message and row 52 say
                // which areas still hold encrypted files (the first one,
                // whose undo failed) and which do not.
                EXPECT_TRUE(run.RowsName(L"secret"));
                ASSERT_EQ(run.errors.size(), 2u);
                EXPECT_NE(run.errors[1].find(L"new password"), std::wstring::npos);
                EXPECT_EQ(run.change.AreaState(), "200000");
                EXPECT_EQ(std::wstring(run.rows.settings.ReadSettingString(52, L"")), L"200000");
                EXPECT_NE(run.errors[1].find(L"remain in: My Documents. Not protected: My Folders, "),
                          std::wstring::npos);
                // The next change finishes the job.
                EXPECT_TRUE(run.change.Change(L"newer", L"h"));
                EXPECT_TRUE(run.RowsName(L"newer"));
                EXPECT_EQ(std::wstring(run.rows.settings.ReadSettingString(52, L"")), L"");
                EXPECT_EQ(run.areas.Keys(), std::set<std::wstring>{L"newer"});
            }
        }
        if (failAt <= kDataAreaCount) {
            ChangeRun run({failAt});
            run.StartProtected();
            EXPECT_FALSE(run.change.Remove());
            EXPECT_TRUE(run.RowsName(L"old"));
            EXPECT_EQ(run.Hint(), L"old hint");
            // Row 52: the areas before the failing one are plain.
            std::string state(kDataAreaCount, '1');
            for (int area = 0; area < failAt - 1; ++area)
                state[area] = '0';
            state[failAt - 1] = '2';
            EXPECT_EQ(run.change.AreaState(), state);
            EXPECT_TRUE(run.change.Remove());
            EXPECT_TRUE(run.RowsOff());
            EXPECT_EQ(std::wstring(run.rows.settings.ReadSettingString(52, L"")), L"");
            EXPECT_EQ(run.areas.violations, 0);
            EXPECT_FALSE(run.areas.garbled);
        }
        {
            ChangeRun run({failAt});
            run.StartProtected();
            EXPECT_FALSE(run.change.Change(L"newer", L"new hint"));
            EXPECT_EQ(run.areas.violations, 0);
            EXPECT_FALSE(run.areas.garbled);
            ASSERT_EQ(run.errors.size(), 1u);
            if (failAt <= kDataAreaCount) {
                EXPECT_TRUE(run.RowsName(L"old"));
                EXPECT_NE(run.errors[0].find(L"old password is still in effect"), std::wstring::npos);
            } else {
                EXPECT_TRUE(run.RowsName(L"newer"));
                EXPECT_NE(run.errors[0].find(L"new password is in effect"), std::wstring::npos);
            }
            // Row 7 only before an encryption that starts.
            EXPECT_EQ(run.reloads, failAt <= kDataAreaCount ? 0 : 1);
        }
    }
}
