/*
 * Checks that a language switch reaches real windows. A small page registers with the service as a
 * listener; a switch calls its Relabel, which writes the new texts into its controls. On this rest
 * the tests for the order of listeners, for listeners that leave in the middle of a switch, for
 * fields that keep the user's text, and for the language combo, where a chosen row becomes a
 * switch. Listeners hold a reference to the service and leave it in their destructors, so the
 * service has to outlive them.
 */
#include "core/language/ComboLangManager.h"
#include "core/tests/LanguageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGerman = 1;
constexpr UINT kTitleId = 100;
constexpr UINT kNameId = 101;
constexpr UINT kComboId = 102;

std::wstring TextOf(HWND window)
{
    // One character more than the length makes room for the terminating null. GetWindowTextW
    // returns the count without it, so the second resize cuts it off again; an empty window text
    // ends as an empty string.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

const wchar_t* TestWindowClass()
{
    // The static initialiser runs once per process, since registering the same class name a second
    // time would fail. The returned pointer is to a literal, so it stays valid after wc is gone.
    static const wchar_t* name = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZentavoLanguageTestWindow";
        ::RegisterClassW(&wc);
        return wc.lpszClassName;
    }();
    return name;
}

// A plain window with a label and an edit field that relabels itself like
// every window of the program: label always, edit only while unchanged.
class TestPage : public IMultilangSupport {
public:
    TestPage(CMultilangSupport& service, std::vector<int>* order, int tag)
        : m_service(service), m_order(order), m_tag(tag)
    {
        m_hwnd = ::CreateWindowExW(0, TestWindowClass(), L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, m_hwnd,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kTitleId)), nullptr, nullptr);
        ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 30, 200, 20, m_hwnd,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kNameId)), nullptr, nullptr);
        // The edit field then gets text 2 in the current language as its starting value. That
        // makes it count as unchanged, so later switches may replace it.
        m_service.AddListener(this);
        ::SetDlgItemTextW(m_hwnd, kNameId, m_service.GetString(2).c_str());
        // Fills the label now; otherwise it would stay empty until the next switch.
        Relabel();
    }
    ~TestPage()
    {
        // Leaves the service before the window goes, so that no later switch calls a destroyed
        // page.
        m_service.RemoveListener(this);
        ::DestroyWindow(m_hwnd);
    }
    void Relabel() override
    {
        if (m_order)
            m_order->push_back(m_tag);
        // The target window is shared state in the service, and another listener may have set it
        // last, so each Relabel names its own window before it sets any text.
        m_service.SetTargetWindow(m_hwnd).SetItemText(kTitleId, 102).SetItemTextIfDefault(kNameId, 2);
    }
    std::wstring Title() const { return TextOf(::GetDlgItem(m_hwnd, kTitleId)); }
    std::wstring Name() const { return TextOf(::GetDlgItem(m_hwnd, kNameId)); }
    void TypeName(const wchar_t* text) { ::SetDlgItemTextW(m_hwnd, kNameId, text); }
    HWND Hwnd() const { return m_hwnd; }

private:
    CMultilangSupport& m_service;
    // Not owned, and may be null when a test does not care about the order of calls.
    std::vector<int>* m_order;
    int m_tag;
    HWND m_hwnd = nullptr;
};

class LanguageWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.LoadLanguageLibrary(kEnglish, TestLibrary(L"LangENG.dll").c_str());
        service.LoadLanguageLibrary(kGerman, TestLibrary(L"LangDEUFixture.dll").c_str());
        service.SetLanguageSaver([this](int index) { saved.push_back(index); });
        // This first selection gives the next switch a previous language, which the edit fields
        // need for their comparison. It is not saved, so the tests start with an empty list.
        ASSERT_TRUE(service.SelectLanguage(kEnglish, true, false));
    }
    CMultilangSupport service;
    std::vector<int> saved;
};

TEST_F(LanguageWindows, SwitchRelabelsRegisteredWindowsButKeepsEditedText)
{
    TestPage page(service, nullptr, 0);
    EXPECT_EQ(page.Title(), L"Error");
    EXPECT_EQ(page.Name(), L"Exit");

    ASSERT_TRUE(service.SelectLanguage(kGerman, true, false));
    EXPECT_EQ(page.Title(), L"Fehler");
    EXPECT_EQ(page.Name(), L"Beenden");   // unchanged field follows the language

    // This differs from "Beenden", the German text 2 that the field would show if untouched, so
    // the next switch takes it for the user's own.
    page.TypeName(L"Mein Stick");
    ASSERT_TRUE(service.SelectLanguage(kEnglish, true, false));
    EXPECT_EQ(page.Title(), L"Error");
    EXPECT_EQ(page.Name(), L"Mein Stick");   // what the user typed stays
}

