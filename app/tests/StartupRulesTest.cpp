/*
 * Checks the decisions made around program start, mostly with tables of cases that are run through
 * one function each. The switch parser and the builder of the relaunch command line are tested as
 * a pair, since the relaunched copy must read back what the first one wrote. The help file test
 * works on files in a scratch folder, and the agreement text is compared with the file in the
 * source tree. A new rule usually needs just a new row in its table.
 */
#include "app/DialogHelpers.h"
#include "app/StartupRules.h"
#include "app/tests/AppTestSupport.h"

#include <gtest/gtest.h>

// Beginnings decide, and case matters: -cp counts as -c and -silent as -s, while x-s, -C and S
// match nothing. The drive letter is the character after -l with its case kept, so -le gives e. A
// bare -l still sets hasDriveLetter, with letter 0.
TEST(StartupSwitches, EveryArgumentIsExaminedByItsBeginning)
{
    struct Case {
        std::vector<std::wstring> arguments;
        bool hasLetter;
        wchar_t letter;
        bool copy, syncAll, lock, fromDevice;
    } cases[] = {
        {{L"E:\\Zentavo.exe"}, false, 0, false, false, false, true},
        // The relaunched copy's first argument is -lE, not a program path.
        {{L"-lE", L"-c"}, true, L'E', true, false, false, false},
        {{L"C:\\x\\Zentavo.exe", L"-le"}, true, L'e', false, false, false, false},
        {{L"Zentavo.exe", L"-l"}, true, 0, false, false, false, false},
        {{L"Zentavo.exe", L"-cp"}, false, 0, true, false, false, true},
        {{L"Zentavo.exe", L"-silent"}, false, 0, false, true, false, true},
        {{L"Zentavo.exe", L"x-s", L"-C", L"S"}, false, 0, false, false, false, true},
        {{L"Zentavo.exe", L"-p"}, false, 0, false, false, true, false},
        {{L"-lF", L"-s", L"-c", L"-p"}, true, L'F', true, true, true, false},
    };
    for (const Case& c : cases) {
        const StartupSwitches s = ParseStartupSwitches(c.arguments);
        SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, last " << c.arguments.back().size());
        EXPECT_EQ(s.hasDriveLetter, c.hasLetter);
        EXPECT_EQ(s.driveLetter, c.letter);
        EXPECT_EQ(s.copyToDevice, c.copy);
        EXPECT_EQ(s.syncAll, c.syncAll);
        EXPECT_EQ(s.lockAtLogon, c.lock);
        // A drive letter or -p rules out a start from the device; -c and -s do not. With true as
        // the second argument the answer is no for every row.
        EXPECT_EQ(IsStartedFromDevice(s, false), c.fromDevice);
        EXPECT_FALSE(IsStartedFromDevice(s, true));
    }
}

TEST(StartupSwitches, RelaunchCommandLineCarriesTheDeviceLetterAndTheWishes)
{
    StartupSwitches s;
    // The letter comes first, then -c, then -s; a wish that is not set leaves no trace in the
    // line.
    EXPECT_EQ(BuildRelaunchCommandLine(L'E', s), L"-lE");
    s.copyToDevice = true;
    EXPECT_EQ(BuildRelaunchCommandLine(L'E', s), L"-lE -c");
    s.syncAll = true;
    EXPECT_EQ(BuildRelaunchCommandLine(L'E', s), L"-lE -c -s");
    // What the relaunched copy reads back from it.
    const StartupSwitches back = ParseStartupSwitches({L"-lE", L"-c", L"-s"});
    EXPECT_EQ(back.driveLetter, L'E');
    EXPECT_TRUE(back.copyToDevice && back.syncAll);
}

TEST(AgreementRecord, VersionFoundAnywhereAndAppendedWithSeparator)
{
    EXPECT_EQ(AgreementVersion(), L"3.0.3.0");
    struct Case {
        const wchar_t* record;
        bool accepted;
        const wchar_t* after;
    } cases[] = {
        {L"", false, L"3.0.3.0"},
        {L"3.0.2.0", false, L"3.0.2.0;3.0.3.0"},
        {L"3.0.3.0", true, nullptr},
        {L"x3.0.3.0x", true, nullptr},
        {L"3.0.2.0;3.0.3.0", true, nullptr},
        {L"3.0.3", false, L"3.0.3;3.0.3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record length " << std::wcslen(c.record));
        EXPECT_EQ(IsAgreementAccepted(c.record, AgreementVersion()), c.accepted);
        // A null in the last column marks rows already accepted, where nothing is to be appended.
        if (c.after)
            EXPECT_EQ(AddAcceptedAgreement(c.record, AgreementVersion()), c.after);
    }
}

