/* The stand-in browser and its page. Every vtable is first filled with one
   stub answering E_NOTIMPL (on x86-64 the caller cleans the stack, so one
   stub serves every slot), then the slots a form filler uses are set.
   The page's objects share the page's reference count. */
#define COBJMACROS
#include "hostsim/iehost/StandInBrowser.h"
#include "hostsim/iehost/StandInStubs.h"

#include <docobj.h>
#include <mshtml.h>
#include <ocidl.h>
#include <oleauto.h>
#include <servprov.h>
#include <shlguid.h>
#include <shlobj.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define OWNER(type, member, p) ((type*)((char*)(p) - offsetof(type, member)))

typedef struct Page Page;

typedef struct Form {
    IHTMLFormElement iface;
    Page* page;
    BSTR name;
} Form;

typedef struct Element {
    IHTMLElement element;
    IHTMLInputElement input;
    Page* page;
    int index;
    BOOL isInput;
    BSTR type, name, id, value;
    Form* form;
} Element;

struct Page {
    IHTMLDocument2 document;
    IHTMLElementCollection all;
    LONG refs;
    int count;
    Element* elements;
    Form* forms;
    int puts, putCapacity;
    int* putFields;
    BSTR* putTexts;
};

#define MAX_SINKS 8

typedef struct Browser {
    IWebBrowser2 iface;
    IConnectionPointContainer container;
    IConnectionPoint events;
    LONG refs;
    HWND window;
    BSTR url, title;
    Page* page;
    int documentReads;
    int showBarCalls;
    BSTR shownBar;
    IDispatch* sinks[MAX_SINKS];
} Browser;

static HRESULT STDMETHODCALLTYPE NotImpl(void)
{
    return E_NOTIMPL;
}

void StandInFillWithStub(void* vtbl, size_t size)
{
    void** slots = (void**)vtbl;
    size_t i;
    for (i = 0; i < size / sizeof(void*); ++i)
        slots[i] = (void*)NotImpl;
}

static BSTR Copy(const wchar_t* text)
{
    return text ? SysAllocString(text) : NULL;
}

static HRESULT Give(const wchar_t* text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = Copy(text);
    return text && !*out ? E_OUTOFMEMORY : S_OK;
}

/* ---- page lifetime */

static ULONG PageAddRef(Page* page)
{
    return (ULONG)InterlockedIncrement(&page->refs);
}

static ULONG PageRelease(Page* page)
{
    const LONG left = InterlockedDecrement(&page->refs);
    int i;
    if (left != 0)
        return (ULONG)left;
    for (i = 0; i < page->count; ++i) {
        Element* e = &page->elements[i];
        SysFreeString(e->type);
        SysFreeString(e->name);
        SysFreeString(e->id);
        SysFreeString(e->value);
        SysFreeString(page->forms[i].name);
    }
    for (i = 0; i < page->puts; ++i)
        SysFreeString(page->putTexts[i]);
    free(page->putFields);
    free(page->putTexts);
    free(page->elements);
    free(page->forms);
    free(page);
    return 0;
}

/* ---- forms */

static HRESULT STDMETHODCALLTYPE FormQueryInterface(IHTMLFormElement* self, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLFormElement)) {
        *out = self;
        PageAddRef(OWNER(Form, iface, self)->page);
        return S_OK;
    }
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE FormAddRef(IHTMLFormElement* self)
{
    return PageAddRef(OWNER(Form, iface, self)->page);
}

static ULONG STDMETHODCALLTYPE FormRelease(IHTMLFormElement* self)
{
    return PageRelease(OWNER(Form, iface, self)->page);
}

static HRESULT STDMETHODCALLTYPE FormGetName(IHTMLFormElement* self, BSTR* out)
{
    const BSTR name = OWNER(Form, iface, self)->name;
    return Give(name && name[0] ? name : NULL, out);
}

/* ---- elements: the element face */

