// The band's toolbar inside its reflection window, over a stand-in band
// site window: its button, styles, the drop-down menu (read by a driver
// thread from the open #32768 window), the menu commands through the real
// sigilbox.dll and the button's save through the stand-in browser.
#include "hostsim/iehost/StandInBrowser.h"
#include "sigilboxie/ReflectionWnd.h"
#include "sigilboxie/SigilboxIERes.h"
#include "sigilboxie/tests/FormFillerTestSupport.h"

#include <commctrl.h>

using namespace sigilboxie;
using namespace sigilboxie::test;

namespace {

// The visible pop-up menu window of this process, or nullptr.
HWND WaitForMenu(DWORD ms)
{
    // Polls every 20 ms. Just the sleeps are counted, so the real wait can be a little longer than
    // `ms`.
    for (DWORD waited = 0; waited < ms; waited += 20) {
        HWND menu = ::FindWindowW(L"#32768", nullptr);
        if (menu && ::IsWindowVisible(menu))
            return menu;
        ::Sleep(20);
    }
    return nullptr;
}

} // namespace

// Each test gets a fresh site window and band, while the store folder and the loaded library are
// shared by the whole suite.
class BandToolBarTest : public StoreSuite {
protected:
    static void SetUpTestSuite() { SetUpStore(L"bandtoolbar"); }
    void SetUp() override
    {
        // Empties the database; without this call rows saved by one test would show up in the
        // counts of the next.
        StoreSuite::SetUp();
        // The band site's window: a visible top-level window of its own.
        m_site = ::CreateWindowExW(0, L"STATIC", L"Band site", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 420, 160,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_site, nullptr);
        m_band = std::make_unique<CReflectionWnd>(*s_library);
        RECT client{};
        ::GetClientRect(m_site, &client);
        ASSERT_TRUE(m_band->Create(m_site, client));
        // Lets messages posted during creation be handled before a test looks at the windows.
        PumpFor(100);
    }
    void TearDown() override
    {
        // The band goes before its parent, because destroying the site window would also destroy
        // the child windows under the living C++ object.
        m_band.reset();
        ::DestroyWindow(m_site);
    }

    HWND ToolBar() { return m_band->ToolBar().Hwnd(); }

    HWND m_site = nullptr;
    std::unique_ptr<CReflectionWnd> m_band;
};

