// SigilboxIE.dll as the browser meets it: registered from a folder of its
// own (beside its copy of sigilbox.dll and a scratch database), created by
// CoCreateInstance through the registry, given stand-in sites and fed the
// stand-in browser's events.
#include "hostsim/iehost/StandInBrowser.h"
#include "sigilboxie/SigilboxIERes.h"
#include "sigilboxie/tests/FormFillerTestSupport.h"

#include <commctrl.h>
#include <ocidl.h>
#include <shlobj.h>

using namespace sigilboxie::test;

namespace {

// Drives the browser band in SigilboxIE.dll through COM alone: the suite registers the DLL once,
// and each test creates a band, gives it a site and looks at the toolbar window, the event
// connection and the page fields. SetSite leads the band from the site to its browser, whose fired
// events then make it fill pages. The reference counts are part of the checks, so a test must
// release whatever it queried before TearDown. OnQuit has to come before the last Release of a
// connected band, since the connection ends with that event.
const CLSID kClsid = {0x3D7A52C1, 0x94E0, 0x4B6F, {0x8C, 0x21, 0x7F, 0x05, 0xE9, 0xB4, 0xA6, 0xD3}};
const IID kIToolBandIE = {0xE86B3D20, 0x1C4F, 0x4E95, {0xA3, 0xB7, 0x5D, 0x92, 0xF0, 0x7C, 0x1A, 0x68}};
// Must spell the same id as kClsid; it is compared with the text the band hands to the browser
// when it asks to be shown.
constexpr wchar_t kClsidText[] = L"{3D7A52C1-94E0-4B6F-8C21-7F05E9B4A6D3}";
constexpr DISPID kDocumentComplete = 259;
constexpr DISPID kDownloadComplete = 104;
constexpr DISPID kOnQuit = 253;

// Returns null when the object does not answer the interface. Otherwise the result carries a
// reference that the caller has to release, or the counts in TearDown do not reach zero.
template <class T> T* Query(IUnknown* object, REFIID iid)
{
    T* out = nullptr;
    object->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
}

StandInField Input(const wchar_t* type, const wchar_t* name, const wchar_t* value)
{
    return {L"input", type, name, nullptr, value, L"login"};
}

} // namespace