TEST_F(LanguageWindows, ListenersRelabelInRegistrationOrderUntilRemoved)
{
    std::vector<int> order;
    // Held by pointer so that this page can be destroyed in the middle of the test, while the
    // other two live on.
    auto first = std::make_unique<TestPage>(service, &order, 1);
    TestPage second(service, &order, 2);
    TestPage third(service, &order, 3);
    // The constructors relabel too and have already recorded their tags.
    order.clear();
    ASSERT_TRUE(service.SelectLanguage(kGerman, true, false));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    first.reset();
    order.clear();
    ASSERT_TRUE(service.SelectLanguage(kGerman, true, true));   // forced: relabel again
    EXPECT_EQ(order, (std::vector<int>{2, 3}));
    EXPECT_EQ(second.Title(), L"Fehler");
}

// A window that does something else while it relabels: leaves the service
// (it closes on a language switch) or closes another window.
class ActingListener : public IMultilangSupport {
public:
    ActingListener(CMultilangSupport& service, std::vector<int>& order, int tag)
        : m_service(service), m_order(order), m_tag(tag)
    {
        m_service.AddListener(this);
    }
    ~ActingListener() { m_service.RemoveListener(this); }
    void Relabel() override
    {
        // Recorded before the action, so a listener that leaves during its own call still appears
        // in the order.
        m_order.push_back(m_tag);
        if (onRelabel)
            onRelabel();
    }
    // May stay empty; the listener then only records its tag.
    std::function<void()> onRelabel;

private:
    CMultilangSupport& m_service;
    std::vector<int>& m_order;
    int m_tag;
};

TEST_F(LanguageWindows, WindowsLeavingDuringASwitchHideNoOtherWindow)
{
    std::vector<int> order;
    ActingListener first(service, order, 1);
    ActingListener second(service, order, 2);
    auto third = std::make_unique<ActingListener>(service, order, 3);
    ActingListener fourth(service, order, 4);
    // The destructor of first calls RemoveListener again at the end of the test, so the call is
    // also made for a listener that has already left.
    first.onRelabel = [&] { service.RemoveListener(&first); };
    second.onRelabel = [&] { third.reset(); };
    ASSERT_TRUE(service.SelectLanguage(kGerman, true, false));
    // 2 must not be skipped: if the list simply closed up when 1 left, it would be 2, 3, 4 with
    // the next position 1, and 3 would follow. 3 must be missing, because second destroyed it
    // before its turn.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
    order.clear();
    // second runs its action again here, but third is already empty and the reset does nothing.
    ASSERT_TRUE(service.SelectLanguage(kEnglish, true, false));
    EXPECT_EQ(order, (std::vector<int>{2, 4}));
}

TEST_F(LanguageWindows, ItemTextsGoOnlyToTheTargetAndNeedAPreviousLanguage)
{
    TestPage page(service, nullptr, 0);
    ASSERT_TRUE(service.SelectLanguage(kGerman, true, false));
    ASSERT_EQ(page.Title(), L"Fehler");
    // Without a target nothing is set, not even in the window targeted before.
    service.SetTargetWindow(nullptr).SetItemText(kTitleId, 2).SetItemTextIfDefault(kNameId, 102);
    EXPECT_EQ(page.Title(), L"Fehler");
    EXPECT_EQ(page.Name(), L"Beenden");

    // Before the first switch there is no previous language whose text the
    // field could still show: it keeps what it has.
    CMultilangSupport fresh;
    fresh.LoadLanguageLibrary(kEnglish, TestLibrary(L"LangENG.dll").c_str());
    fresh.LoadLanguageLibrary(kGerman, TestLibrary(L"LangDEUFixture.dll").c_str());
    // The page is registered with the other service, so this switch does not relabel it; only the
    // calls below touch its controls.
    ASSERT_TRUE(fresh.SelectLanguage(kGerman, true, false));
    page.TypeName(L"Exit");
    fresh.SetTargetWindow(page.Hwnd()).SetItemTextIfDefault(kNameId, 2);
    // "Exit" is exactly the English text 2, yet it stays: having made only one switch, this
    // service has no previous language to compare with.
    EXPECT_EQ(page.Name(), L"Exit");
    // The target set above still holds, and SetItemText has no condition on a previous language.
    fresh.SetItemText(kTitleId, 2);
    EXPECT_EQ(page.Title(), L"Beenden");
}

