/*
 * Puts the form filler's toolbar into a browser window and fills pages when the browser reports
 * them loaded. SetSite is the way in: Attach takes the parent window from the site and builds the
 * reflection window with its toolbar, then HoldBrowser finds the browser behind the site and
 * registers this object as its event sink. Events then arrive in Invoke, which chooses the moment
 * to fill by comparing the page address with m_signInPrefix. The event connection, recorded in
 * m_cookie, holds a reference to the band, so it has to end before the band can be freed.
 */
#include "sigilboxie/ToolBandIE.h"

#include "core/language/CMultilangSupport.h"
#include "platform/com/ComServer.h"
#include "platform/framework/windows/Module.h"
#include "sigilbox/LibraryLanguage.h"
#include "sigilbox/SigilboxLibrary.h"

#include <commctrl.h>
#include <servprov.h>
#include <shlguid.h>

#include <cwchar>
#include <new>

namespace sigilboxie {

const CLSID CLSID_ToolBandIE = {0x3D7A52C1, 0x94E0, 0x4B6F, {0x8C, 0x21, 0x7F, 0x05, 0xE9, 0xB4, 0xA6, 0xD3}};
// GetTypeInfo looks this value up in the type library inside the module, so the two must stay
// equal.
const IID IID_IToolBandIE = {0xE86B3D20, 0x1C4F, 0x4E95, {0xA3, 0xB7, 0x5D, 0x92, 0xF0, 0x7C, 0x1A, 0x68}};
const GUID LIBID_SIGILBOXIELib = {0xA41E0C97, 0x2B58, 0x4D3A, {0x9E, 0x6F, 0x0C, 0x8D, 0x71, 0xF2, 0x5B, 0x44}};

// Compared as a prefix, so whatever follows "ct=" in the page address does not matter.
const wchar_t CToolBandIE::kDefaultSignInPrefix[] =
    L"http://login.webmail.example/login.srf?wa=wsignin1.0&rpsnv=10&ct=";

namespace {

// Ids under which the browser's events reach Invoke; they are fixed by DWebBrowserEvents2.
constexpr DISPID kDocumentComplete = 259;
constexpr DISPID kDownloadComplete = 104;
constexpr DISPID kOnQuit = 253;
constexpr UINT kTextTitle = 749;
// Pixels; GetBandInfo reports it both as the smallest and as the actual height.
constexpr int kBandHeight = 22;

std::wstring ModulePath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(fw::CodeModule(), path, MAX_PATH);
    // A result equal to MAX_PATH means the path was cut off, and 0 means the call failed. Both
    // give an empty string rather than a wrong path.
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

std::wstring SignInPrefix()
{
    const std::wstring ini = sigilbox::ModuleFolder() + L"sigilbox.ini";
    // A longer value is cut to 2047 characters and the terminator. The default applies when the
    // key or the whole file is missing.
    wchar_t value[2048] = {};
    ::GetPrivateProfileStringW(L"Settings", L"SignInPrefix", CToolBandIE::kDefaultSignInPrefix, value, 2048,
                               ini.c_str());
    return value;
}

} // namespace

// The object starts with one reference, owned by this function. QueryInterface adds the caller's,
// and the Release below gives up the first one, which also deletes the object when the interface
// was refused.
HRESULT CToolBandIE::Create(REFIID iid, void** out)
{
    auto* band = new (std::nothrow) CToolBandIE;
    if (!band)
        return E_OUTOFMEMORY;
    const HRESULT hr = band->QueryInterface(iid, out);
    band->Release();
    return hr;
}

CToolBandIE::CToolBandIE()
{
    // Keeps the module loaded while this object exists; the destructor gives the lock back.
    com::LockModule();
}

CToolBandIE::~CToolBandIE()
{
    // The windows go first (Part of the band's end), then the interfaces.
    if (m_reflection)
        fw::Window::DestroyAndDelete(m_reflection.release());
    com::UnlockModule();
}

HRESULT CToolBandIE::QueryInterface(REFIID iid, void** out)
{
    using com::CastTo;
    // Several bases derive from IUnknown, so each row names the base whose pointer is handed out.
    // Inherited interfaces go through the derived one: IPersist through IPersistStream, IOleWindow
    // and IDockingWindow through IDeskBand. A newly implemented interface needs a row here to be
    // found.
    static const com::InterfaceEntry entries[] = {
        {&IID_IToolBandIE, CastTo<CToolBandIE, IToolBandIE>},
        {&IID_IPersist, CastTo<CToolBandIE, IPersistStream>},
        {&IID_IPersistStream, CastTo<CToolBandIE, IPersistStream>},
        {&IID_IOleWindow, CastTo<CToolBandIE, IDeskBand>},
        {&IID_IDockingWindow, CastTo<CToolBandIE, IDeskBand>},
        {&IID_IObjectWithSite, CastTo<CToolBandIE, IObjectWithSite>},
        {&IID_IDeskBand, CastTo<CToolBandIE, IDeskBand>},
        {&IID_IDispatch, CastTo<CToolBandIE, IToolBandIE>},
    };
    return com::QueryFromTable(this, entries, sizeof(entries) / sizeof(entries[0]), iid, out);
}

ULONG CToolBandIE::AddRef()
{
    // A plain increment is enough because calls come on one thread.
    return ++m_refs;
}

ULONG CToolBandIE::Release()
{
    // The count is copied first, since m_refs is gone once the object has deleted itself.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// ---- IDispatch

HRESULT CToolBandIE::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CToolBandIE::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    // GetTypeInfoCount reports one type info, so 0 is the one valid index.
    if (index != 0)
        return DISP_E_BADINDEX;
    com::ComPtr<ITypeLib> library;
    // Loads the library from this module's own file on each call. REGKIND_NONE leaves the registry
    // untouched. An empty path from ModulePath ends as a failed load, whose code is returned.
    const HRESULT hr = ::LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, library.Put());
    if (FAILED(hr))
        return hr;
    return library->GetTypeInfoOfGuid(IID_IToolBandIE, info);
}

