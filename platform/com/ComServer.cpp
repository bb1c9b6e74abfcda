/*
 * Keeps one module-wide count of what is alive and answers interface queries from tables. A
 * factory raises the count in its constructor and lowers it in its destructor, and LockServer
 * moves the same count, so CanUnloadNow reports S_OK only at zero. GetClassObject makes a factory,
 * whose CreateInstance hands the work to the supplied function.
 */
#include "platform/com/ComServer.h"

#include <new>

namespace com {

namespace {
LONG g_alive = 0;
}

void LockModule() noexcept
{
    ::InterlockedIncrement(&g_alive);
}

void UnlockModule() noexcept
{
    ::InterlockedDecrement(&g_alive);
}

HRESULT CanUnloadNow() noexcept
{
    // Swapping 0 for 0 changes nothing but returns the count as an atomic read.
    return ::InterlockedCompareExchange(&g_alive, 0, 0) == 0 ? S_OK : S_FALSE;
}

HRESULT QueryFromTable(void* object, const InterfaceEntry* entries, std::size_t count, REFIID iid, void** out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (count == 0)
        return E_NOINTERFACE;
    // COM compares objects by their IUnknown pointer, so this query gets the first row's pointer
    // each time.
    if (IsEqualIID(iid, IID_IUnknown)) {
        *out = entries[0].cast(object);
    } else {
        for (std::size_t i = 0; i < count && !*out; ++i)
            if (IsEqualIID(iid, *entries[i].iid))
                *out = entries[i].cast(object);
    }
    if (!*out)
        return E_NOINTERFACE;
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
}

ClassFactory::ClassFactory(Create create) noexcept : m_create(create)
{
    LockModule();
}

ClassFactory::~ClassFactory()
{
    UnlockModule();
}

HRESULT ClassFactory::GetClassObject(REFCLSID wanted, REFCLSID served, Create create, REFIID iid, void** out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(wanted, served))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) ClassFactory(create);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, out);
    // The factory is born with one reference; dropping it leaves the caller's as the only one, or
    // deletes the factory when the query failed.
    factory->Release();
    return hr;
}

HRESULT ClassFactory::QueryInterface(REFIID iid, void** out)
{
    static const InterfaceEntry entries[] = {{&IID_IClassFactory, CastTo<ClassFactory, IClassFactory>}};
    return QueryFromTable(this, entries, 1, iid, out);
}

ULONG ClassFactory::AddRef()
{
    return static_cast<ULONG>(::InterlockedIncrement(&m_refs));
}

ULONG ClassFactory::Release()
{
    const LONG left = ::InterlockedDecrement(&m_refs);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return m_create(iid, out);
}

HRESULT ClassFactory::LockServer(BOOL lock)
{
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}

} // namespace com