static HRESULT ElementQuery(Element* e, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLElement))
        *out = &e->element;
    else if (e->isInput && IsEqualIID(iid, &IID_IHTMLInputElement))
        *out = &e->input;
    else
        return E_NOINTERFACE;
    PageAddRef(e->page);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE ElementQueryInterface(IHTMLElement* self, REFIID iid, void** out)
{
    return ElementQuery(OWNER(Element, element, self), iid, out);
}

static ULONG STDMETHODCALLTYPE ElementAddRef(IHTMLElement* self)
{
    return PageAddRef(OWNER(Element, element, self)->page);
}

static ULONG STDMETHODCALLTYPE ElementRelease(IHTMLElement* self)
{
    return PageRelease(OWNER(Element, element, self)->page);
}

static HRESULT STDMETHODCALLTYPE ElementGetId(IHTMLElement* self, BSTR* out)
{
    return Give(OWNER(Element, element, self)->id, out);
}

/* ---- elements: the input face */

static HRESULT STDMETHODCALLTYPE InputQueryInterface(IHTMLInputElement* self, REFIID iid, void** out)
{
    return ElementQuery(OWNER(Element, input, self), iid, out);
}

static ULONG STDMETHODCALLTYPE InputAddRef(IHTMLInputElement* self)
{
    return PageAddRef(OWNER(Element, input, self)->page);
}

static ULONG STDMETHODCALLTYPE InputRelease(IHTMLInputElement* self)
{
    return PageRelease(OWNER(Element, input, self)->page);
}

static HRESULT STDMETHODCALLTYPE InputGetType(IHTMLInputElement* self, BSTR* out)
{
    Element* e = OWNER(Element, input, self);
    if (!out)
        return E_POINTER;
    *out = NULL;
    return e->type ? Give(e->type, out) : E_FAIL;
}

static HRESULT STDMETHODCALLTYPE InputGetName(IHTMLInputElement* self, BSTR* out)
{
    return Give(OWNER(Element, input, self)->name, out);
}

static HRESULT STDMETHODCALLTYPE InputGetValue(IHTMLInputElement* self, BSTR* out)
{
    return Give(OWNER(Element, input, self)->value, out);
}

static HRESULT STDMETHODCALLTYPE InputPutValue(IHTMLInputElement* self, BSTR value)
{
    Element* e = OWNER(Element, input, self);
    Page* page = e->page;
    const wchar_t* text = value ? value : L"";
    if (page->puts == page->putCapacity) {
        const int capacity = page->putCapacity ? page->putCapacity * 2 : 8;
        int* fields = (int*)realloc(page->putFields, sizeof(int) * (size_t)capacity);
        BSTR* texts;
        if (!fields)
            return E_OUTOFMEMORY;
        page->putFields = fields;
        texts = (BSTR*)realloc(page->putTexts, sizeof(BSTR) * (size_t)capacity);
        if (!texts)
            return E_OUTOFMEMORY;
        page->putTexts = texts;
        page->putCapacity = capacity;
    }
    page->putFields[page->puts] = e->index;
    page->putTexts[page->puts] = SysAllocString(text);
    ++page->puts;
    SysFreeString(e->value);
    e->value = SysAllocString(text);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE InputGetForm(IHTMLInputElement* self, IHTMLFormElement** out)
{
    Element* e = OWNER(Element, input, self);
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (!e->form)
        return S_OK;
    *out = &e->form->iface;
    PageAddRef(e->page);
    return S_OK;
}

/* ---- the collection of all elements */

static HRESULT STDMETHODCALLTYPE AllQueryInterface(IHTMLElementCollection* self, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) ||
        IsEqualIID(iid, &IID_IHTMLElementCollection)) {
        *out = self;
        PageAddRef(OWNER(Page, all, self));
        return S_OK;
    }
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE AllAddRef(IHTMLElementCollection* self)
{
    return PageAddRef(OWNER(Page, all, self));
}

static ULONG STDMETHODCALLTYPE AllRelease(IHTMLElementCollection* self)
{
    return PageRelease(OWNER(Page, all, self));
}

static HRESULT STDMETHODCALLTYPE AllGetLength(IHTMLElementCollection* self, LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = OWNER(Page, all, self)->count;
    return S_OK;
}