TEST_F(BandToolBarTest, OneSavePasswordButtonInListStyle)
{
    HWND bar = ToolBar();
    EXPECT_EQ(ClassOf(bar), L"BandToolBarCtrl");
    EXPECT_EQ(::GetDlgCtrlID(bar), 205);
    EXPECT_EQ(::GetParent(bar), m_band->Hwnd());
    EXPECT_EQ(ClassOf(m_band->Hwnd()), L"CReflectionWnd");
    EXPECT_EQ(::GetParent(m_band->Hwnd()), m_site);
    // The upper half of the style word holds the general window styles. Exact equality with
    // WS_CHILD there means that WS_VISIBLE is not set either.
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(m_band->Hwnd(), GWL_STYLE)) & 0xFFFF0000u, DWORD{WS_CHILD})
        << "the reflection window is never shown";
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(bar, GWL_STYLE)), CBandToolBarCtrl::kStyle | TBSTYLE_LIST);
    EXPECT_EQ(::SendMessageW(bar, TB_GETEXTENDEDSTYLE, 0, 0), 0x9);
    EXPECT_EQ(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 1);

    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    // With TBIF_BYINDEX the message takes a position instead of a command id. It returns the
    // button's index, so 0 is success here and -1 would be failure.
    info.dwMask = TBIF_COMMAND | TBIF_STYLE | TBIF_IMAGE | TBIF_STATE | TBIF_BYINDEX;
    ASSERT_EQ(::SendMessageW(bar, TB_GETBUTTONINFOW, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.idCommand, ID_SIGILBOXIE_SAVE);
    EXPECT_EQ(info.fsStyle, BTNS_BUTTON | BTNS_DROPDOWN | BTNS_AUTOSIZE | BTNS_SHOWTEXT);
    EXPECT_EQ(info.iImage, 0);
    EXPECT_TRUE(info.fsState & TBSTATE_ENABLED);

    wchar_t text[64] = {};
    ::SendMessageW(bar, TB_GETBUTTONTEXTW, ID_SIGILBOXIE_SAVE, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"Save Password");
    auto images = reinterpret_cast<HIMAGELIST>(::SendMessageW(bar, TB_GETIMAGELIST, 0, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(::ImageList_GetImageCount(images), 1);
    // One image list serves the normal, hot and disabled states, so the handles must be identical
    // and not merely alike.
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(::SendMessageW(bar, TB_GETHOTIMAGELIST, 0, 0)), images);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(::SendMessageW(bar, TB_GETDISABLEDIMAGELIST, 0, 0)), images);
    int cx = 0, cy = 0;
    ::ImageList_GetIconSize(images, &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
}

TEST_F(BandToolBarTest, MissingToolBarResourceFailsCreation)
{
    CBandToolBarCtrl bar(*s_library);
    // No toolbar resource has this id. Creation has to report that with a null window and leave
    // the object without one.
    EXPECT_EQ(bar.CreateToolBar(m_site, 206, false, CBandToolBarCtrl::kStyle), nullptr);
    EXPECT_EQ(bar.Hwnd(), nullptr);
    // The resource as it is, with a leading separator asked for.
    CBandToolBarCtrl separated(*s_library);
    ASSERT_NE(separated.CreateToolBar(m_site, 205, true, CBandToolBarCtrl::kStyle), nullptr);
    // The separator and the one button of the resource; the separator must come first, at index 0.
    EXPECT_EQ(separated.SendMessage(TB_BUTTONCOUNT), 2);
    TBBUTTON first{};
    separated.SendMessage(TB_GETBUTTON, 0, reinterpret_cast<LPARAM>(&first));
    EXPECT_TRUE(first.fsStyle & BTNS_SEP);
}

// The arrow's notification, reflected back to the toolbar, opens menu 207
// at the button's bottom-left corner with the language's texts; choosing
// "Saved Login Data" opens the store's list over the toolbar.
TEST_F(BandToolBarTest, DropDownOpensTheMenuAndItsCommandsReachTheStore)
{
    HWND bar = ToolBar();
    // The rectangle is fetched by command id in the toolbar's own coordinates, then mapped to the
    // screen as two points, because the menu's window rectangle is in screen coordinates too.
    RECT button{};
    ::SendMessageW(bar, TB_GETRECT, ID_SIGILBOXIE_SAVE, reinterpret_cast<LPARAM>(&button));
    ::MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&button), 2);

    std::vector<std::wstring> items;
    std::vector<UINT> ids;
    RECT menuRect{};
    std::atomic<bool> menuSeen{false};
    // An open menu runs its own message loop and blocks the test thread, so a second thread has to
    // read and operate it. The containers it fills are plain ones; the test thread reads them
    // after the join.
    std::thread driver([&] {
        HWND menu = WaitForMenu(10000);
        if (!menu)
            return;
        menuSeen = true;
        ::Sleep(200);
        ::GetWindowRect(menu, &menuRect);
        // Asks the menu window for its menu handle, through which the items can be read by
        // position.
        auto popup = reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0));
        for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
            wchar_t text[64] = {};
            ::GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            items.push_back(text);
            ids.push_back(::GetMenuItemID(popup, i));
        }
        // The first item by keyboard.
        ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        ::Sleep(100);
        ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    });
    // Built by hand in the form a toolbar sends to its parent when the arrow is clicked.
    NMTOOLBARW notify{};
    notify.hdr.hwndFrom = bar;
    notify.hdr.idFrom = 205;
    notify.hdr.code = TBN_DROPDOWN;
    notify.iItem = ID_SIGILBOXIE_SAVE;
    // Must exist before the message is sent, and be made on this thread, since it watches the
    // windows of the thread that created it. It looks for dialogs, so it leaves the menu alone.
    Watcher watcher;   // answers "Saved Login Data" with Cancel
    // Does not return until the driver has closed the menu.
    const LRESULT result = ::SendMessageW(m_band->Hwnd(), WM_NOTIFY, 205, reinterpret_cast<LPARAM>(&notify));
    driver.join();
    PumpFor(1500);   // the chosen command, then the store's dialog
    const auto seen = watcher.Stop();
    ASSERT_TRUE(menuSeen);
    // This value tells the toolbar that the drop-down was handled.
    EXPECT_EQ(result, TBDDRET_DEFAULT);
    EXPECT_EQ(items, (std::vector<std::wstring>{L"Saved Login Data", L"About"}));
    EXPECT_EQ(ids, (std::vector<UINT>{ID_SIGILBOXIE_SAVED_LOGINS, ID_SIGILBOXIE_ABOUT}));
    // The menu's top-left corner sits on the button's bottom-left corner.
    EXPECT_EQ(menuRect.left, button.left);
    EXPECT_EQ(menuRect.top, button.bottom);
    // Exactly one dialog: the chosen command ran once and nothing else opened.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, L"Saved Login Data");

    // About, as the menu sends it.
    Watcher about;
    ::PostMessageW(bar, WM_COMMAND, ID_SIGILBOXIE_ABOUT, 0);
    PumpFor(800);
    const auto aboutSeen = about.Stop();
    ASSERT_EQ(aboutSeen.size(), 1u);
    // Tests that the caption starts with "About": rfind from position 0 gives 0 on a match there
    // and npos otherwise, so any product name may follow.
    EXPECT_EQ(aboutSeen[0].caption.rfind(L"About", 0), 0u) << Utf8(aboutSeen[0].caption);
}