// The language's own file is used if it exists in the folder, otherwise the English one. Index -1
// gets English as well.
TEST(HelpFile, LanguageSuffixWithEnglishFallback)
{
    ScratchFolder host;
    for (const wchar_t* name : {L"ZentavoENG.htm", L"ZentavoFRA.htm", L"ZentavoRUS.htm", L"ZentavoKRN.htm"})
        ASSERT_TRUE(WriteBytes(host / name, "<html></html>"));
    struct Case {
        int index;
        const wchar_t* file;
    } cases[] = {
        {0, L"ZentavoENG.htm"},  {1, L"ZentavoENG.htm"},  // German missing: English
        {2, L"ZentavoFRA.htm"},  {3, L"ZentavoENG.htm"},  // Italian has no help of its own
        {6, L"ZentavoENG.htm"},  {10, L"ZentavoRUS.htm"}, {13, L"ZentavoENG.htm"},
        {15, L"ZentavoKRN.htm"}, {16, L"ZentavoENG.htm"}, {-1, L"ZentavoENG.htm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpFileFor(c.index, host.Path()), host / c.file) << "language " << c.index;
    // Index 1 gave English above; once its file exists, the same call finds it.
    ASSERT_TRUE(WriteBytes(host / L"ZentavoDEU.htm", "<html></html>"));
    EXPECT_EQ(HelpFileFor(1, host.Path()), host / L"ZentavoDEU.htm");
}

// Codes 900 and 902 start the program from the device, E: here. With u3 set they start it from the
// host folder instead, 900 from its Liveupdate subfolder. The link matters to 901 alone: code 2
// ignores the x.
TEST(ExitCodes, WhatEachCodeStartsOrOpens)
{
    const std::wstring host = L"C:\\Temp\\Zentavo";
    struct Case {
        int code;
        bool u3;
        const wchar_t* link;
        ExitAction::Kind kind;
        const wchar_t* target;
    } cases[] = {
        {900, false, L"", ExitAction::kStartProgram, L"E:\\Zentavo.exe"},
        {900, true, L"", ExitAction::kStartProgram, L"C:\\Temp\\Zentavo\\Liveupdate\\Zentavo.exe"},
        {902, false, L"", ExitAction::kStartProgram, L"E:\\Zentavo.exe"},
        {902, true, L"", ExitAction::kStartProgram, L"C:\\Temp\\Zentavo\\Zentavo.exe"},
        // Nothing stores an exit link in this build: 901 opens nothing.
        {901, false, L"", ExitAction::kNone, L""},
        {901, false, L"https://www.zentavo.example/", ExitAction::kOpen, L"https://www.zentavo.example/"},
        {1, false, L"", ExitAction::kNone, L""},
        {2, false, L"x", ExitAction::kNone, L""},
    };
    for (const Case& c : cases) {
        const ExitAction action = ExitActionFor(c.code, c.u3, L"E:", host, c.link);
        EXPECT_EQ(action.kind, c.kind) << c.code;
        EXPECT_EQ(action.target, c.target) << c.code;
    }
}

// Without quotes the command would break at the first space, after C:\Documents.
TEST(RunOnce, CommandIsQuoted)
{
    EXPECT_EQ(CleanupRunOnceCommand(L"C:\\Documents and Settings\\me\\Temp\\Zentavo"),
              L"\"C:\\Documents and Settings\\me\\Temp\\Zentavo\\Haltwick.exe\"");
}

TEST(ClickedLinks, OnlyWebAndMailAddressesOpen)
{
    struct Case {
        const wchar_t* link;
        bool opens;
    } cases[] = {
        {L"http://www.zentavo.example", true},  {L"HTTPS://www.zentavo.example/eula", true},
        {L"mailto:licence@zentavo.example", true}, {L"file:///C:/Windows/system32/calc.exe", false},
        {L"C:\\Windows\\notepad.exe", false},    {L"javascript:alert(1)", false},
        {L"ftp://example.org", false},            {L"http://", false},
        {L"", false},                             {L" http://x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOpenableLink(c.link), c.opens) << std::wstring(c.link).size();
}

// The byte order mark tells UTF-16 and UTF-8 apart; text without one is read in the system code
// page. The same é is E9 00, C3 A9 and E9 in the three inputs.
TEST(AgreementText, ThreeEncodingsGiveTheSameCharacters)
{
    const std::wstring expected = L"Zentavo \u00a9 Vrokmar: caf\u00e9 na\u00efve \u00e0 la carte\r\nhttp://x.example";
    std::string utf16 = "\xFF\xFE";
    // The characters can be copied as they lie in memory, because wchar_t on Windows is a
    // little-endian UTF-16 unit.
    utf16.append(reinterpret_cast<const char*>(expected.data()), expected.size() * sizeof(wchar_t));
    std::string utf8 = "\xEF\xBB\xBF";
    // A hex escape swallows every hex digit that follows it. The text works because a space, a v
    // or another escape comes next; keep that in mind when changing it.
    utf8 += "Zentavo \xC2\xA9 Vrokmar: caf\xC3\xA9 na\xC3\xAFve \xC3\xA0 la carte\r\nhttp://x.example";
    // The ANSI text in the system's code page (1252 here).
    ASSERT_EQ(::GetACP(), 1252u);
    std::string ansi = "Zentavo \xA9 Vrokmar: caf\xE9 na\xEFve \xE0 la carte\r\nhttp://x.example";
    for (const std::string* bytes : {&utf16, &utf8, &ansi})
        EXPECT_EQ(DecodeAgreementText(reinterpret_cast<const BYTE*>(bytes->data()), bytes->size()), expected);
    EXPECT_EQ(DecodeAgreementText(nullptr, 0), L"");
    // A mark with no text behind it gives an empty string, not a stray character.
    EXPECT_EQ(DecodeAgreementText(reinterpret_cast<const BYTE*>("\xEF\xBB\xBF"), 3), L"");
}

TEST(AgreementText, ResourceIsTheAgreementFileOfTheSources)
{
    const std::string file = ReadBytes(SourceDir() + L"\\resources\\app\\Agreement.txt");
    // More than three bytes, so a file holding nothing but a UTF-8 mark does not pass.
    ASSERT_GT(file.size(), 3u);
    const std::wstring text = LoadEulaText();
    EXPECT_EQ(text, DecodeAgreementText(reinterpret_cast<const BYTE*>(file.data()), file.size()));
    // Searching backwards from position 0 can match only at the start, so this also shows that no
    // byte order mark is left in the text.
    EXPECT_EQ(text.rfind(L"ZENTAVO END USER LICENSE AGREEMENT", 0), 0u);
    EXPECT_NE(text.find(L"\u00a9 Vrokmar"), std::wstring::npos);
}