/* item(index as a number, ignored): the element at that index, null past
   the end. Look-ups by name are not offered. */
static HRESULT STDMETHODCALLTYPE AllItem(IHTMLElementCollection* self, VARIANT name, VARIANT index, IDispatch** out)
{
    Page* page = OWNER(Page, all, self);
    LONG at;
    (void)index;
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (V_VT(&name) == VT_I4)
        at = V_I4(&name);
    else if (V_VT(&name) == VT_I2)
        at = V_I2(&name);
    else
        return E_INVALIDARG;
    if (at < 0 || at >= page->count)
        return S_OK;
    *out = (IDispatch*)&page->elements[at].element;
    PageAddRef(page);
    return S_OK;
}

/* ---- the document */

static HRESULT STDMETHODCALLTYPE DocumentQueryInterface(IHTMLDocument2* self, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLDocument) ||
        IsEqualIID(iid, &IID_IHTMLDocument2)) {
        *out = self;
        PageAddRef(OWNER(Page, document, self));
        return S_OK;
    }
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE DocumentAddRef(IHTMLDocument2* self)
{
    return PageAddRef(OWNER(Page, document, self));
}

static ULONG STDMETHODCALLTYPE DocumentRelease(IHTMLDocument2* self)
{
    return PageRelease(OWNER(Page, document, self));
}

static HRESULT STDMETHODCALLTYPE DocumentGetAll(IHTMLDocument2* self, IHTMLElementCollection** out)
{
    Page* page = OWNER(Page, document, self);
    if (!out)
        return E_POINTER;
    *out = &page->all;
    PageAddRef(page);
    return S_OK;
}

/* ---- the browser */

static HRESULT STDMETHODCALLTYPE BrowserQueryInterface(IWebBrowser2* self, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IWebBrowser) ||
        IsEqualIID(iid, &IID_IWebBrowserApp) || IsEqualIID(iid, &IID_IWebBrowser2)) {
        *out = self;
    } else if (IsEqualIID(iid, &IID_IConnectionPointContainer)) {
        *out = &OWNER(Browser, iface, self)->container;
    } else {
        return E_NOINTERFACE;
    }
    InterlockedIncrement(&OWNER(Browser, iface, self)->refs);
    return S_OK;
}

static ULONG STDMETHODCALLTYPE BrowserAddRef(IWebBrowser2* self)
{
    return (ULONG)InterlockedIncrement(&OWNER(Browser, iface, self)->refs);
}

static ULONG STDMETHODCALLTYPE BrowserRelease(IWebBrowser2* self)
{
    Browser* browser = OWNER(Browser, iface, self);
    const LONG left = InterlockedDecrement(&browser->refs);
    if (left != 0)
        return (ULONG)left;
    if (browser->page)
        PageRelease(browser->page);
    SysFreeString(browser->url);
    SysFreeString(browser->title);
    SysFreeString(browser->shownBar);
    {
        int i;
        for (i = 0; i < MAX_SINKS; ++i)
            if (browser->sinks[i])
                IDispatch_Release(browser->sinks[i]);
    }
    free(browser);
    return 0;
}

static HRESULT STDMETHODCALLTYPE BrowserShowBrowserBar(IWebBrowser2* self, VARIANT* clsid, VARIANT* show, VARIANT* size)
{
    Browser* browser = OWNER(Browser, iface, self);
    (void)show;
    (void)size;
    ++browser->showBarCalls;
    SysFreeString(browser->shownBar);
    browser->shownBar = clsid && V_VT(clsid) == VT_BSTR ? SysAllocString(V_BSTR(clsid)) : NULL;
    return S_OK;
}

/* ---- DWebBrowserEvents2: the container and its one connection point */

static HRESULT STDMETHODCALLTYPE ContainerQueryInterface(IConnectionPointContainer* self, REFIID iid, void** out)
{
    return BrowserQueryInterface(&OWNER(Browser, container, self)->iface, iid, out);
}

static ULONG STDMETHODCALLTYPE ContainerAddRef(IConnectionPointContainer* self)
{
    return BrowserAddRef(&OWNER(Browser, container, self)->iface);
}

