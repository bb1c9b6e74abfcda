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

#ifdef __cplusplus
}
#endif
