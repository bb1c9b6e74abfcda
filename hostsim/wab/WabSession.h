#pragma once
// What one WABOpen hands out shares: the MAPI-style memory of its address
// book object, the opened book and the test settings read at the open.
// Single-threaded, as the programs that use it are.
#include "hostsim/wab/WabStore.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wabsim {

// AllocateBuffer / AllocateMore / FreeBuffer: more-blocks belong to their
// root and go with it; freeing anything but a live root is refused.
class Allocator {
public:
    ~Allocator();
    SCODE Allocate(ULONG size, void** out);
    SCODE More(ULONG size, void* root, void** out);
    SCODE Free(void* root);
    size_t Outstanding() const { return m_roots.size(); }

private:
    std::map<void*, std::vector<void*>> m_roots;
};

struct Session {
    // Logs the blocks the callers never freed.
    ~Session();

    Allocator allocator;
    std::wstring path;            // the contacts file
    std::wstring section;         // its book: empty or the identity id
    Book book;
    DWORD failQueryRowsAfter = MAXDWORD;   // QueryRows calls that succeed
    DWORD queryRowsCalls = 0;
    std::wstring logPath;

    void Log(const char* format, ...);
    bool Persist() { return SaveBook(path, section, book); }
    Contact* Find(ULONG id);
};

using SessionPtr = std::shared_ptr<Session>;

// Fills out for the requested tag from value (null: not there, PT_ERROR
// with MAPI_E_NOT_FOUND); memory below out comes from root. The result
// is S_OK or the failure of an allocation; a missing or unconvertible
// value sets *missing.
SCODE CopyOut(Session& session, const StoredValue* value, ULONG requested, SPropValue& out, void* root,
              bool* missing);
// The value to store for what a caller sets; false for types the stand-in
// does not keep and for an empty multi-valued list.
bool FromCaller(const SPropValue& in, StoredValue& out);
// GetProps over a property map (computed properties included by the
// caller): tags null answers every property.
HRESULT AnswerProps(Session& session, const std::map<ULONG, StoredValue>& props, LPSPropTagArray tags,
                    ULONG* count, LPSPropValue* values);
// A problem array of the given problems (null when there are none).
SCODE MakeProblems(Session& session, const std::vector<SPropProblem>& problems, LPSPropProblemArray* out);

StoredValue LongValue(ULONG tag, LONG value);
StoredValue BinaryValue(ULONG tag, const void* data, size_t size);
StoredValue TextValue(ULONG tag, const std::wstring& text);

// Entry identifiers: 'Z' 'W' 'A' 'B' and the contact's id, or 'Z' 'W' 'A'
// 'P' and zero for the personal container.
constexpr ULONG kEntryIdSize = 8;
void MakeEntryId(BYTE (&out)[kEntryIdSize], bool container, ULONG id);
// 1 a contact (id set), 2 the personal container, 0 not one of ours.
int ParseEntryId(ULONG size, const void* entryId, ULONG& id);

} // namespace wabsim