static ULONG STDMETHODCALLTYPE ContainerRelease(IConnectionPointContainer* self)
{
    return BrowserRelease(&OWNER(Browser, container, self)->iface);
}

static HRESULT STDMETHODCALLTYPE ContainerFindConnectionPoint(IConnectionPointContainer* self, REFIID iid,
                                                              IConnectionPoint** out)
{
    Browser* browser = OWNER(Browser, container, self);
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (!IsEqualIID(iid, &DIID_DWebBrowserEvents2))
        return CONNECT_E_NOCONNECTION;
    *out = &browser->events;
    BrowserAddRef(&browser->iface);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE EventsQueryInterface(IConnectionPoint* self, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IConnectionPoint)) {
        *out = self;
        BrowserAddRef(&OWNER(Browser, events, self)->iface);
        return S_OK;
    }
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE EventsAddRef(IConnectionPoint* self)
{
    return BrowserAddRef(&OWNER(Browser, events, self)->iface);
}

static ULONG STDMETHODCALLTYPE EventsRelease(IConnectionPoint* self)
{
    return BrowserRelease(&OWNER(Browser, events, self)->iface);
}

static HRESULT STDMETHODCALLTYPE EventsAdvise(IConnectionPoint* self, IUnknown* sink, DWORD* cookie)
{
    Browser* browser = OWNER(Browser, events, self);
    IDispatch* dispatch = NULL;
    int i;
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    if (FAILED(IUnknown_QueryInterface(sink, &IID_IDispatch, (void**)&dispatch)) || !dispatch)
        return CONNECT_E_CANNOTCONNECT;
    for (i = 0; i < MAX_SINKS; ++i)
        if (!browser->sinks[i]) {
            browser->sinks[i] = dispatch;
            *cookie = (DWORD)(i + 1);
            return S_OK;
        }
    IDispatch_Release(dispatch);
    return CONNECT_E_ADVISELIMIT;
}

static HRESULT STDMETHODCALLTYPE EventsUnadvise(IConnectionPoint* self, DWORD cookie)
{
    Browser* browser = OWNER(Browser, events, self);
    IDispatch* sink;
    if (cookie == 0 || cookie > MAX_SINKS || !browser->sinks[cookie - 1])
        return CONNECT_E_NOCONNECTION;
    sink = browser->sinks[cookie - 1];
    browser->sinks[cookie - 1] = NULL;
    IDispatch_Release(sink);
    return S_OK;
}

int StandInBrowser_ShowBarCalls(IWebBrowser2* self)
{
    return OWNER(Browser, iface, self)->showBarCalls;
}

const wchar_t* StandInBrowser_ShownBar(IWebBrowser2* self)
{
    return OWNER(Browser, iface, self)->shownBar;
}

int StandInBrowser_Connections(IWebBrowser2* self)
{
    Browser* browser = OWNER(Browser, iface, self);
    int i, live = 0;
    for (i = 0; i < MAX_SINKS; ++i)
        live += browser->sinks[i] != NULL;
    return live;
}

int StandInBrowser_Fire(IWebBrowser2* self, DISPID event)
{
    Browser* browser = OWNER(Browser, iface, self);
    DISPPARAMS none = {NULL, NULL, 0, 0};
    int i, called = 0;
    for (i = 0; i < MAX_SINKS; ++i) {
        IDispatch* sink = browser->sinks[i];
        if (!sink)
            continue;
        IDispatch_AddRef(sink);   /* the sink may unadvise itself */
        IDispatch_Invoke(sink, event, &IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, NULL, NULL, NULL);
        IDispatch_Release(sink);
        ++called;
    }
    return called;
}

