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

/* Gives a band its surroundings: a window to sit in and a route to the browser. The four faces
   share one count and one query function, and the creation flags decide which of them that query
   admits to. A band starts from the window face, asks for the command target, asks that for the
   service provider, and gets the browser from there. The site keeps a reference on the browser
   until its own last release. */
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
    /* IUnknown gives the window face whichever face was asked, so the object keeps one identity. */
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
    /* Reached only when a face was found; the refusal above returns without counting. */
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
    /* Taken from the decrement, since the site may already be freed here. */
    return (ULONG)left;
}

STANDIN_FACE(Window, IOleWindow, Site, window, SiteQuery, SiteAddRef, SiteRelease)
STANDIN_FACE(Input, IInputObjectSite, Site, input, SiteQuery, SiteAddRef, SiteRelease)
STANDIN_FACE(Commands, IOleCommandTarget, Site, commands, SiteQuery, SiteAddRef, SiteRelease)
STANDIN_FACE(Services, IServiceProvider, Site, services, SiteQuery, SiteAddRef, SiteRelease)

static HRESULT STDMETHODCALLTYPE WindowGetWindow(IOleWindow* self, HWND* out)
{
    Site* site = STANDIN_OWNER(Site, window, self);
    if (!out)
        return E_POINTER;
    *out = site->hwnd;
    /* A site without a window still has IOleWindow; the lack shows only here, as E_FAIL with a
       NULL handle. */
    return site->hwnd ? S_OK : E_FAIL;
}

/* Accepts the notice and keeps nothing, so a band that reports focus gets success and not
   E_NOTIMPL. */
static HRESULT STDMETHODCALLTYPE InputFocusChange(IInputObjectSite* self, IUnknown* object, BOOL focus)
{
    (void)self;
    (void)object;
    (void)focus;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE ServicesQueryService(IServiceProvider* self, REFGUID service, REFIID iid, void** out)
{
    Site* site = STANDIN_OWNER(Site, services, self);
    if (!out)
        return E_POINTER;
    *out = NULL;
    /* An unknown service and a site made without a browser get the same answer. */
    if (!IsEqualGUID(service, &SID_SWebBrowserApp) || !site->browser)
        return E_NOINTERFACE;
    /* The browser's own query picks the face and adds the reference, so the caller releases the
       browser and not the site. */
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
    STANDIN_FILL_VTBL(g_windowVtbl, Window);
    g_windowVtbl.GetWindow = WindowGetWindow;
    STANDIN_FILL_VTBL(g_inputVtbl, Input);
    g_inputVtbl.OnFocusChangeIS = InputFocusChange;
    /* Only the three IUnknown methods are real: this face serves as a step to IServiceProvider,
       and commands sent to it get E_NOTIMPL. */
    STANDIN_FILL_VTBL(g_commandsVtbl, Commands);
    STANDIN_FILL_VTBL(g_servicesVtbl, Services);
    g_servicesVtbl.QueryService = ServicesQueryService;
    return TRUE;
}

/* The caller owns the single reference returned. With both flags set (1 | 2 = 3), only IUnknown
   and IOleWindow can be obtained. */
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
    /* Balanced in SiteRelease; it lets the caller release its browser before the site. */
    if (browser)
        IWebBrowser2_AddRef(browser);
    return (IUnknown*)&site->window;
}
