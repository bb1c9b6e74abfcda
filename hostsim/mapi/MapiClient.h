// What the programs and tests that drive the MAPI stand-in share: its entry
// points loaded by name from "mapi32.dll", as any program loads them, and a
// holder of one interface reference.
#pragma once

#include "platform/mapi/MapiNames.h"

#include <mapiutil.h>

#include <cstddef>
#include <vector>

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

// Every row from the cursor on, read in as many QueryRows calls as the table
// takes (MAPI gives a large table in parts; reading stops at a call that
// gives none), in one row set freed as one from QueryRows.
inline HRESULT QueryAllRows(IMAPITable* table, LPMAPIALLOCATEBUFFER allocate, LPMAPIFREEBUFFER release,
                            SRowSet** rows)
{
    *rows = nullptr;
    std::vector<SRow> taken;
    HRESULT hr = S_OK;
    for (;;) {
        SRowSet* batch = nullptr;
        hr = table->QueryRows(0x0FFFFFFF, 0, &batch);
        if (hr != S_OK)
            break;
        const ULONG got = batch->cRows;
        taken.insert(taken.end(), batch->aRow, batch->aRow + got);
        release(batch);
        if (got == 0)
            break;
    }
    SRowSet* all = nullptr;
    if (hr == S_OK
        && allocate(static_cast<ULONG>(offsetof(SRowSet, aRow) + sizeof(SRow) * (taken.size() + 1)),
                    reinterpret_cast<void**>(&all)) != S_OK)
        hr = MAPI_E_NOT_ENOUGH_MEMORY;
    if (hr != S_OK) {
        for (SRow& row : taken)
            release(row.lpProps);
        return hr;
    }
    all->cRows = static_cast<ULONG>(taken.size());
    for (size_t i = 0; i < taken.size(); ++i)
        all->aRow[i] = taken[i];
    *rows = all;
    return S_OK;
}

inline HRESULT QueryAllRows(IMAPITable* table, SRowSet** rows)
{
    return QueryAllRows(table, Mapi().AllocateBuffer, Mapi().FreeBuffer, rows);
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