class ToolBandTest : public StoreSuite {
protected:
    // The order matters: the store's folder must exist before the copy, and the settings are in
    // place before the DLL is loaded from there. Registering comes last, since CoCreateInstance
    // finds the band through those registry entries.
    static void SetUpTestSuite()
    {
        SetUpStore(L"toolband");
        ASSERT_TRUE(::CopyFileW((sigilbox::test::BinDir() + L"SigilboxIE.dll").c_str(),
                                (s_store->folder + L"SigilboxIE.dll").c_str(), FALSE));
        ::WritePrivateProfileStringW(L"Settings", L"SignInPrefix", L"HTTP://WWW.EXAMPLE.COM/SIGNIN",
                                     (s_store->folder + L"sigilbox.ini").c_str());
        s_module = ::LoadLibraryW((s_store->folder + L"SigilboxIE.dll").c_str());
        ASSERT_NE(s_module, nullptr);
        ASSERT_EQ(Entry("DllRegisterServer")(), S_OK);
    }
    static void TearDownTestSuite()
    {
        // The module is null if setting up stopped early. Unregistering runs code inside the DLL,
        // so it has to come before FreeLibrary.
        if (s_module) {
            Entry("DllUnregisterServer")();
            ::FreeLibrary(s_module);
        }
        StoreSuite::TearDownTestSuite();
    }
    // A static function returning a pointer to a function without parameters. Callers call the
    // result at once, so the name must be one that the DLL exports.
    static HRESULT(STDAPICALLTYPE* Entry(const char* name))()
    {
        return reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(::GetProcAddress(s_module, name)));
    }

    void SetUp() override
    {
        // The window comes first because the browser is created on it, and later the sites are
        // too. The band starts with the single reference from CoCreateInstance, which TearDown
        // gives back.
        StoreSuite::SetUp();
        m_window = ::CreateWindowExW(0, L"STATIC", L"Browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 30, 500, 200,
                                     nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_window, nullptr);
        m_browser = StandInBrowser_Create(m_window);
        ASSERT_EQ(::CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                                     reinterpret_cast<void**>(&m_band)),
                  S_OK);
    }
    void TearDown() override
    {
        if (m_band) {
            // The browser ends its events, then lets the band go.
            StandInBrowser_Fire(m_browser, kOnQuit);
            // Release returns the references that remain, so anything but 0 means that the
            // connection or a test still holds the band.
            EXPECT_EQ(m_band->Release(), 0u) << "something still holds the band";
        }
        if (m_browser) {
            // Checked after the band is gone, because a band with a site may hold the browser
            // until then.
            EXPECT_EQ(m_browser->Release(), 0u) << "the band kept the browser";
        }
        // Handles messages still waiting for the window before it is destroyed.
        PumpFor(50);
        ::DestroyWindow(m_window);
    }

    // Asks the band through IOleWindow, as a browser would. The result is null while there is no
    // toolbar, and the handle stays the band's own.
    HWND ToolBar()
    {
        IOleWindow* window = Query<IOleWindow>(m_band, IID_IOleWindow);
        HWND bar = nullptr;
        if (window) {
            window->GetWindow(&bar);
            window->Release();
        }
        return bar;
    }

    // Sets the site and gives the site object up (the band keeps what it needs).
    HRESULT SetSite(IUnknown* site)
    {
        const HRESULT hr = m_band->SetSite(site);
        if (site)
            site->Release();
        return hr;
    }

    static inline HMODULE s_module = nullptr;
    HWND m_window = nullptr;
    IWebBrowser2* m_browser = nullptr;
    IObjectWithSite* m_band = nullptr;
};

// The toolbar sits in a reflection window, which in turn sits in the site's window. With a band
// site the browser is not asked to show a bar, so that counter stays 0.
TEST_F(ToolBandTest, BandSiteGetsTheToolbarAndOneEventConnection)
{
    EXPECT_EQ(SetSite(StandInSite_Create(m_window, m_browser, 0)), S_OK);
    HWND bar = ToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(ClassOf(bar), L"BandToolBarCtrl");
    EXPECT_EQ(ClassOf(::GetParent(bar)), L"CReflectionWnd");
    EXPECT_EQ(::GetParent(::GetParent(bar)), m_window);
    EXPECT_EQ(StandInBrowser_Connections(m_browser), 1);
    EXPECT_EQ(StandInBrowser_ShowBarCalls(m_browser), 0);
    IInputObjectSite* input = nullptr;
    // GetSite hands out a reference of its own, which is released at once.
    EXPECT_EQ(m_band->GetSite(IID_IInputObjectSite, reinterpret_cast<void**>(&input)), S_OK);
    if (input)
        input->Release();
    // Detached from the site, the connection stays until the browser quits.
    EXPECT_EQ(m_band->SetSite(nullptr), S_OK);
    EXPECT_EQ(m_band->GetSite(IID_IInputObjectSite, reinterpret_cast<void**>(&input)), E_FAIL);
    EXPECT_EQ(StandInBrowser_Connections(m_browser), 1);
    // Fire returns how many connections the event reached, so the quit event itself is still
    // delivered once and the connection is gone afterwards.
    EXPECT_EQ(StandInBrowser_Fire(m_browser, kOnQuit), 1);
    EXPECT_EQ(StandInBrowser_Connections(m_browser), 0);
}

