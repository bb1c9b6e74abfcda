// What the programs and tests that drive the MAPI stand-in share: its entry
// points loaded by name from "mapi32.dll", as any program loads them, and a
// holder of one interface reference.
#pragma once

#include "platform/mapi/MapiNames.h"

#include <mapiutil.h>

namespace hostsim::mapi::client {

struct Entries {
    HMODULE module = LoadLibraryW(L"mapi32.dll");
    template <class T>
    T Get(const char* name) const
    {
        return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
    }
    LPMAPIINITIALIZE Initialize = Get<LPMAPIINITIALIZE>("MAPIInitialize");
    LPMAPIUNINITIALIZE Uninitialize = Get<LPMAPIUNINITIALIZE>("MAPIUninitialize");
    LPMAPIADMINPROFILES AdminProfiles = Get<LPMAPIADMINPROFILES>("MAPIAdminProfiles");
    LPMAPILOGONEX LogonEx = Get<LPMAPILOGONEX>("MAPILogonEx");
    LPMAPIALLOCATEBUFFER AllocateBuffer = Get<LPMAPIALLOCATEBUFFER>("MAPIAllocateBuffer");
    LPMAPIFREEBUFFER FreeBuffer = Get<LPMAPIFREEBUFFER>("MAPIFreeBuffer");
    LPOPENSTREAMONFILE OpenStreamOnFile = Get<LPOPENSTREAMONFILE>("OpenStreamOnFile");
    // Test controls of the stand-in (null in another mapi32.dll).
    ULONG(WINAPI* CallCount)(const char*) = Get<ULONG(WINAPI*)(const char*)>("HostSimMapi_CallCount");
    void(WINAPI* Reset)() = Get<void(WINAPI*)()>("HostSimMapi_Reset");
};

inline Entries& Mapi()
{
    static Entries entries;
    return entries;
}

// Holds one reference and releases it when it goes.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    // The holder's slot as the pointer type a call wants (IUnknown**).
    template <class U>
    U** As()
    {
        return reinterpret_cast<U**>(&p);
    }
};

}  // namespace hostsim::mapi::client