TEST_F(BandToolBarTest, OtherDropDownsAndWithoutLibraryNothingHappens)
{
    HWND bar = ToolBar();
    NMTOOLBARW notify{};
    notify.hdr.hwndFrom = bar;
    notify.hdr.idFrom = 205;
    notify.hdr.code = TBN_DROPDOWN;
    // The same notification as in the menu test, but for another item id.
    notify.iItem = 40002;
    // Closes a menu should one open, since it would otherwise hold the SendMessage below forever.
    // If none appears, the thread ends after about 1500 ms.
    std::thread driver([] {
        if (HWND menu = WaitForMenu(1500))
            ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    ::SendMessageW(m_band->Hwnd(), WM_NOTIFY, 205, reinterpret_cast<LPARAM>(&notify));
    driver.join();
    // Whatever happened, no menu may still be on the screen.
    EXPECT_EQ(::FindWindowW(L"#32768", nullptr) && ::IsWindowVisible(::FindWindowW(L"#32768", nullptr)), false);

    // A toolbar bound to no library: its menu commands open nothing.
    sigilbox::SigilboxLibrary none;
    CReflectionWnd lonely(none);
    RECT client{};
    ::GetClientRect(m_site, &client);
    ASSERT_TRUE(lonely.Create(m_site, client));
    Watcher watcher;
    ::PostMessageW(lonely.ToolBar().Hwnd(), WM_COMMAND, ID_SIGILBOXIE_SAVED_LOGINS, 0);
    ::PostMessageW(lonely.ToolBar().Hwnd(), WM_COMMAND, ID_SIGILBOXIE_ABOUT, 0);
    PumpFor(800);
    // Both commands were posted, so pumping delivers them. An empty list means that neither opened
    // a dialog.
    EXPECT_TRUE(watcher.Stop().empty());
}

// The button's command (through the reflection window) saves the page of
// the held browser; without a browser it does nothing.
TEST_F(BandToolBarTest, ButtonSavesThePageOfTheHeldBrowser)
{
    HWND bar = ToolBar();
    // Comes with one reference owned by the test, given back in the last line.
    IWebBrowser2* browser = StandInBrowser_Create(m_site);
    StandInField fields[] = {{L"input", L"text", L"user", nullptr, L"anna", L"login"},
                             {L"input", L"password", L"pass", nullptr, L"s3cret", L"login"}};
    ASSERT_EQ(StandInBrowser_Load(browser, L"http://www.example.com/login", L"Example", fields, 2), S_OK);
    {
        // The inner scope ends this watcher before the next one starts, so two never answer the
        // same window.
        Watcher watcher;
        ::SendMessageW(m_band->Hwnd(), WM_COMMAND, MAKEWPARAM(ID_SIGILBOXIE_SAVE, BN_CLICKED),
                       reinterpret_cast<LPARAM>(bar));
        PumpFor(300);
        EXPECT_TRUE(watcher.Stop().empty());
        // No dialog is not enough; the store must also have stayed empty.
        EXPECT_EQ(s_store->Scalar("select count(*) from site"), 0);
    }
    m_band->ToolBar().SetBrowser(browser);
    // Runs before the command is sent, because the message box blocks this thread until the
    // watcher presses OK.
    Watcher watcher;
    ::SendMessageW(m_band->Hwnd(), WM_COMMAND, MAKEWPARAM(ID_SIGILBOXIE_SAVE, BN_CLICKED),
                   reinterpret_cast<LPARAM>(bar));
    PumpFor(300);
    const auto seen = watcher.Stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, L"Password successfully saved.");
    // One row for each of the two fields, the user name and the password.
    EXPECT_EQ(s_store->Scalar("select count(*) from item"), 2);
    // The toolbar has to drop its reference first. Release then returns 0 only if the test's own
    // reference was the last one, which would expose a leak.
    m_band->ToolBar().SetBrowser(nullptr);
    EXPECT_EQ(browser->Release(), 0u) << "the toolbar let its reference go";
}
