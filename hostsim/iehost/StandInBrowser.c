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

/* Simulates a browser in memory from a flat table of fields and logs what a client does to it.
   Creation fills the shared vtables once; a load builds a page, and the client walks from browser
   to document, collection, element and input face, where each value it sets joins the page's log.
   Browser and page are counted separately: the browser holds one reference on its current page,
   while the page's objects add to the page's own count, so a page can outlive the next load and
   even the browser. Event sinks sit in a fixed table that firing walks in slot order. */
typedef struct Page Page;

/* A page has one of these per field, at the field's index, even when the field is outside any
   form. Two fields that give the same form name therefore get two distinct form objects, and
   comparing form pointers does not group them. */
typedef struct Form {
    IHTMLFormElement iface;
    Page* page;
    BSTR name;
} Form;

/* Two faces share one block, and a method finds its element by subtracting the face's offset from
   the pointer it was called on. With 8-byte pointers `input` lies 8 bytes in, so an input pointer
   0x1008 leads back to the element at 0x1000. */
typedef struct Element {
    IHTMLElement element;
    IHTMLInputElement input;
    Page* page;
    int index;
    /* Decides whether ElementQuery hands out the input face; the face's vtable pointer is set for
       every element regardless. */
    BOOL isInput;
    BSTR type, name, id, value;
    /* Points into the page's own `forms` array, so it carries no reference of its own; NULL
       outside a form. */
    Form* form;
} Element;

struct Page {
    IHTMLDocument2 document;
    IHTMLElementCollection all;
    /* The browser's hold plus one for each face handed to a client. The arrays below live until
       this reaches zero, so pointers between the page's parts need no counting. */
    LONG refs;
    int count;
    Element* elements;
    Form* forms;
    /* `puts` entries of the two log arrays are in use out of `putCapacity`; entry n of `putFields`
       belongs with entry n of `putTexts`. */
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
    /* Owns one reference on the page; NULL while no page is shown. */
    Page* page;
    /* This total and the next run from creation on; a load does not reset them. */
    int documentReads;
    int showBarCalls;
    BSTR shownBar;
    /* A used slot owns a reference on its sink. Slot i answers to cookie i + 1, so entries must
       stay where they are: moving them would invalidate cookies already given out. */
    IDispatch* sinks[MAX_SINKS];
} Browser;

/* Reads no arguments and leaves output parameters untouched, so a caller has to check the result
   before using them. */
static HRESULT STDMETHODCALLTYPE NotImpl(void)
{
    return E_NOTIMPL;
}

/* `size` is in bytes and the vtable must consist of pointers only: 40 bytes with 8-byte pointers
   makes 5 slots. It overwrites every slot, so it has to run before the real methods are set. */
void StandInFillWithStub(void* vtbl, size_t size)
{
    void** slots = (void**)vtbl;
    size_t i;
    for (i = 0; i < size / sizeof(void*); ++i)
        slots[i] = (void*)NotImpl;
}

BOOL StandInIsOneOf(REFIID iid, const IID* const* iids)
{
    for (; *iids; ++iids)
        if (IsEqualIID(iid, *iids))
            return TRUE;
    return FALSE;
}

static BSTR Copy(const wchar_t* text)
{
    return text ? SysAllocString(text) : NULL;
}

/* Hands the caller its own copy, to be freed with SysFreeString. A NULL text is a valid answer,
   S_OK with a NULL string; only a text that could not be copied counts as out of memory. */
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

/* Drops one reference and, at zero, frees the page with everything in it. The result comes from
   the decrement itself, because the page may no longer be read once the last reference is gone. */
