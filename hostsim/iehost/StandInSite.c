/* The stand-in band site: the window the band's toolbar goes into
   (IOleWindow), IInputObjectSite, and the way to the browser: its
   IOleCommandTarget answers IServiceProvider, whose SID_SWebBrowserApp is
   the browser. Unused slots answer E_NOTIMPL (StandInStubs.h). */
#define COBJMACROS
#include "hostsim/iehost/StandInBrowser.h"
#include "hostsim/iehost/StandInStubs.h"

#include <docobj.h>
#include <oleidl.h>
#include <servprov.h>
#include <shlguid.h>
#include <shlobj.h>
#include <stddef.h>
#include <stdlib.h>

#define OWNER(type, member, p) ((type*)((char*)(p) - offsetof(type, member)))

typedef struct Site {
    IOleWindow window;
    IInputObjectSite input;
    IOleCommandTarget commands;
    IServiceProvider services;
    LONG refs;
    HWND hwnd;
    IWebBrowser2* browser;
    int flags;
} Site;

static HRESULT SiteQuery(Site* site, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IOleWindow))
        *out = &site->window;
    else if (IsEqualIID(iid, &IID_IInputObjectSite) && !(site->flags & STANDIN_SITE_NO_INPUT_SITE))
        *out = &site->input;
    else if (IsEqualIID(iid, &IID_IOleCommandTarget) && !(site->flags & STANDIN_SITE_NO_COMMAND_TARGET))
        *out = &site->commands;
    else if (IsEqualIID(iid, &IID_IServiceProvider) && !(site->flags & STANDIN_SITE_NO_COMMAND_TARGET))
        *out = &site->services;
    else
        return E_NOINTERFACE;
    InterlockedIncrement(&site->refs);
    return S_OK;
}

static ULONG SiteAddRef(Site* site)
{
    return (ULONG)InterlockedIncrement(&site->refs);
}

static ULONG SiteRelease(Site* site)
{
    const LONG left = InterlockedDecrement(&site->refs);
    if (left == 0) {
        if (site->browser)
            IWebBrowser2_Release(site->browser);
        free(site);
    }
    return (ULONG)left;
}

#define FACE(Interface, member)                                                                                  \
    static HRESULT STDMETHODCALLTYPE member##QueryInterface(Interface* self, REFIID iid, void** out)              \
    {                                                                                                            \
        return SiteQuery(OWNER(Site, member, self), iid, out);                                                   \
    }                                                                                                            \
    static ULONG STDMETHODCALLTYPE member##AddRef(Interface* self) { return SiteAddRef(OWNER(Site, member, self)); } \
    static ULONG STDMETHODCALLTYPE member##Release(Interface* self) { return SiteRelease(OWNER(Site, member, self)); }

FACE(IOleWindow, window)
FACE(IInputObjectSite, input)
FACE(IOleCommandTarget, commands)
FACE(IServiceProvider, services)

static HRESULT STDMETHODCALLTYPE WindowGetWindow(IOleWindow* self, HWND* out)
{
    Site* site = OWNER(Site, window, self);
    if (!out)
        return E_POINTER;
    *out = site->hwnd;
    return site->hwnd ? S_OK : E_FAIL;
}

static HRESULT STDMETHODCALLTYPE InputFocusChange(IInputObjectSite* self, IUnknown* object, BOOL focus)
{
    (void)self;
    (void)object;
    (void)focus;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE ServicesQueryService(IServiceProvider* self, REFGUID service, REFIID iid, void** out)
{
    Site* site = OWNER(Site, services, self);
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (!IsEqualGUID(service, &SID_SWebBrowserApp) || !site->browser)
        return E_NOINTERFACE;
    return IWebBrowser2_QueryInterface(site->browser, iid, out);
}

static IOleWindowVtbl g_windowVtbl;
static IInputObjectSiteVtbl g_inputVtbl;
static IOleCommandTargetVtbl g_commandsVtbl;
static IServiceProviderVtbl g_servicesVtbl;
static INIT_ONCE g_vtblsOnce = INIT_ONCE_STATIC_INIT;

static BOOL CALLBACK FillVtbls(INIT_ONCE* once, void* parameter, void** context)
{
    (void)once;
    (void)parameter;
    (void)context;
    StandInFillWithStub(&g_windowVtbl, sizeof(g_windowVtbl));
    g_windowVtbl.QueryInterface = windowQueryInterface;
    g_windowVtbl.AddRef = windowAddRef;
    g_windowVtbl.Release = windowRelease;
    g_windowVtbl.GetWindow = WindowGetWindow;
    StandInFillWithStub(&g_inputVtbl, sizeof(g_inputVtbl));
    g_inputVtbl.QueryInterface = inputQueryInterface;
    g_inputVtbl.AddRef = inputAddRef;
    g_inputVtbl.Release = inputRelease;
    g_inputVtbl.OnFocusChangeIS = InputFocusChange;
    StandInFillWithStub(&g_commandsVtbl, sizeof(g_commandsVtbl));
    g_commandsVtbl.QueryInterface = commandsQueryInterface;
    g_commandsVtbl.AddRef = commandsAddRef;
    g_commandsVtbl.Release = commandsRelease;
    StandInFillWithStub(&g_servicesVtbl, sizeof(g_servicesVtbl));
    g_servicesVtbl.QueryInterface = servicesQueryInterface;
    g_servicesVtbl.AddRef = servicesAddRef;
    g_servicesVtbl.Release = servicesRelease;
    g_servicesVtbl.QueryService = ServicesQueryService;
    return TRUE;
}

IUnknown* StandInSite_Create(HWND window, IWebBrowser2* browser, int flags)
{
    Site* site;
    InitOnceExecuteOnce(&g_vtblsOnce, FillVtbls, NULL, NULL);
    site = (Site*)calloc(1, sizeof(Site));
    if (!site)
        return NULL;
    site->window.lpVtbl = &g_windowVtbl;
    site->input.lpVtbl = &g_inputVtbl;
    site->commands.lpVtbl = &g_commandsVtbl;
    site->services.lpVtbl = &g_servicesVtbl;
    site->refs = 1;
    site->hwnd = window;
    site->browser = browser;
    site->flags = flags;
    if (browser)
        IWebBrowser2_AddRef(browser);
    return (IUnknown*)&site->window;
}
