// What the objects of a personal folders store share: the store they
// belong to, the file opened for one call, property helpers, the IMAPIProp
// base and the streams of attachment data, and the factories by which the
// store, its folders and its messages make each other. Called under the
// stand-in's lock.
#pragma once

#include "hostsim/mapi/PstFile.h"
#include "hostsim/mapi/StoreObjects.h"

#include <functional>
#include <memory>

namespace hostsim::mapi::objects {

constexpr ULONG kAllAccess = MAPI_ACCESS_MODIFY | MAPI_ACCESS_READ | MAPI_ACCESS_DELETE
                             | MAPI_ACCESS_CREATE_HIERARCHY | MAPI_ACCESS_CREATE_CONTENTS
                             | MAPI_ACCESS_CREATE_ASSOCIATED;

struct StoreInfo {
    std::wstring path;
    MAPIUID uid{};
    Row row;  // the store's row of the session's store table
};
using StoreRef = std::shared_ptr<const StoreInfo>;


HRESULT WithFile(const StoreInfo& store, const std::function<HRESULT(pst::File&)>& body);
// One transaction around body; the changes are undone when it fails. A
// body answering S_FALSE wrote nothing, and nothing is committed.
HRESULT Transaction(pst::File& file, const std::function<HRESULT()>& body);
Prop EntryProp(ULONG tag, const MAPIUID& store, int64_t id);
ULONG AccessOf(const Row& props);
// Properties that the store works out and never takes from a caller.
bool IsComputed(ULONG tag);
ULONG PropSize(const Prop& prop);
ULONG RowSize(const Row& row);
bool InList(const SPropTagArray* list, ULONG tag);
// Copies props to another object through its own SetProps, in wide strings.
HRESULT SetPropsOn(IMAPIProp* target, const Row& props);
HRESULT AnswerProps(const Row& props, LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values);
HRESULT AnswerPropList(const Row& props, ULONG flags, LPSPropTagArray* list);
// Reads a caller's property array; MAPI_E_INVALID_PARAMETER on a type the
// store does not keep.
HRESULT TakeProps(ULONG count, LPSPropValue values, Row& into);
// TakeProps for SetProps on an object of store: a named id the store never
// gave a name (a tag taken from another store unmapped) is not kept and
// comes back as MAPI_E_UNEXPECTED_ID in the problems.
HRESULT TakeStoreProps(const StoreInfo& store, ULONG count, LPSPropValue values, Row& into,
                       LPSPropProblemArray* problems);
void RemoveProps(Row& row, LPSPropTagArray tags);
HRESULT NamesToIds(const StoreInfo& store, ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags);

// Reference counting and QueryInterface for an object answering several
// interfaces of one line of descent (all below IMAPIProp), and the
// IMAPIProp methods nothing calls.
template <class Interface>
class MultiObject : public ComObject<Interface> {
public:
    MultiObject(const IID& main, std::vector<IID> more) : ComObject<Interface>(main), m_more(std::move(more)) {}
    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CopyProps(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                           LPSPropProblemArray*) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP QueryInterface(REFIID riid, LPVOID* object) override
    {
        for (const IID& iid : m_more)
            if (object && IsEqualIID(riid, iid)) {
                *object = static_cast<Interface*>(this);
                this->AddRef();
                return S_OK;
            }
        return ComObject<Interface>::QueryInterface(riid, object);
    }

private:
    std::vector<IID> m_more;
};

HRESULT OpenObject(const StoreRef& store, ULONG size, LPENTRYID entry, LPCIID iid, ULONG flags, ULONG* type,
                   LPUNKNOWN* object);

// A new message in folder; a saved one, read with its recipients,
// attachments and embedded messages. One reference each.
IMessage* NewMessage(StoreRef store, int64_t folder, bool modify);
IMessage* LoadMessage(StoreRef store, pst::File& file, const pst::Object& object, bool modify);
// The folder of that id; one reference.
IMAPIFolder* NewFolder(StoreRef store, int64_t id, bool modify);

// A stream over a copy of a value; a writable one is read back by its owner.
HRESULT NewStream(const std::vector<BYTE>& data, IStream** stream);
std::vector<BYTE> StreamBytes(IStream* stream);
std::vector<BYTE> ValueBytes(const Prop& prop);
Prop BytesValue(ULONG tag, const std::vector<BYTE>& bytes);

// Streams opened for writing on an object; their bytes become properties
// when the object's changes are saved.
struct OpenStreams {
    std::vector<std::pair<ULONG, IStream*>> writable;
    ~OpenStreams() { Drop(); }
    void Drop()
    {
        for (auto& open : writable)
            open.second->Release();
        writable.clear();
    }
    void Apply(Row& props)
    {
        for (auto& open : writable)
            SetProp(props, BytesValue(open.first, StreamBytes(open.second)));
        Drop();
    }
};

HRESULT OpenValueStream(Row& props, OpenStreams& streams, bool modify, ULONG tag, LPCIID iid, ULONG flags,
                        LPUNKNOWN* unknown);

}  // namespace hostsim::mapi::objects