static ULONG PageRelease(Page* page)
{
    const LONG left = InterlockedDecrement(&page->refs);
    int i;
    if (left != 0)
        return (ULONG)left;
    /* `forms` has as many entries as `elements`, so one loop serves both. Form names that were not
       set are NULL, which SysFreeString ignores. */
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

/* A face of the page handed out with a reference, when it answers. */
static HRESULT PageAnswer(Page* page, void* face, BOOL answers, void** out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (!answers)
        return E_NOINTERFACE;
    *out = face;
    /* Counted on success only: a refused caller gets no pointer and so has nothing to release. */
    PageAddRef(page);
    return S_OK;
}

/* Forms and elements count on their page: Type##Ref and Type##Unref. */
#define PAGE_PART_REFERENCES(Type)                                                                            \
    static ULONG Type##Ref(Type* part) { return PageAddRef(part->page); }                                     \
    static ULONG Type##Unref(Type* part) { return PageRelease(part->page); }

/* Holding a single element or form keeps the whole page alive, including the other elements and
   the put log. */
PAGE_PART_REFERENCES(Form)
PAGE_PART_REFERENCES(Element)

/* ---- forms */

static const IID* const kFormIids[] = {&IID_IUnknown, &IID_IDispatch, &IID_IHTMLFormElement, NULL};

static HRESULT FormQuery(Form* form, REFIID iid, void** out)
{
    return PageAnswer(form->page, &form->iface, StandInIsOneOf(iid, kFormIids), out);
}

STANDIN_FACE(Form, IHTMLFormElement, Form, iface, FormQuery, FormRef, FormUnref)

static HRESULT STDMETHODCALLTYPE FormGetName(IHTMLFormElement* self, BSTR* out)
{
    /* A form declared with the name L"" exists but reports a NULL name with S_OK, just like a form
       whose name is missing. */
    const BSTR name = STANDIN_OWNER(Form, iface, self)->name;
    return Give(name && name[0] ? name : NULL, out);
}

/* ---- elements: the element face */

static const IID* const kElementIids[] = {&IID_IUnknown, &IID_IDispatch, &IID_IHTMLElement, NULL};

/* Both faces of an element come here, so asking either one for IUnknown gives the same `element`
   pointer, as COM identity requires. Only the input interface itself leads to the other face, and
   only for an input. */
static HRESULT ElementQuery(Element* e, REFIID iid, void** out)
{
    if (e->isInput && IsEqualIID(iid, &IID_IHTMLInputElement))
        return PageAnswer(e->page, &e->input, TRUE, out);
    return PageAnswer(e->page, &e->element, StandInIsOneOf(iid, kElementIids), out);
}

STANDIN_FACE(Element, IHTMLElement, Element, element, ElementQuery, ElementRef, ElementUnref)

static HRESULT STDMETHODCALLTYPE ElementGetId(IHTMLElement* self, BSTR* out)
{
    return Give(STANDIN_OWNER(Element, element, self)->id, out);
}

/* ---- elements: the input face */

STANDIN_FACE(Input, IHTMLInputElement, Element, input, ElementQuery, ElementRef, ElementUnref)

static HRESULT STDMETHODCALLTYPE InputGetType(IHTMLInputElement* self, BSTR* out)
{
    Element* e = STANDIN_OWNER(Element, input, self);
    if (!out)
        return E_POINTER;
    *out = NULL;
    /* A missing type is a failure here, unlike a missing name, id or value, which Give reports as
       S_OK with NULL. */
    return e->type ? Give(e->type, out) : E_FAIL;
}

static HRESULT STDMETHODCALLTYPE InputGetName(IHTMLInputElement* self, BSTR* out)
{
    return Give(STANDIN_OWNER(Element, input, self)->name, out);
}

static HRESULT STDMETHODCALLTYPE InputGetValue(IHTMLInputElement* self, BSTR* out)
{
    return Give(STANDIN_OWNER(Element, input, self)->value, out);
}

/* Appends the field's index and text to the page's log, then replaces the current value. The log
   grows by doubling, 0 to 8 to 16 and so on, and the entry is added only after both arrays have
   room. */
static HRESULT STDMETHODCALLTYPE InputPutValue(IHTMLInputElement* self, BSTR value)
{
    Element* e = STANDIN_OWNER(Element, input, self);
    Page* page = e->page;
    /* A NULL BSTR means the empty string, so it is logged and stored as one. */
    const wchar_t* text = value ? value : L"";
    if (page->puts == page->putCapacity) {
        const int capacity = page->putCapacity ? page->putCapacity * 2 : 8;
        int* fields = (int*)realloc(page->putFields, sizeof(int) * (size_t)capacity);
        BSTR* texts;
        if (!fields)
            return E_OUTOFMEMORY;
        /* Stored at once because realloc has already released the old block. If the second realloc
           fails, `putCapacity` still has the old size, so the next call grows both arrays again
           and no entry is lost. */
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
    /* A second copy, separate from the logged one: the next put frees this value, while the log
       must keep its text until the page goes. */
    e->value = SysAllocString(text);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE InputGetForm(IHTMLInputElement* self, IHTMLFormElement** out)
{
    Element* e = STANDIN_OWNER(Element, input, self);
    if (!out)
        return E_POINTER;
    *out = NULL;
    /* Being outside a form is not an error: the caller gets S_OK with NULL and must test the
       pointer. */
    if (!e->form)
        return S_OK;
    *out = &e->form->iface;
    PageAddRef(e->page);
    return S_OK;
}

/* ---- the collection of all elements */

static const IID* const kAllIids[] = {&IID_IUnknown, &IID_IDispatch, &IID_IHTMLElementCollection, NULL};

static HRESULT AllQuery(Page* page, REFIID iid, void** out)
{
    return PageAnswer(page, &page->all, StandInIsOneOf(iid, kAllIids), out);
}

/* The collection has no object of its own. It is a member of the page, so its owner is the Page
   and its references are the page's. */
STANDIN_FACE(All, IHTMLElementCollection, Page, all, AllQuery, PageAddRef, PageRelease)

static HRESULT STDMETHODCALLTYPE AllGetLength(IHTMLElementCollection* self, LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = STANDIN_OWNER(Page, all, self)->count;
    return S_OK;
}

/* item(index as a number, ignored): the element at that index, null past
   the end. Look-ups by name are not offered. */
static HRESULT STDMETHODCALLTYPE AllItem(IHTMLElementCollection* self, VARIANT name, VARIANT index, IDispatch** out)
{
    Page* page = STANDIN_OWNER(Page, all, self);
    LONG at;
    (void)index;
    if (!out)
        return E_POINTER;
    *out = NULL;
    /* The number has to arrive as VT_I4 or VT_I2; other variant types, strings included, are
       refused without conversion. */
    if (V_VT(&name) == VT_I4)
        at = V_I4(&name);
    else if (V_VT(&name) == VT_I2)
        at = V_I2(&name);
    else
        return E_INVALIDARG;
    /* With two fields, 0 and 1 give elements, while -1 and 2 give S_OK with a NULL pointer. */
    if (at < 0 || at >= page->count)
        return S_OK;
    *out = (IDispatch*)&page->elements[at].element;
    PageAddRef(page);
    return S_OK;
}

/* ---- the document */

static const IID* const kDocumentIids[] = {&IID_IUnknown, &IID_IDispatch, &IID_IHTMLDocument, &IID_IHTMLDocument2,
                                            NULL};

static HRESULT DocumentQuery(Page* page, REFIID iid, void** out)
{
    return PageAnswer(page, &page->document, StandInIsOneOf(iid, kDocumentIids), out);
}

STANDIN_FACE(Document, IHTMLDocument2, Page, document, DocumentQuery, PageAddRef, PageRelease)

static HRESULT STDMETHODCALLTYPE DocumentGetAll(IHTMLDocument2* self, IHTMLElementCollection** out)
{
    Page* page = STANDIN_OWNER(Page, document, self);
    if (!out)
        return E_POINTER;
    *out = &page->all;
    PageAddRef(page);
    return S_OK;
}

/* ---- the browser */

static ULONG BrowserRef(Browser* browser)
{
    return (ULONG)InterlockedIncrement(&browser->refs);
}

/* A face of the browser handed out with a reference, when it answers. */
static HRESULT BrowserAnswer(Browser* browser, void* face, BOOL answers, void** out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (!answers)
        return E_NOINTERFACE;
    *out = face;
    BrowserRef(browser);
    return S_OK;
}

static const IID* const kBrowserIids[] = {&IID_IUnknown,      &IID_IDispatch,     &IID_IWebBrowser,
                                          &IID_IWebBrowserApp, &IID_IWebBrowser2, NULL};

/* Serves both the browser and the container face, so IUnknown gives the same pointer from either.
   The connection point is not reachable here, only through FindConnectionPoint. */
static HRESULT BrowserQuery(Browser* browser, REFIID iid, void** out)
{
    if (IsEqualIID(iid, &IID_IConnectionPointContainer))
        return BrowserAnswer(browser, &browser->container, TRUE, out);
    return BrowserAnswer(browser, &browser->iface, StandInIsOneOf(iid, kBrowserIids), out);
}

/* At zero, gives up the browser's hold on its page and on the sinks still connected. A page that a
   client still references stays usable afterwards, since it has no pointer back to the browser. */
static ULONG BrowserUnref(Browser* browser)
{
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

STANDIN_FACE(Browser, IWebBrowser2, Browser, iface, BrowserQuery, BrowserRef, BrowserUnref)

static HRESULT STDMETHODCALLTYPE BrowserShowBrowserBar(IWebBrowser2* self, VARIANT* clsid, VARIANT* show, VARIANT* size)
{
    Browser* browser = STANDIN_OWNER(Browser, iface, self);
    (void)show;
    (void)size;
    /* Every call counts, even one whose class id is not a string; such a call leaves the recorded
       text NULL. */
    ++browser->showBarCalls;
    SysFreeString(browser->shownBar);
    browser->shownBar = clsid && V_VT(clsid) == VT_BSTR ? SysAllocString(V_BSTR(clsid)) : NULL;
    return S_OK;
}

/* ---- DWebBrowserEvents2: the container and its one connection point */

STANDIN_FACE(Container, IConnectionPointContainer, Browser, container, BrowserQuery, BrowserRef, BrowserUnref)

static HRESULT STDMETHODCALLTYPE ContainerFindConnectionPoint(IConnectionPointContainer* self, REFIID iid,
                                                              IConnectionPoint** out)
{
    Browser* browser = STANDIN_OWNER(Browser, container, self);
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (!IsEqualIID(iid, &DIID_DWebBrowserEvents2))
        return CONNECT_E_NOCONNECTION;
    *out = &browser->events;
    BrowserRef(browser);
    return S_OK;
}

static const IID* const kEventsIids[] = {&IID_IUnknown, &IID_IConnectionPoint, NULL};

/* The connection point has its own identity: its IUnknown is this face and not the browser's. It
   still shares the browser's count, so holding it keeps the browser alive. */
static HRESULT EventsQuery(Browser* browser, REFIID iid, void** out)
{
    return BrowserAnswer(browser, &browser->events, StandInIsOneOf(iid, kEventsIids), out);
}

STANDIN_FACE(Events, IConnectionPoint, Browser, events, EventsQuery, BrowserRef, BrowserUnref)

static HRESULT STDMETHODCALLTYPE EventsAdvise(IConnectionPoint* self, IUnknown* sink, DWORD* cookie)
{
    Browser* browser = STANDIN_OWNER(Browser, events, self);
    IDispatch* dispatch = NULL;
    int i;
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    /* The reference this query returns becomes the slot's own; Unadvise or the browser's last
       release gives it back. */
    if (FAILED(IUnknown_QueryInterface(sink, &IID_IDispatch, (void**)&dispatch)) || !dispatch)
        return CONNECT_E_CANNOTCONNECT;
    /* The first empty slot is taken, so a cookie is reused once its connection has ended: after
       cookie 1 is unadvised, the next Advise returns 1 again. */
    for (i = 0; i < MAX_SINKS; ++i)
        if (!browser->sinks[i]) {
            browser->sinks[i] = dispatch;
            *cookie = (DWORD)(i + 1);
            return S_OK;
        }
    /* All eight slots are taken, so the reference from the query has no owner and is dropped here. */
    IDispatch_Release(dispatch);
    return CONNECT_E_ADVISELIMIT;
}

static HRESULT STDMETHODCALLTYPE EventsUnadvise(IConnectionPoint* self, DWORD cookie)
{
    Browser* browser = STANDIN_OWNER(Browser, events, self);
    IDispatch* sink;
    /* Valid cookies run from 1 to MAX_SINKS. Zero is tested first because cookie - 1 on an
       unsigned zero would wrap to a huge index. */
    if (cookie == 0 || cookie > MAX_SINKS || !browser->sinks[cookie - 1])
        return CONNECT_E_NOCONNECTION;
    sink = browser->sinks[cookie - 1];
    /* The slot is emptied before the release, so code run by the sink's release finds the
       connection already gone. */
    browser->sinks[cookie - 1] = NULL;
    IDispatch_Release(sink);
    return S_OK;
}

int StandInBrowser_ShowBarCalls(IWebBrowser2* self)
{
    return STANDIN_OWNER(Browser, iface, self)->showBarCalls;
}

/* The string belongs to the browser and lasts until the next ShowBrowserBar call or the browser's
   end; NULL before the first call. */
const wchar_t* StandInBrowser_ShownBar(IWebBrowser2* self)
{
    return STANDIN_OWNER(Browser, iface, self)->shownBar;
}

int StandInBrowser_Connections(IWebBrowser2* self)
{
    Browser* browser = STANDIN_OWNER(Browser, iface, self);
    int i, live = 0;
    for (i = 0; i < MAX_SINKS; ++i)
        live += browser->sinks[i] != NULL;
    return live;
}

/* Calls the sinks one after another on the caller's stack and ignores what they return, so a
   failing sink is counted too and does not stop the rest. */
int StandInBrowser_Fire(IWebBrowser2* self, DISPID event)
{
    Browser* browser = STANDIN_OWNER(Browser, iface, self);
    DISPPARAMS none = {NULL, NULL, 0, 0};
    int i, called = 0;
    for (i = 0; i < MAX_SINKS; ++i) {
        /* Read afresh at each step, because a handler may change the table: a sink removed before
           its turn is skipped, and one added to a later slot is still called in this round. */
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
    Browser* browser = STANDIN_OWNER(Browser, iface, self);
    /* Counted before any check, so reads that fail, for want of a page for instance, are included. */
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
    return Give(STANDIN_OWNER(Browser, iface, self)->title, out);
}

static HRESULT STDMETHODCALLTYPE BrowserGetLocationURL(IWebBrowser2* self, BSTR* out)
{
    Browser* browser = STANDIN_OWNER(Browser, iface, self);
    /* No URL means no page, which is reported as a failure; the title, by contrast, may be NULL
       with S_OK. */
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
    *out = (SHANDLE_PTR)STANDIN_OWNER(Browser, iface, self)->window;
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
/* The vtables are shared by all browsers and pages of the process, and this guard lets them be
   filled just once. */
static INIT_ONCE g_vtblsOnce = INIT_ONCE_STATIC_INIT;

static BOOL CALLBACK FillVtbls(INIT_ONCE* once, void* parameter, void** context)
{
    (void)once;
    (void)parameter;
    (void)context;
    /* Each block fills its table first and sets the real methods after; in the other order the
       stub would overwrite them. */
    STANDIN_FILL_VTBL(g_browserVtbl, Browser);
    g_browserVtbl.get_Document = BrowserGetDocument;
    g_browserVtbl.get_LocationName = BrowserGetLocationName;
    g_browserVtbl.get_LocationURL = BrowserGetLocationURL;
    g_browserVtbl.get_HWND = BrowserGetHWND;
    g_browserVtbl.ShowBrowserBar = BrowserShowBrowserBar;

    STANDIN_FILL_VTBL(g_containerVtbl, Container);
    g_containerVtbl.FindConnectionPoint = ContainerFindConnectionPoint;

    STANDIN_FILL_VTBL(g_eventsVtbl, Events);
    g_eventsVtbl.Advise = EventsAdvise;
    g_eventsVtbl.Unadvise = EventsUnadvise;

    STANDIN_FILL_VTBL(g_documentVtbl, Document);
    g_documentVtbl.get_all = DocumentGetAll;

    STANDIN_FILL_VTBL(g_allVtbl, All);
    g_allVtbl.get_length = AllGetLength;
    g_allVtbl.item = AllItem;

    STANDIN_FILL_VTBL(g_elementVtbl, Element);
    g_elementVtbl.get_id = ElementGetId;

    STANDIN_FILL_VTBL(g_inputVtbl, Input);
    g_inputVtbl.get_type = InputGetType;
    g_inputVtbl.get_name = InputGetName;
    g_inputVtbl.get_value = InputGetValue;
    g_inputVtbl.put_value = InputPutValue;
    g_inputVtbl.get_form = InputGetForm;

    STANDIN_FILL_VTBL(g_formVtbl, Form);
    g_formVtbl.get_name = FormGetName;
    return TRUE;
}

/* The vtables must be filled before an object points at them, so this runs first; pages rely on it
   too, as loading one needs a browser. calloc leaves the page, strings, counters and sinks empty. */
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

/* Builds a page with one reference, meant for the browser. `fields` is read only during the call
   and may be NULL when `count` is 0. */
static Page* NewPage(const StandInField* fields, int count)
{
    Page* page = (Page*)calloc(1, sizeof(Page));
    int i;
    if (!page)
        return NULL;
    page->document.lpVtbl = &g_documentVtbl;
    page->all.lpVtbl = &g_allVtbl;
    page->refs = 1;
    /* At least one entry is requested, because calloc may return NULL for zero entries and an
       empty page would then look like a failed allocation. */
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
        /* The tag is compared without regard to case, so L"INPUT" counts as an input; a NULL kind
           does not. */
        e->isInput = fields[i].kind && _wcsicmp(fields[i].kind, L"input") == 0;
        e->type = Copy(fields[i].type);
        e->name = Copy(fields[i].name);
        e->id = Copy(fields[i].id);
        e->value = Copy(fields[i].value);
        form->iface.lpVtbl = &g_formVtbl;
        form->page = page;
        /* Tests for NULL and not for emptiness: L"" still attaches a form, one that has no name. */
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
    Browser* browser = STANDIN_OWNER(Browser, iface, self);
    Page* page = NULL;
    if (url) {
        /* The new page is complete before the old one is given up, so running out of memory here
           leaves the current page, URL and title in place. */
        page = NewPage(fields, count);
        if (!page)
            return E_OUTOFMEMORY;
    }
    /* Drops the browser's hold only. A client that kept an element of the old page can go on
       setting values, but they land in that page's log, which the put functions no longer read. */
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
    Browser* browser = STANDIN_OWNER(Browser, iface, self);
    return browser->page ? browser->page->puts : 0;
}

/* Gives -1 for an index outside the log or when no page is shown, so it cannot be confused with a
   field index. */
int StandInBrowser_PutField(IWebBrowser2* self, int n)
{
    Browser* browser = STANDIN_OWNER(Browser, iface, self);
    return browser->page && n >= 0 && n < browser->page->puts ? browser->page->putFields[n] : -1;
}

const wchar_t* StandInBrowser_PutText(IWebBrowser2* self, int n)
{
    Browser* browser = STANDIN_OWNER(Browser, iface, self);
    return browser->page && n >= 0 && n < browser->page->puts ? browser->page->putTexts[n] : NULL;
}

int StandInBrowser_DocumentReads(IWebBrowser2* self)
{
    return STANDIN_OWNER(Browser, iface, self)->documentReads;
}
