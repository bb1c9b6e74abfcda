/* The stand-in browser: an IWebBrowser2 whose page is a table of fields.
   Its document answers IHTMLDocument2, its collection of all elements
   IHTMLElementCollection, each element IHTMLElement (and IHTMLInputElement
   for an "input"), each form IHTMLFormElement. Every put_value is recorded.
   Methods a form filler does not call answer E_NOTIMPL. One thread only
   (the thread that made the browser). */
#pragma once
#include <windows.h>

#include <exdisp.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StandInField {
    const wchar_t* kind;  /* element tag; only L"input" answers IHTMLInputElement */
    const wchar_t* type;  /* NULL: reading the type fails */
    const wchar_t* name;  /* NULL: the element has no name */
    const wchar_t* id;    /* NULL: no id */
    const wchar_t* value; /* NULL: the browser returns no value string */
    const wchar_t* form;  /* NULL: outside any form; L"": a form without a name */
} StandInField;

/* A browser whose window (get_HWND) is `window`, showing no page: its
   document cannot be read until a page is loaded. One reference. */
IWebBrowser2* StandInBrowser_Create(HWND window);

/* Shows a new page (the strings are copied); url NULL: no page. The put log
   starts empty. */
HRESULT StandInBrowser_Load(IWebBrowser2* browser, const wchar_t* url, const wchar_t* title,
                            const StandInField* fields, int count);

/* The put_value calls on the current page, in order: the field's index and
   the text set (valid until the next load). */
int StandInBrowser_PutCount(IWebBrowser2* browser);
int StandInBrowser_PutField(IWebBrowser2* browser, int n);
const wchar_t* StandInBrowser_PutText(IWebBrowser2* browser, int n);

/* How often the browser was asked for its document. */
int StandInBrowser_DocumentReads(IWebBrowser2* browser);

/* ShowBrowserBar calls and the bar's text (CLSID) of the last one. */
int StandInBrowser_ShowBarCalls(IWebBrowser2* browser);
const wchar_t* StandInBrowser_ShownBar(IWebBrowser2* browser);

/* DWebBrowserEvents2 through the browser's IConnectionPointContainer: the
   live connections, and an event (dispatch id, no arguments) sent to each;
   returns how many sinks were called. */
int StandInBrowser_Connections(IWebBrowser2* browser);
int StandInBrowser_Fire(IWebBrowser2* browser, DISPID event);

/* A band site: IOleWindow (`window`; none when NULL), IInputObjectSite and,
   unless told otherwise, IOleCommandTarget with IServiceProvider, whose
   SID_SWebBrowserApp is `browser` (may be NULL). One reference. */
enum {
    STANDIN_SITE_NO_COMMAND_TARGET = 1,
    STANDIN_SITE_NO_INPUT_SITE = 2
};
IUnknown* StandInSite_Create(HWND window, IWebBrowser2* browser, int flags);

#ifdef __cplusplus
}
#endif