static HRESULT STDMETHODCALLTYPE BrowserGetDocument(IWebBrowser2* self, IDispatch** out)
{
    Browser* browser = OWNER(Browser, iface, self);
    ++browser->documentReads;
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (!browser->page)
        return E_FAIL;
    *out = (IDispatch*)&browser->page->document;
    PageAddRef(browser->page);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE BrowserGetLocationName(IWebBrowser2* self, BSTR* out)
{
    return Give(OWNER(Browser, iface, self)->title, out);
}

static HRESULT STDMETHODCALLTYPE BrowserGetLocationURL(IWebBrowser2* self, BSTR* out)
{
    Browser* browser = OWNER(Browser, iface, self);
    if (!browser->url) {
        if (out)
            *out = NULL;
        return E_FAIL;
    }
    return Give(browser->url, out);
}

static HRESULT STDMETHODCALLTYPE BrowserGetHWND(IWebBrowser2* self, SHANDLE_PTR* out)
{
    if (!out)
        return E_POINTER;
    *out = (SHANDLE_PTR)OWNER(Browser, iface, self)->window;
    return S_OK;
}

/* ---- vtables */

static IWebBrowser2Vtbl g_browserVtbl;
static IConnectionPointContainerVtbl g_containerVtbl;
static IConnectionPointVtbl g_eventsVtbl;
static IHTMLDocument2Vtbl g_documentVtbl;
static IHTMLElementCollectionVtbl g_allVtbl;
static IHTMLElementVtbl g_elementVtbl;
static IHTMLInputElementVtbl g_inputVtbl;
static IHTMLFormElementVtbl g_formVtbl;
static INIT_ONCE g_vtblsOnce = INIT_ONCE_STATIC_INIT;

static BOOL CALLBACK FillVtbls(INIT_ONCE* once, void* parameter, void** context)
{
    (void)once;
    (void)parameter;
    (void)context;
    StandInFillWithStub(&g_browserVtbl, sizeof(g_browserVtbl));
    g_browserVtbl.QueryInterface = BrowserQueryInterface;
    g_browserVtbl.AddRef = BrowserAddRef;
    g_browserVtbl.Release = BrowserRelease;
    g_browserVtbl.get_Document = BrowserGetDocument;
    g_browserVtbl.get_LocationName = BrowserGetLocationName;
    g_browserVtbl.get_LocationURL = BrowserGetLocationURL;
    g_browserVtbl.get_HWND = BrowserGetHWND;
    g_browserVtbl.ShowBrowserBar = BrowserShowBrowserBar;

    StandInFillWithStub(&g_containerVtbl, sizeof(g_containerVtbl));
    g_containerVtbl.QueryInterface = ContainerQueryInterface;
    g_containerVtbl.AddRef = ContainerAddRef;
    g_containerVtbl.Release = ContainerRelease;
    g_containerVtbl.FindConnectionPoint = ContainerFindConnectionPoint;

    StandInFillWithStub(&g_eventsVtbl, sizeof(g_eventsVtbl));
    g_eventsVtbl.QueryInterface = EventsQueryInterface;
    g_eventsVtbl.AddRef = EventsAddRef;
    g_eventsVtbl.Release = EventsRelease;
    g_eventsVtbl.Advise = EventsAdvise;
    g_eventsVtbl.Unadvise = EventsUnadvise;

    StandInFillWithStub(&g_documentVtbl, sizeof(g_documentVtbl));
    g_documentVtbl.QueryInterface = DocumentQueryInterface;
    g_documentVtbl.AddRef = DocumentAddRef;
    g_documentVtbl.Release = DocumentRelease;
    g_documentVtbl.get_all = DocumentGetAll;

    StandInFillWithStub(&g_allVtbl, sizeof(g_allVtbl));
    g_allVtbl.QueryInterface = AllQueryInterface;
    g_allVtbl.AddRef = AllAddRef;
    g_allVtbl.Release = AllRelease;
    g_allVtbl.get_length = AllGetLength;
    g_allVtbl.item = AllItem;

    StandInFillWithStub(&g_elementVtbl, sizeof(g_elementVtbl));
    g_elementVtbl.QueryInterface = ElementQueryInterface;
    g_elementVtbl.AddRef = ElementAddRef;
    g_elementVtbl.Release = ElementRelease;
    g_elementVtbl.get_id = ElementGetId;

    StandInFillWithStub(&g_inputVtbl, sizeof(g_inputVtbl));
    g_inputVtbl.QueryInterface = InputQueryInterface;
    g_inputVtbl.AddRef = InputAddRef;
    g_inputVtbl.Release = InputRelease;
    g_inputVtbl.get_type = InputGetType;
    g_inputVtbl.get_name = InputGetName;
    g_inputVtbl.get_value = InputGetValue;
    g_inputVtbl.put_value = InputPutValue;
    g_inputVtbl.get_form = InputGetForm;

    StandInFillWithStub(&g_formVtbl, sizeof(g_formVtbl));
    g_formVtbl.QueryInterface = FormQueryInterface;
    g_formVtbl.AddRef = FormAddRef;
    g_formVtbl.Release = FormRelease;
    g_formVtbl.get_name = FormGetName;
    return TRUE;
}

IWebBrowser2* StandInBrowser_Create(HWND window)
{
    Browser* browser;
    InitOnceExecuteOnce(&g_vtblsOnce, FillVtbls, NULL, NULL);
    browser = (Browser*)calloc(1, sizeof(Browser));
    if (!browser)
        return NULL;
    browser->iface.lpVtbl = &g_browserVtbl;
    browser->container.lpVtbl = &g_containerVtbl;
    browser->events.lpVtbl = &g_eventsVtbl;
    browser->refs = 1;
    browser->window = window;
    return &browser->iface;
}

static Page* NewPage(const StandInField* fields, int count)
{
    Page* page = (Page*)calloc(1, sizeof(Page));
    int i;
    if (!page)
        return NULL;
    page->document.lpVtbl = &g_documentVtbl;
    page->all.lpVtbl = &g_allVtbl;
    page->refs = 1;
    page->elements = (Element*)calloc((size_t)(count > 0 ? count : 1), sizeof(Element));
    page->forms = (Form*)calloc((size_t)(count > 0 ? count : 1), sizeof(Form));
    if (!page->elements || !page->forms) {
        free(page->elements);
        free(page->forms);
        free(page);
        return NULL;
    }
    page->count = count;
    for (i = 0; i < count; ++i) {
        Element* e = &page->elements[i];
        Form* form = &page->forms[i];
        e->element.lpVtbl = &g_elementVtbl;
        e->input.lpVtbl = &g_inputVtbl;
        e->page = page;
        e->index = i;
        e->isInput = fields[i].kind && _wcsicmp(fields[i].kind, L"input") == 0;
        e->type = Copy(fields[i].type);
        e->name = Copy(fields[i].name);
        e->id = Copy(fields[i].id);
        e->value = Copy(fields[i].value);
        form->iface.lpVtbl = &g_formVtbl;
        form->page = page;
        if (fields[i].form) {
            form->name = Copy(fields[i].form);
            e->form = form;
        }
    }
    return page;
}

HRESULT StandInBrowser_Load(IWebBrowser2* self, const wchar_t* url, const wchar_t* title, const StandInField* fields,
                            int count)
{
    Browser* browser = OWNER(Browser, iface, self);
    Page* page = NULL;
    if (url) {
        page = NewPage(fields, count);
        if (!page)
            return E_OUTOFMEMORY;
    }
    if (browser->page)
        PageRelease(browser->page);
    browser->page = page;
    SysFreeString(browser->url);
    SysFreeString(browser->title);
    browser->url = Copy(url);
    browser->title = Copy(title);
    return S_OK;
}

int StandInBrowser_PutCount(IWebBrowser2* self)
{
    Browser* browser = OWNER(Browser, iface, self);
    return browser->page ? browser->page->puts : 0;
}

int StandInBrowser_PutField(IWebBrowser2* self, int n)
{
    Browser* browser = OWNER(Browser, iface, self);
    return browser->page && n >= 0 && n < browser->page->puts ? browser->page->putFields[n] : -1;
}

const wchar_t* StandInBrowser_PutText(IWebBrowser2* self, int n)
{
    Browser* browser = OWNER(Browser, iface, self);
    return browser->page && n >= 0 && n < browser->page->puts ? browser->page->putTexts[n] : NULL;
}

int StandInBrowser_DocumentReads(IWebBrowser2* self)
{
    return OWNER(Browser, iface, self)->documentReads;
}