// Shows how far SetSite gets when a link is missing. Without a window there is no toolbar; without
// an input object site the call fails although the toolbar exists; without a command target it
// succeeds, yet no events are connected.
TEST_F(ToolBandTest, SitesWithoutTheWholeChain)
{
    struct Case {
        const char* what;
        int flags;
        bool window;
        HRESULT result;
        bool toolbar;
    } cases[] = {
        {"no window", 0, false, E_FAIL, false},
        {"no command target", STANDIN_SITE_NO_COMMAND_TARGET, true, S_OK, true},
        {"no input object site", STANDIN_SITE_NO_INPUT_SITE, true, E_FAIL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetSite(StandInSite_Create(c.window ? m_window : nullptr, m_browser, c.flags)), c.result);
        EXPECT_EQ(ToolBar() != nullptr, c.toolbar);
        EXPECT_EQ(StandInBrowser_Connections(m_browser), 0) << "no events";
        // Detaches the band so that the next case starts without the previous site.
        EXPECT_EQ(m_band->SetSite(nullptr), S_OK);
    }
    // The browser itself as the site: the helper object asks for the band.
    EXPECT_EQ(m_band->SetSite(m_browser), E_FAIL);
    EXPECT_EQ(StandInBrowser_ShowBarCalls(m_browser), 1);
    EXPECT_STREQ(StandInBrowser_ShownBar(m_browser), kClsidText);
    EXPECT_EQ(StandInBrowser_Connections(m_browser), 0);
    // A site without a browser behind it: the toolbar, but no browser.
    EXPECT_EQ(SetSite(StandInSite_Create(m_window, nullptr, 0)), E_POINTER);
    EXPECT_NE(ToolBar(), nullptr);
}

// A band moved to another site (or told twice) keeps one live connection:
// the earlier one ends before the new one is made.
TEST_F(ToolBandTest, SecondSetSiteLeavesOneConnection)
{
    IWebBrowser2* other = StandInBrowser_Create(m_window);
    EXPECT_EQ(SetSite(StandInSite_Create(m_window, m_browser, 0)), S_OK);
    EXPECT_EQ(SetSite(StandInSite_Create(m_window, m_browser, 0)), S_OK);
    // Two sites lead to the same browser here, so a connection left over from the first would show
    // as 2.
    EXPECT_EQ(StandInBrowser_Connections(m_browser), 1);
    EXPECT_EQ(SetSite(StandInSite_Create(m_window, other, 0)), S_OK);
    EXPECT_EQ(StandInBrowser_Connections(m_browser), 0);
    EXPECT_EQ(StandInBrowser_Connections(other), 1);
    EXPECT_EQ(StandInBrowser_Fire(other, kOnQuit), 1);
    EXPECT_EQ(StandInBrowser_Connections(other), 0);
    EXPECT_EQ(m_band->SetSite(nullptr), S_OK);
    // After the swap "other" is the first browser, which is released here, and TearDown applies
    // its checks to the second one, the last that the band was connected to.
    std::swap(other, m_browser);
    other->Release();
}