class LanguageCombo : public LanguageWindows {
protected:
    void SetUp() override
    {
        // The base goes first, because the page reads its texts from the service while it is
        // constructed.
        LanguageWindows::SetUp();
        page = std::make_unique<TestPage>(service, nullptr, 0);
        combo = ::CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 60,
                                  200, 200, page->Hwnd(),
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kComboId)), nullptr, nullptr);
        ASSERT_NE(combo, nullptr);
    }
    std::vector<std::wstring> Items() const
    {
        std::vector<std::wstring> items;
        const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // CB_GETLBTEXTLEN does not count the terminating null, hence the extra character.
            // CB_GETLBTEXT returns the copied length, which trims it off.
            std::wstring text(static_cast<size_t>(::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
            text.resize(static_cast<size_t>(
                ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
            items.push_back(text);
        }
        return items;
    }
    int Selected() const { return static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0)); }

    // As a member of the derived fixture it is destroyed before the service in the base, which its
    // destructor still calls. The combo is a child of its window and goes with it.
    std::unique_ptr<TestPage> page;
    HWND combo = nullptr;
};

TEST_F(LanguageCombo, ShowsEveryLanguageThatWindowsCanShow)
{
    // Only English and German have libraries here; the others are listed all
    // the same and show English texts.
    ComboLangManager everything(service, combo, [](WORD, WORD) { return true; });
    everything.FillLanguageCombo();
    const std::vector<std::wstring> all = {
        L"English", L"繁體中文", L"简体中文", L"Česky", L"Dansk", L"Nederlands", L"Français", L"Deutsch", L"Italiano",
        L"日本語", L"한국어", L"Polski", L"Português", L"Română", L"Русский", L"Español", L"ไทย"};
    EXPECT_EQ(Items(), all);
    EXPECT_EQ(Selected(), 0);
    // Rows follow the order of the list, not the language numbers: row 1 is Traditional Chinese,
    // number 6. Row 17 is past the last one and gives -1.
    EXPECT_EQ(everything.LanguageAt(1), 6);
    EXPECT_EQ(everything.LanguageAt(13), 9);
    EXPECT_EQ(everything.LanguageAt(16), 16);
    EXPECT_EQ(everything.LanguageAt(17), -1);

    // Languages that Windows cannot show are left out, English too.
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // Accepts German (7), Simplified Chinese (4 with 2) and Thai (30). English has primary
    // language 9 and is refused like the rest.
    ComboLangManager someGroups(service, combo, [](WORD primary, WORD sub) {
        return primary == 7 || (primary == 4 && sub == 2) || primary == 30;
    });
    someGroups.FillLanguageCombo();
    EXPECT_EQ(Items(), (std::vector<std::wstring>{L"简体中文", L"Deutsch", L"ไทย"}));
    EXPECT_EQ(Selected(), 0) << "the current language is not listed: the first item";
}

TEST_F(LanguageCombo, ChoosingAnItemSwitchesSavesAndRelabels)
{
    ComboLangManager manager(service, combo, [](WORD, WORD) { return true; });
    manager.FillLanguageCombo();
    // These are rows of the combo: German is in row 7 although its language number is 1.
    const int german = 7, thai = 16;
    ASSERT_EQ(manager.LanguageAt(german), kGerman);
    ::SendMessageW(combo, CB_SETCURSEL, german, 0);
    // CB_SETCURSEL sends the parent no notification, so the test makes the call that a user's
    // choice would lead to.
    manager.OnLanguageSelected(false);
    EXPECT_EQ(service.GetSecondMember(), kGerman);
    EXPECT_EQ(saved, std::vector<int>{kGerman});
    EXPECT_EQ(page->Title(), L"Fehler");
    // 17 and not 34: the new fill replaces the old rows instead of adding to them.
    EXPECT_EQ(Items().size(), 17u);   // filled once again
    EXPECT_EQ(Selected(), german);

    manager.OnLanguageSelected(false);   // same language, not forced: nothing
    EXPECT_EQ(saved.size(), 1u);
    manager.OnLanguageSelected(true);
    EXPECT_EQ(saved, (std::vector<int>{kGerman, kGerman}));

    // Thai has no library: chosen all the same, saved, and the texts are English.
    ::SendMessageW(combo, CB_SETCURSEL, thai, 0);
    manager.OnLanguageSelected(false);
    EXPECT_EQ(service.GetSecondMember(), 16);
    EXPECT_EQ(saved.back(), 16);
    EXPECT_EQ(page->Title(), L"Error");
    EXPECT_EQ(Selected(), thai);

    // A switch from elsewhere moves the combo's selection too.
    ASSERT_TRUE(service.SelectLanguage(kEnglish, true, false));
    // The manager is not called here; the switch alone has to bring the combo to row 0, English.
    EXPECT_EQ(Selected(), 0);
}

} // namespace
