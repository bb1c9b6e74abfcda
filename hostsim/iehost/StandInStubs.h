/* Shared by the stand-in's objects: every vtable slot first answers
   E_NOTIMPL through one stub (on x86-64 the caller cleans the stack, so one
   stub serves every slot); the used slots are set afterwards.

   An object holds each of its interfaces ("faces") as a member; a face's
   three IUnknown slots forward to the object's own query, add-reference and
   release functions, which take the object:
       STANDIN_FACE(Form, IHTMLFormElement, Form, iface, FormQuery, FormAddRef, FormRelease)
   makes FormQueryInterface, FormAddRef and FormRelease of that face, and
       STANDIN_FILL_VTBL(g_formVtbl, Form);
   fills the vtable with the stub and sets those three slots. */
#pragma once
#include <windows.h>

#include <stddef.h>

void StandInFillWithStub(void* vtbl, size_t size);

/* The object that holds face p as its member. */
#define STANDIN_OWNER(type, member, p) ((type*)((char*)(p) - offsetof(type, member)))

/* query: HRESULT (Owner*, REFIID, void**); addRef and release: ULONG (Owner*). */
#define STANDIN_FACE(prefix, Interface, Owner, member, query, addRef, release)                                   \
    static HRESULT STDMETHODCALLTYPE prefix##QueryInterface(Interface* self, REFIID iid, void** out)          \
    {                                                                                                        \
        return query(STANDIN_OWNER(Owner, member, self), iid, out);                                          \
    }                                                                                                        \
    static ULONG STDMETHODCALLTYPE prefix##AddRef(Interface* self)                                            \
    {                                                                                                        \
        return addRef(STANDIN_OWNER(Owner, member, self));                                                   \
    }                                                                                                        \
    static ULONG STDMETHODCALLTYPE prefix##Release(Interface* self)                                           \
    {                                                                                                        \
        return release(STANDIN_OWNER(Owner, member, self));                                                  \
    }

#define STANDIN_FILL_VTBL(vtbl, prefix)                                                                       \
    do {                                                                                                     \
        StandInFillWithStub(&(vtbl), sizeof(vtbl));                                                          \
        (vtbl).QueryInterface = prefix##QueryInterface;                                                      \
        (vtbl).AddRef = prefix##AddRef;                                                                      \
        (vtbl).Release = prefix##Release;                                                                    \
    } while (0)

/* True when iid is one of the NULL-terminated list. */
BOOL StandInIsOneOf(REFIID iid, const IID* const* iids);