HRESULT CToolBandIE::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids)
{
    com::ComPtr<ITypeInfo> info;
    const HRESULT hr = GetTypeInfo(0, lcid, info.Put());
    if (FAILED(hr))
        return hr;
    return ::DispGetIDsOfNames(info.Get(), names, count, ids);
}

HRESULT CToolBandIE::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    if (!params)
        return E_INVALIDARG;
    // An exception must not cross into the browser. A failed fill is dropped and the event still
    // counts as handled.
    try {
        // The browser is closing. Ending the connection here drops the reference it holds on the
        // band.
        if (id == kOnQuit) {
            UnadviseBrowserEvents();
            return S_OK;
        }
        if (id != kDocumentComplete && id != kDownloadComplete)
            return S_OK;
        const bool signIn = IsSignInPage();
        // Fills once per kind of page. An ordinary page is filled on DocumentComplete (true !=
        // false) and skipped on DownloadComplete (false != false). A sign-in page is the reverse:
        // skipped on DocumentComplete (true != true), filled on DownloadComplete (false != true).
        if ((id == kDocumentComplete) != signIn && m_browser && m_reflection)
            m_reflection->ToolBar().Keeper().Fill(m_browser.Get());
    } catch (...) {
    }
    return S_OK;
}

// Without a browser, a prefix or a readable address the page counts as an ordinary one, so it is
// filled on DocumentComplete.
bool CToolBandIE::IsSignInPage() const
{
    if (!m_browser || m_signInPrefix.empty())
        return false;
    com::Bstr url;
    if (FAILED(m_browser->get_LocationURL(url.Put())))
        return false;
    const std::wstring text = url.Text();
    // The length test comes first because the comparison reads exactly the prefix's number of
    // characters from both strings. Case is ignored, under invariant rules that do not depend on
    // the user's locale.
    return text.size() >= m_signInPrefix.size() &&
           ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), static_cast<int>(m_signInPrefix.size()),
                            m_signInPrefix.c_str(), static_cast<int>(m_signInPrefix.size())) == CSTR_EQUAL;
}

// ---- IOleWindow, IDockingWindow, IDeskBand

HWND CToolBandIE::ToolBarWindow() const
{
    return m_reflection ? m_reflection->ToolBar().Hwnd() : nullptr;
}

// Succeeds with a null window while no toolbar exists yet.
HRESULT CToolBandIE::GetWindow(HWND* window)
{
    if (!window)
        return E_INVALIDARG;
    *window = ToolBarWindow();
    return S_OK;
}

