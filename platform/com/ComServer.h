#pragma once
// What an in-process COM server needs in place of ATL's module: the count
// of live objects and locks (DllCanUnloadNow), interface tables for
// QueryInterface, and a class factory. Any thread for the counts; objects
// follow their own threading model.
#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <cstddef>

namespace com {

// Every object and server lock of the module counts once while alive.
void LockModule() noexcept;
void UnlockModule() noexcept;
// S_OK when nothing is alive, else S_FALSE.
HRESULT CanUnloadNow() noexcept;

// One row of an interface table: the IID and how to reach that interface
// from the object.
struct InterfaceEntry {
    const IID* iid;
    void* (*cast)(void* object);
};

template <class Object, class Interface> void* CastTo(void* object)
{
    return static_cast<Interface*>(static_cast<Object*>(object));
}

// QueryInterface over a table (IUnknown answers as its first row); the
// interface found gets a reference.
HRESULT QueryFromTable(void* object, const InterfaceEntry* entries, std::size_t count, REFIID iid, void** out) noexcept;

// The class factory of one class: `create` makes an object (no
// aggregation) and asks it for an interface. The factory counts in the
// module while alive.
class ClassFactory final : public IClassFactory {
public:
    using Create = HRESULT (*)(REFIID iid, void** out);
    explicit ClassFactory(Create create) noexcept;
    ~ClassFactory();
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    // DllGetClassObject of a server with one class.
    static HRESULT GetClassObject(REFCLSID wanted, REFCLSID served, Create create, REFIID iid, void** out) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    LONG m_refs = 1;
    Create m_create;
};

} // namespace com
