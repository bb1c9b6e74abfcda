// The MAPI stand-in's shared core: the one lock, the buffer chains, the
// test controls every call passes, property values kept in wide text, and
// the width of strings at the interface.
#pragma once

#include "platform/mapi/MapiNames.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace hostsim::mapi {

// One property as the stand-in keeps it: strings always wide, whatever
// width they came in or go out in.
struct Prop {
    ULONG tag = 0;
    ULONG number = 0;           // PT_LONG, PT_BOOLEAN
    std::wstring text;          // PT_STRING8, PT_UNICODE
    std::vector<BYTE> bytes;    // PT_BINARY
    ULONGLONG big = 0;          // PT_SYSTIME, PT_I8
};
using Row = std::vector<Prop>;

bool IsStringType(ULONG type);
// The same property: equal ids and types, the two string widths counting as one.
bool SameProp(ULONG a, ULONG b);
const Prop* FindProp(const Row& row, ULONG tag);
// Replaces the property of that id (either width) or appends it.
void SetProp(Row& row, const Prop& prop);
Prop LongProp(ULONG tag, ULONG value);
Prop TextProp(ULONG tag, const std::wstring& text);
Prop BinaryProp(ULONG tag, const void* data, size_t size);
Prop BigProp(ULONG tag, ULONGLONG value);
// Reads a caller's SPropValue; false for a type the stand-in does not keep.
bool FromSPropValue(const SPropValue& value, Prop& prop);

std::wstring Widen(const char* text);
std::string Narrow(const std::wstring& text);
// A string parameter in the width that ulFlags names.
std::wstring ParamText(const void* text, ULONG flags);

// Writes the row's columns into one buffer chain (the property array and,
// through MAPIAllocateMore, every string and binary in it). Columns the row
// lacks come back as PT_ERROR with MAPI_E_NOT_FOUND; PT_UNSPECIFIED columns
// take the value's own type, strings in the width wide says.
HRESULT MakePropArray(const Row& row, const std::vector<ULONG>& columns, bool wide, SPropValue** out);

// Runs one interface call under the stand-in's lock: counts it under its
// name, answers an armed failure or a refused width, and turns an exception
// into MAPI_E_NOT_ENOUGH_MEMORY. takesWidth: the call takes strings or
// string flags, so that a refused width applies to it.
HRESULT Run(const char* method, ULONG flags, bool takesWidth, const std::function<HRESULT()>& body);

// The stand-in's one lock, for destructors and entry points outside Run.
std::recursive_mutex& Lock();

// QueryRows answers MAPI_E_BUSY while the busy control counts down.
bool TakeBusy();

// The most rows one QueryRows call gives, as the real store hands a large
// table out in parts: the test control, else ZENTAVO_MAPI_BATCH, else the
// DWORD "QueryRowsBatch" under the stand-in's registry key, else this.
constexpr ULONG kDefaultQueryBatch = 7;
ULONG QueryBatch();

// Interface identifiers answered by QueryInterface.
extern const IID kIidUnknown;
extern const IID kIidProfAdmin;
extern const IID kIidMsgServiceAdmin;
extern const IID kIidProviderAdmin;
extern const IID kIidMapiSession;
extern const IID kIidMapiTable;

// Reference counting and QueryInterface for one interface of ours.
template <class Interface>
class ComObject : public Interface {
public:
    explicit ComObject(const IID& iid) : m_iid(iid) {}
    virtual ~ComObject() = default;

    STDMETHODIMP QueryInterface(REFIID riid, LPVOID* object) override
    {
        if (!object)
            return E_INVALIDARG;
        if (IsEqualIID(riid, kIidUnknown) || IsEqualIID(riid, m_iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return static_cast<ULONG>(refs);
    }

private:
    IID m_iid;
    LONG m_refs = 1;
};

}  // namespace hostsim::mapi