HRESULT CToolBandIE::ContextSensitiveHelp(BOOL)
{
    return S_OK;
}

HRESULT CToolBandIE::ShowDW(BOOL show)
{
    // The wish is recorded even when there is no window to apply it to.
    m_shown = show != FALSE;
    if (HWND bar = ToolBarWindow())
        ::ShowWindow(bar, m_shown ? SW_SHOW : SW_HIDE);
    return S_OK;
}

HRESULT CToolBandIE::CloseDW(DWORD)
{
    // Closing just hides the toolbar. The window itself goes with the band or when Attach builds a
    // new one.
    return ShowDW(FALSE);
}

HRESULT CToolBandIE::ResizeBorderDW(LPCRECT, IUnknown*, BOOL)
{
    return E_NOTIMPL;
}

// Answers just the fields whose bits the host set in dwMask. The two ids are recorded even when no
// structure is passed.
HRESULT CToolBandIE::GetBandInfo(DWORD bandId, DWORD viewMode, DESKBANDINFO* info)
{
    m_bandId = bandId;
    m_viewMode = viewMode;
    if (!info)
        return S_OK;
    try {
        if (info->dwMask & DBIM_MINSIZE)
            info->ptMinSize = POINTL{20, kBandHeight};
        if (info->dwMask & DBIM_MAXSIZE)
            info->ptMaxSize = POINTL{0, -1};
        if (info->dwMask & DBIM_INTEGRAL)
            info->ptIntegral = POINTL{1, 1};
        if (info->dwMask & DBIM_ACTUAL) {
            // The wanted width is the sum of the item widths: items of 100 and 8 pixels give 108.
            // Without a toolbar it stays 0.
            LONG width = 0;
            if (HWND bar = ToolBarWindow()) {
                const int count = static_cast<int>(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
                for (int i = 0; i < count; ++i) {
                    RECT item{};
                    if (::SendMessageW(bar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)))
                        width += item.right - item.left;
                }
            }
            info->ptActual = POINTL{width, kBandHeight};
        }
        if (info->dwMask & DBIM_TITLE) {
            const std::wstring title = CMultilangSupport::Instance().GetString(kTextTitle);
            // Room for the text without its terminator. The whole array is zeroed first, so a
            // title cut to this length still ends in a null.
            const size_t room = sizeof(info->wszTitle) / sizeof(info->wszTitle[0]) - 1;
            std::wmemset(info->wszTitle, L'\0', room + 1);
            std::wmemcpy(info->wszTitle, title.c_str(), title.size() < room ? title.size() : room);
        }
        if (info->dwMask & DBIM_MODEFLAGS)
            info->dwModeFlags = DBIMF_VARIABLEHEIGHT | DBIMF_USECHEVRON | DBIMF_BREAK;
        // Clearing the bit tells the host that no background colour is supplied, so it uses its
        // own.
        info->dwMask &= ~static_cast<DWORD>(DBIM_BKCOLOR);
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

// ---- IObjectWithSite

HRESULT CToolBandIE::SetSite(IUnknown* site)
{
    try {
        return Attach(site);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CToolBandIE::Attach(IUnknown* site)
{
    // Lets go of the old site and takes the browser from the toolbar. A null site, the host's way
    // of detaching the band, ends just after this.
    if (m_site) {
        if (m_reflection)
            m_reflection->ToolBar().SetBrowser(nullptr);
        m_site.Reset();
    }
    if (!site)
        return S_OK;

    com::ComPtr<IUnknown> held(site);
    // A site that is itself a browser is asked to show the band, named by its CLSID in text form.
    // The braced text takes 39 characters with its terminator, so 40 are enough.
    if (auto browser = held.As<IWebBrowser2>(IID_IWebBrowser2)) {
        wchar_t clsid[40] = {};
        ::StringFromGUID2(CLSID_ToolBandIE, clsid, 40);
        VARIANT which, show, size;
        ::VariantInit(&which);
        ::VariantInit(&show);
        ::VariantInit(&size);
        which.vt = VT_BSTR;
        // The string belongs to the variant; VariantClear below frees it after the call.
        which.bstrVal = ::SysAllocString(clsid);
        show.vt = VT_BOOL;
        show.boolVal = VARIANT_TRUE;
        browser->ShowBrowserBar(&which, &show, &size);
        ::VariantClear(&which);
    }

    auto window = held.As<IOleWindow>(IID_IOleWindow);
    HWND parent = nullptr;
    if (!window || FAILED(window->GetWindow(&parent)) || !parent)
        return E_FAIL;
    m_parent = parent;

    // A band moved to another site gets a toolbar there.
    if (m_reflection)
        fw::Window::DestroyAndDelete(m_reflection.release());
    // Held locally until its window exists, so a failed Create leaves m_reflection empty. As
    // elsewhere, the object is handed to DestroyAndDelete instead of being deleted by the smart
    // pointer.
    auto reflection = std::make_unique<CReflectionWnd>(sigilbox::SigilboxLibrary::Shared());
    RECT client{};
    ::GetClientRect(parent, &client);
    if (!reflection->Create(parent, client)) {
        fw::Window::DestroyAndDelete(reflection.release());
        return E_FAIL;
    }
    m_reflection = std::move(reflection);
    m_site = held.As<IInputObjectSite>(IID_IInputObjectSite);
    if (!m_site)
        return E_FAIL;
    // Read from the ini file once and then kept, so a changed setting takes effect with the next
    // band object.
    if (m_signInPrefix.empty())
        m_signInPrefix = SignInPrefix();
    return HoldBrowser(site);
}

// Needs m_reflection, which Attach sets before calling.
HRESULT CToolBandIE::HoldBrowser(IUnknown* site)
{
    com::ComPtr<IUnknown> held(site);
    auto commands = held.As<IOleCommandTarget>(IID_IOleCommandTarget);
    auto services = commands.As<IServiceProvider>(IID_IServiceProvider);
    // A site that offers no way to the browser is not an error: the toolbar stays, without pages
    // to fill.
    if (!commands || !services)
        return S_OK;
    com::ComPtr<IWebBrowser2> browser;
    // The result code is not looked at; a failure shows as a null browser in the check below.
    services->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, browser.PutVoid());

    // The connection to an earlier browser ends before a new one is made:
    // two live sinks would fill every page twice and keep this band alive.
    UnadviseBrowserEvents();
    m_browser.Reset();
    m_container.Reset();

    m_reflection->ToolBar().SetBrowser(browser.Get());
    m_browser = browser;
    m_container = browser.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!m_browser || !m_container) {
        m_reflection->ToolBar().SetBrowser(nullptr);
        return E_POINTER;
    }
    com::ComPtr<IConnectionPoint> point;
    HRESULT hr = m_container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Put());
    if (FAILED(hr))
        return hr;
    if (!point)
        return E_FAIL;
    DWORD cookie = 0;
    // The cast picks one of several IUnknown bases; it is the IDispatch side, where Invoke
    // receives the events.
    hr = point->Advise(static_cast<IToolBandIE*>(this), &cookie);
    if (FAILED(hr))
        return hr;
    // Stored after success only, so 0 keeps meaning that no connection exists.
    m_cookie = cookie;
    return S_OK;
}

// May be called repeatedly: the cookie is cleared at the end, even if the connection point could
// not be found, and a later call returns at once.
void CToolBandIE::UnadviseBrowserEvents()
{
    if (!m_container || m_cookie == 0)
        return;
    com::ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(m_container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Put())) && point)
        point->Unadvise(m_cookie);
    m_cookie = 0;
}

HRESULT CToolBandIE::GetSite(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_site)
        return E_FAIL;
    // The reference handed out belongs to the caller.
    return m_site->QueryInterface(iid, out);
}

// ---- IPersist, IPersistStream

HRESULT CToolBandIE::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_ToolBandIE;
    return S_OK;
}

HRESULT CToolBandIE::IsDirty()
{
    // S_FALSE means nothing has changed since the last save. The band keeps no state in streams,
    // so Load and Save succeed without touching theirs.
    return S_FALSE;
}

HRESULT CToolBandIE::Load(IStream*)
{
    return S_OK;
}

HRESULT CToolBandIE::Save(IStream*, BOOL)
{
    return S_OK;
}

HRESULT CToolBandIE::GetSizeMax(ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

} // namespace sigilboxie