// Pages are filled on DocumentComplete, the sign-in page (the prefix of
// sigilbox.ini, any letter case) on DownloadComplete; OnQuit ends events.
TEST_F(ToolBandTest, EventsFillThePages)
{
    ASSERT_EQ(SetSite(StandInSite_Create(m_window, m_browser, 0)), S_OK);
    // Saves a login through the toolbar first, then loads empty versions of the form. The cases
    // pair an address with an event: an ordinary page is filled on DocumentComplete and not on
    // DownloadComplete, and the sign-in page the other way round.
    std::vector<StandInField> login{Input(L"text", L"user", L"anna"), Input(L"password", L"pass", L"s3cret")};
    ASSERT_EQ(StandInBrowser_Load(m_browser, L"http://www.example.com/login", L"Example", login.data(), 2), S_OK);
    {
        Watcher watcher;
        // The command goes to the toolbar's parent, the reflection window, in the form a click on
        // the button gives it. SendMessageW returns once the handler is done, so the save is over
        // when the watcher stops.
        HWND bar = ToolBar();
        ::SendMessageW(::GetParent(bar), WM_COMMAND, MAKEWPARAM(ID_SIGILBOXIE_SAVE, BN_CLICKED),
                       reinterpret_cast<LPARAM>(bar));
        ASSERT_EQ(watcher.Stop().size(), 1u);
        ASSERT_EQ(s_store->Scalar("select count(*) from site"), 1);
    }
    // The address ".../SignIn?wa=1" matches the upper-case prefix from the settings because case
    // is ignored and the text after the prefix does not matter.
    std::vector<StandInField> later{Input(L"text", L"user", L""), Input(L"password", L"pass", L"")};
    struct Case {
        const wchar_t* url;
        DISPID event;
        bool filled;
    } cases[] = {
        {L"http://www.example.com/login?again", kDocumentComplete, true},
        {L"http://www.example.com/login?again", kDownloadComplete, false},
        {L"http://www.example.com/SignIn?wa=1", kDocumentComplete, false},
        {L"http://www.example.com/SignIn?wa=1", kDownloadComplete, true},
        {L"http://www.example.com/login?again", 250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.url) + " " + std::to_string(c.event));
        ASSERT_EQ(StandInBrowser_Load(m_browser, c.url, L"", later.data(), 2), S_OK);
        Watcher watcher;
        // The result is 1 for pages that stay empty too: the event did reach the band, which then
        // chose not to fill.
        EXPECT_EQ(StandInBrowser_Fire(m_browser, c.event), 1);
        watcher.Stop();
        EXPECT_EQ(StandInBrowser_PutCount(m_browser), c.filled ? 2 : 0);
        if (c.filled) {
            EXPECT_STREQ(StandInBrowser_PutText(m_browser, 0), L"anna");
            EXPECT_STREQ(StandInBrowser_PutText(m_browser, 1), L"s3cret");
        }
    }
    IDispatch* sink = Query<IDispatch>(m_band, IID_IDispatch);
    ASSERT_NE(sink, nullptr);
    // Calls the sink without the argument block that an event normally brings; the band must
    // answer with an error and not read through the null pointer.
    EXPECT_EQ(sink->Invoke(kDocumentComplete, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    sink->Release();
    EXPECT_EQ(StandInBrowser_Fire(m_browser, kOnQuit), 1);
    ASSERT_EQ(StandInBrowser_Load(m_browser, L"http://www.example.com/login", L"", later.data(), 2), S_OK);
    // After OnQuit no connection is left, so the same page and event that were filled before now
    // reach nobody.
    EXPECT_EQ(StandInBrowser_Fire(m_browser, kDocumentComplete), 0);
    EXPECT_EQ(StandInBrowser_PutCount(m_browser), 0);
}

// Asks for band details in two rounds with different masks, so that both the fields asked for and
// those left alone can be checked.
TEST_F(ToolBandTest, BandInfoFillsWhatTheMaskAsks)
{
    ASSERT_EQ(SetSite(StandInSite_Create(m_window, m_browser, 0)), S_OK);
    IDeskBand* band = Query<IDeskBand>(m_band, IID_IDeskBand);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->GetBandInfo(7, DBIF_VIEWMODE_NORMAL, nullptr), S_OK);

    // An unlikely value marks the fields that are not asked for; finding -77 afterwards shows that
    // the band did not write them.
    const POINTL untouched{-77, -77};
    DESKBANDINFO info{};
    info.dwMask = DBIM_MINSIZE | DBIM_TITLE | DBIM_BKCOLOR;
    info.ptMaxSize = info.ptIntegral = info.ptActual = untouched;
    info.dwModeFlags = 0x4000;
    ASSERT_EQ(band->GetBandInfo(7, DBIF_VIEWMODE_NORMAL, &info), S_OK);
    // The band takes the colour bit out of the mask, which tells the caller that this value was
    // not supplied.
    EXPECT_EQ(info.dwMask, DWORD{DBIM_MINSIZE | DBIM_TITLE}) << "the background colour is not given";
    EXPECT_EQ(info.ptMinSize.x, 20);
    EXPECT_EQ(info.ptMinSize.y, 22);
    EXPECT_STREQ(info.wszTitle, L"Sigil Box");
    EXPECT_EQ(info.ptMaxSize.x, -77);
    EXPECT_EQ(info.ptActual.y, -77);
    EXPECT_EQ(info.dwModeFlags, 0x4000u);

    info = DESKBANDINFO{};
    info.dwMask = DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_ACTUAL | DBIM_MODEFLAGS;
    ASSERT_EQ(band->GetBandInfo(7, DBIF_VIEWMODE_NORMAL, &info), S_OK);
    EXPECT_EQ(info.ptMaxSize.x, 0);
    EXPECT_EQ(info.ptMaxSize.y, -1);
    EXPECT_EQ(info.ptIntegral.x, 1);
    EXPECT_EQ(info.ptIntegral.y, 1);
    RECT button{};
    ::SendMessageW(ToolBar(), TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&button));
    // Guards the next comparison: if the toolbar had no button, the rectangle would stay zero and
    // two zero widths could match.
    EXPECT_GT(button.right - button.left, 16);
    EXPECT_EQ(info.ptActual.x, button.right - button.left);
    EXPECT_EQ(info.ptActual.y, 22);
    EXPECT_EQ(info.dwModeFlags, 0x188u);
    EXPECT_EQ(info.wszTitle[0], L'\0') << "no title asked for";

    // Shown and hidden through the docking window.
    EXPECT_EQ(band->ShowDW(TRUE), S_OK);
    // (The reflection window above it is never shown: the style tells.)
    const auto shown = [&] { return (::GetWindowLongW(ToolBar(), GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown());
    EXPECT_EQ(band->CloseDW(0), S_OK);
    EXPECT_FALSE(shown());
    EXPECT_EQ(band->ShowDW(TRUE), S_OK);
    EXPECT_TRUE(shown());
    EXPECT_EQ(band->ResizeBorderDW(nullptr, nullptr, FALSE), E_NOTIMPL);
    EXPECT_EQ(band->GetWindow(nullptr), E_INVALIDARG);
    band->Release();
}

TEST_F(ToolBandTest, InterfacesPersistenceAndUnloading)
{
    const IID* answered[] = {&kIToolBandIE, &IID_IPersist, &IID_IPersistStream, &IID_IOleWindow,
                             &IID_IDockingWindow, &IID_IObjectWithSite, &IID_IDeskBand, &IID_IDispatch};
    for (const IID* iid : answered) {
        // Just the reference is used here, to see that the interface is answered and to release it
        // again.
        IUnknown* face = Query<IUnknown>(m_band, *iid);
        EXPECT_NE(face, nullptr);
        if (face)
            face->Release();
    }
    EXPECT_EQ(Query<IUnknown>(m_band, IID_IOleCommandTarget), nullptr);

    IPersistStream* persist = Query<IPersistStream>(m_band, IID_IPersistStream);
    ASSERT_NE(persist, nullptr);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kClsid));
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // A null stream is accepted by Load and Save, so the band has no state that it reads or writes
    // there.
    EXPECT_EQ(persist->Load(nullptr), S_OK);
    EXPECT_EQ(persist->Save(nullptr, TRUE), S_OK);
    ULARGE_INTEGER size{};
    EXPECT_EQ(persist->GetSizeMax(&size), E_NOTIMPL);
    persist->Release();

    // The type library answers for the dual interface.
    IDispatch* dispatch = Query<IDispatch>(m_band, IID_IDispatch);
    ASSERT_NE(dispatch, nullptr);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualIID(attributes->guid, kIToolBandIE));
    // The attributes belong to the type info, so they are given back before it is released.
    info->ReleaseTypeAttr(attributes);
    info->Release();
    dispatch->Release();

    const auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(::GetProcAddress(s_module, "DllCanUnloadNow")));
    // Everything queried above has been released by now, and no site was set, so m_band is the
    // last reference. Its Release must return 0, and that must change the DLL's answer.
    EXPECT_EQ(canUnload(), S_FALSE) << "a band is alive";
    EXPECT_EQ(m_band->Release(), 0u);
    // Cleared so that TearDown does not release the band a second time.
    m_band = nullptr;
    EXPECT_EQ(canUnload(), S_OK);
}
