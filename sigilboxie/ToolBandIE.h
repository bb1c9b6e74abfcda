#pragma once
// CToolBandIE: the form filler's one COM class, registered as the browser's
// toolbar band, as the button that shows it and as browser helper object.
// As a band (its site a band site) it shows the toolbar and listens to the
// browser's events, filling pages as they complete; as a helper object (its
// site the browser) it only asks the browser to show the band.
// Apartment threaded: every call comes on the browser window's UI thread.
// No exception leaves a COM method.
#include "platform/com/ComPtr.h"
#include "sigilboxie/ReflectionWnd.h"

#include <exdisp.h>
#include <ocidl.h>
#include <shlobj.h>

#include <memory>
#include <string>

namespace sigilboxie {

// CLSID of ToolBandIE, IID of IToolBandIE, LIBID of SIGILBOXIELib.
extern const CLSID CLSID_ToolBandIE;
extern const IID IID_IToolBandIE;
extern const GUID LIBID_SIGILBOXIELib;

// The dual interface of the type library (no methods of its own).
struct IToolBandIE : public IDispatch {
};

class CToolBandIE final : public IToolBandIE,
                          public IDeskBand,
                          public IObjectWithSite,
                          public IPersistStream {
public:
    // The class factory's creation: a new object asked for `iid`.
    static HRESULT Create(REFIID iid, void** out);

    // The address prefix of the sign-in page filled on DownloadComplete:
    // "SignInPrefix" of section "Settings" in sigilbox.ini beside the form
    // filler, else kDefaultSignInPrefix.
    static const wchar_t kDefaultSignInPrefix[];

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDispatch: the type library; Invoke is the browser event sink.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override;
    // IDockingWindow
    HRESULT STDMETHODCALLTYPE ShowDW(BOOL show) override;
    HRESULT STDMETHODCALLTYPE CloseDW(DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE ResizeBorderDW(LPCRECT border, IUnknown* site, BOOL reserved) override;
    // IDeskBand
    HRESULT STDMETHODCALLTYPE GetBandInfo(DWORD bandId, DWORD viewMode, DESKBANDINFO* info) override;
    // IObjectWithSite
    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override;
    HRESULT STDMETHODCALLTYPE GetSite(REFIID iid, void** out) override;
    // IPersist, IPersistStream
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream*) override;
    HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override;

private:
    CToolBandIE();
    ~CToolBandIE();
    HRESULT Attach(IUnknown* site);
    HRESULT HoldBrowser(IUnknown* site);
    void UnadviseBrowserEvents();
    bool IsSignInPage() const;
    HWND ToolBarWindow() const;

    ULONG m_refs = 1;
    DWORD m_bandId = 0;
    DWORD m_viewMode = 0;
    bool m_shown = false;
    HWND m_parent = nullptr;
    std::unique_ptr<CReflectionWnd> m_reflection;
    com::ComPtr<IInputObjectSite> m_site;
    com::ComPtr<IWebBrowser2> m_browser;
    com::ComPtr<IConnectionPointContainer> m_container;
    DWORD m_cookie = 0;
    std::wstring m_signInPrefix;
};

} // namespace sigilboxie
