#include "hostsim/mapi/MapiCore.h"

#include "hostsim/mapi/Objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

namespace hostsim::mapi {

namespace {

// Every buffer is a header and the caller's bytes; a buffer of
// MAPIAllocateBuffer heads a chain of those that MAPIAllocateMore linked to
// it, and MAPIFreeBuffer frees the whole chain.
constexpr uint32_t kRootMagic = 0x4D415042;  // "BPAM"
// Marks a linked block, so that neither MAPIAllocateMore nor MAPIFreeBuffer accepts it as the head
// of a chain.
constexpr uint32_t kMoreMagic = 0x4D41504D;
// The alignment pads the header to a multiple of 16, so the caller's bytes behind it are aligned
// as well as the heap block itself.
struct alignas(16) BufferHeader {
    uint32_t magic;
    uint32_t reserved;
    BufferHeader* next;
};
// With 4-byte pointers the fields take 12 bytes and padding fills the rest; with 8-byte pointers
// they fill all 16.
static_assert(sizeof(BufferHeader) == 16);

struct Controls {
    std::map<std::string, ULONG> calls;
    std::string failMethod;
    // Matching calls left until the armed failure answers; 0 means that none is armed.
    ULONG failCountdown = 0;
    HRESULT failResult = S_OK;
    ULONG busy = 0;
    ULONG batch = 0;  // rows per QueryRows call; 0: the environment's or registry's
    int refusedWidth = 0;  // 1: MAPI_UNICODE refused, 2: ANSI refused
    // Blocks not yet freed, counting chain heads and linked blocks alike.
    LONG liveBuffers = 0;
    std::string componentPath;
    // Tells a path set to empty, which makes FGetComponentPath fail, from no path set, which sends
    // it to the registry.
    bool componentPathSet = false;
};

// A local static is built on first use, so the controls exist even for a call made while other
// globals are still being initialised.
Controls& State()
{
    static Controls controls;
    return controls;
}

// The caller's bytes start out zeroed. The caller must hold the lock, because the live count
// changes here.
BufferHeader* NewBlock(ULONG size, uint32_t magic)
{
    void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(BufferHeader) + size);
    if (!memory)
        return nullptr;
    auto* header = static_cast<BufferHeader*>(memory);
    header->magic = magic;
    header->next = nullptr;
    ++State().liveBuffers;
    return header;
}

// Valid only for the exact pointer that was handed out; one into the middle of a buffer would take
// the caller's own data for a header.
BufferHeader* HeaderOf(void* buffer)
{
    return static_cast<BufferHeader*>(buffer) - 1;
}

}  // namespace

// Recursive because calls nest: a body under Run may reach MakePropArray, which calls
// MAPIAllocateBuffer, and that locks again on the same thread.
std::recursive_mutex& Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Uses up one busy answer per call: after HostSimMapi_SetBusy(2) two calls give true and the third
// gives false.
bool TakeBusy()
{
    Controls& controls = State();
    if (controls.busy == 0)
        return false;
    --controls.busy;
    return true;
}

ULONG QueryBatch()
{
    Controls& controls = State();
    if (controls.batch)
        return controls.batch;
    ULONG batch = 0;
    char text[32] = {};
    DWORD length = GetEnvironmentVariableA("ZENTAVO_MAPI_BATCH", text, sizeof(text));
    // A value too long for the buffer returns the needed size, which fails the second test and
    // falls through to the registry. A variable that is present but reads as 0 does not fall
    // through; it ends in the default.
    if (length > 0 && length < sizeof(text)) {
        batch = strtoul(text, nullptr, 10);
    } else {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Vrokmar\\Zentavo\\HostSim\\Mapi", "QueryRowsBatch",
                         RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
            batch = value;
    }
    return batch ? batch : kDefaultQueryBatch;
}

HRESULT Run(const char* method, ULONG flags, bool takesWidth, const std::function<HRESULT()>& body)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    try {
        Controls& controls = State();
        // Counted before any check, so calls that are refused or made to fail show up in the count
        // too.
        ++controls.calls[method];
        // The order of the tests matters: the countdown drops only for the armed method. Armed
        // with 2, the first matching call lowers it to 1 and goes on, the second reaches 0 and
        // fails, and later ones pass because it is no longer above 0.
        if (controls.failCountdown > 0 && controls.failMethod == method && --controls.failCountdown == 0)
            return controls.failResult;
        // Objects may pass between threads, but a thread that never
        // initialised MAPI gets no answer from them. The MAPI... entry
        // points look for themselves; OpenStreamOnFile needs no MAPI.
        if (strncmp(method, "MAPI", 4) != 0 && strcmp(method, "OpenStreamOnFile") != 0 && !IsInitialized())
            return MAPI_E_NOT_INITIALIZED;
        if (takesWidth) {
            bool unicode = (flags & MAPI_UNICODE) != 0;
            if ((unicode && controls.refusedWidth == 1) || (!unicode && controls.refusedWidth == 2))
                return MAPI_E_BAD_CHARWIDTH;
        }
        // The body runs with the lock still held, so interface calls from different threads run
        // one after another.
        return body();
    } catch (...) {
        // No C++ exception may cross the COM boundary to the caller, so whatever was thrown
        // becomes a result code here.
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
}

bool IsStringType(ULONG type)
{
    return type == PT_STRING8 || type == PT_UNICODE;
}

// A tag carries its id in the high 16 bits and its type in the low 16. So 0x3001001E and
// 0x3001001F match as two widths of one string, while 0x30010003, a PT_LONG, matches neither.
bool SameProp(ULONG a, ULONG b)
{
    if (PROP_ID(a) != PROP_ID(b))
        return false;
    return PROP_TYPE(a) == PROP_TYPE(b) || (IsStringType(PROP_TYPE(a)) && IsStringType(PROP_TYPE(b)));
}

// A PT_UNSPECIFIED tag matches on the id alone and gives the first such property. The pointer
// leads into the row and is good only until the row changes.
const Prop* FindProp(const Row& row, ULONG tag)
{
    for (const Prop& prop : row)
        if (SameProp(prop.tag, tag) || (PROP_TYPE(tag) == PT_UNSPECIFIED && PROP_ID(prop.tag) == PROP_ID(tag)))
            return &prop;
    return nullptr;
}

// A property with the same id but a different non-string type counts as another property and is
// appended beside the first.
void SetProp(Row& row, const Prop& prop)
{
    for (Prop& existing : row)
        if (SameProp(existing.tag, prop.tag)) {
            // The tag is replaced along with the value, so the row remembers the width of the
            // latest string.
            existing = prop;
            return;
        }
    row.push_back(prop);
}

Prop LongProp(ULONG tag, ULONG value)
{
    Prop prop;
    prop.tag = tag;
    prop.number = value;
    return prop;
}

Prop TextProp(ULONG tag, const std::wstring& text)
{
    Prop prop;
    prop.tag = tag;
    prop.text = text;
    return prop;
}

Prop BinaryProp(ULONG tag, const void* data, size_t size)
{
    Prop prop;
    prop.tag = tag;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // Null data gives an empty value, whatever the size says.
    if (bytes)
        prop.bytes.assign(bytes, bytes + size);
    return prop;
}

Prop BigProp(ULONG tag, ULONGLONG value)
{
    Prop prop;
    prop.tag = tag;
    prop.big = value;
    return prop;
}

// The output is reset first, so nothing of an earlier value remains; when the type is not kept, it
// holds just the tag.
bool FromSPropValue(const SPropValue& value, Prop& prop)
{
    prop = Prop{};
    prop.tag = value.ulPropTag;
    switch (PROP_TYPE(value.ulPropTag)) {
    case PT_LONG:
        prop.number = static_cast<ULONG>(value.Value.l);
        return true;
    case PT_BOOLEAN:
        // Any nonzero boolean is stored as 1.
        prop.number = value.Value.b ? 1 : 0;
        return true;
    case PT_STRING8:
        prop.text = Widen(value.Value.lpszA);
        return true;
    case PT_UNICODE:
        prop.text = value.Value.lpszW ? value.Value.lpszW : L"";
        return true;
    case PT_BINARY:
        prop = BinaryProp(value.ulPropTag, value.Value.bin.lpb, value.Value.bin.cb);
        return true;
    case PT_SYSTIME:
        // Joins the two halves of the FILETIME: high 1 and low 2 give 0x100000002. MakePropArray
        // splits them again.
        prop.big = (static_cast<ULONGLONG>(value.Value.ft.dwHighDateTime) << 32) | value.Value.ft.dwLowDateTime;
        return true;
    case PT_I8:
        prop.big = static_cast<ULONGLONG>(value.Value.li.QuadPart);
        return true;
    default:
        return false;
    }
}

std::wstring Widen(const char* text)
{
    if (!text || !*text)
        return {};
    // A length of -1 makes the count include the terminator, so "ab" gives 3; the last character
    // is dropped below to leave a length of 2.
    int count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(count > 0 ? count : 0, L'\0');
    if (count > 0)
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), count);
    if (!wide.empty())
        wide.pop_back();
    return wide;
}

// Characters that the ANSI code page lacks are replaced, so widening the result again need not
// give back the same text.
std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    int count = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(count > 0 ? count : 0, '\0');
    if (count > 0)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), count, nullptr, nullptr);
    if (!narrow.empty())
        narrow.pop_back();
    return narrow;
}

// The flag alone decides how the pointer is read, so it must match the text that was really
// passed.
std::wstring ParamText(const void* text, ULONG flags)
{
    if (!text)
        return {};
    if (flags & MAPI_UNICODE)
        return static_cast<const wchar_t*>(text);
    return Widen(static_cast<const char*>(text));
}

// The values come back in the order of the columns, one for each. A missing property does not fail
// the call, so callers have to look at the type in each returned tag.
HRESULT MakePropArray(const Row& row, const std::vector<ULONG>& columns, bool wide, SPropValue** out)
{
    *out = nullptr;
    SPropValue* values = nullptr;
    // With no columns there is still room for one value, so success always hands back a buffer to
    // free.
    ULONG size = static_cast<ULONG>(sizeof(SPropValue) * (columns.empty() ? 1 : columns.size()));
    if (MAPIAllocateBuffer(size, reinterpret_cast<void**>(&values)) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    for (size_t i = 0; i < columns.size(); ++i) {
        ULONG column = columns[i];
        SPropValue& value = values[i];
        const Prop* prop = FindProp(row, column);
        ULONG type = PROP_TYPE(column);
        if (prop && type == PT_UNSPECIFIED)
            type = IsStringType(PROP_TYPE(prop->tag)) ? (wide ? PT_UNICODE : PT_STRING8) : PROP_TYPE(prop->tag);
        // A string column gets the width it asked for, because FindProp matches either width and
        // the switch below converts by this type, not by the stored one.
        value.ulPropTag = PROP_TAG(type, PROP_ID(column));
        bool done = false;
        if (prop) {
            done = true;
            switch (type) {
            case PT_LONG:
                value.Value.l = static_cast<LONG>(prop->number);
                break;
            case PT_BOOLEAN:
                value.Value.b = static_cast<unsigned short>(prop->number ? 1 : 0);
                break;
            case PT_SYSTIME:
                value.Value.ft.dwLowDateTime = static_cast<DWORD>(prop->big);
                value.Value.ft.dwHighDateTime = static_cast<DWORD>(prop->big >> 32);
                break;
            case PT_I8:
                value.Value.li.QuadPart = static_cast<LONGLONG>(prop->big);
                break;
            case PT_UNICODE: {
                // Room for the terminator as well: "abc" takes (3 + 1) * 2 = 8 bytes.
                ULONG bytes = static_cast<ULONG>((prop->text.size() + 1) * sizeof(wchar_t));
                // Linking to the array ties the string to its lifetime. On failure, freeing the
                // array also frees the strings and binaries already attached to it.
                if (MAPIAllocateMore(bytes, values, reinterpret_cast<void**>(&value.Value.lpszW)) != S_OK)
                    return MAPIFreeBuffer(values), MAPI_E_NOT_ENOUGH_MEMORY;
                memcpy(value.Value.lpszW, prop->text.c_str(), bytes);
                break;
            }
            case PT_STRING8: {
                std::string narrow = Narrow(prop->text);
                ULONG bytes = static_cast<ULONG>(narrow.size() + 1);
                if (MAPIAllocateMore(bytes, values, reinterpret_cast<void**>(&value.Value.lpszA)) != S_OK)
                    return MAPIFreeBuffer(values), MAPI_E_NOT_ENOUGH_MEMORY;
                memcpy(value.Value.lpszA, narrow.c_str(), bytes);
                break;
            }
            case PT_BINARY:
                value.Value.bin.cb = static_cast<ULONG>(prop->bytes.size());
                value.Value.bin.lpb = nullptr;
                // An empty binary goes out as a size of 0 with a null pointer and needs no block
                // of its own.
                if (!prop->bytes.empty()) {
                    if (MAPIAllocateMore(value.Value.bin.cb, values, reinterpret_cast<void**>(&value.Value.bin.lpb))
                        != S_OK)
                        return MAPIFreeBuffer(values), MAPI_E_NOT_ENOUGH_MEMORY;
                    memcpy(value.Value.bin.lpb, prop->bytes.data(), prop->bytes.size());
                }
                break;
            default:
                done = false;
                break;
            }
        }
        // Reached for a property the row lacks and also for one whose type the switch does not
        // write.
        if (!done) {
            value.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(column));
            value.Value.err = MAPI_E_NOT_FOUND;
        }
    }
    *out = values;
    return S_OK;
}

}  // namespace hostsim::mapi

using namespace hostsim::mapi;

extern "C" {

SCODE WINAPI MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer)
{
    if (!lppBuffer)
        return MAPI_E_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    *lppBuffer = nullptr;
    BufferHeader* header = NewBlock(cbSize, kRootMagic);
    if (!header)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    *lppBuffer = header + 1;
    return S_OK;
}

// The new block has no life of its own: it goes when the buffer in lpObject is freed.
SCODE WINAPI MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer)
{
    if (!lppBuffer || !lpObject)
        return MAPI_E_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    *lppBuffer = nullptr;
    BufferHeader* root = HeaderOf(lpObject);
    // Only a buffer from MAPIAllocateBuffer can be extended; one that came from this function is
    // refused.
    if (root->magic != kRootMagic)
        return MAPI_E_INVALID_PARAMETER;
    BufferHeader* header = NewBlock(cbSize, kMoreMagic);
    if (!header)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    // Inserted right behind the head, which therefore stays first: with A already linked, adding B
    // gives head, B, A.
    header->next = root->next;
    root->next = header;
    *lppBuffer = header + 1;
    return S_OK;
}

ULONG WINAPI MAPIFreeBuffer(LPVOID lpBuffer)
{
    if (!lpBuffer)
        return S_OK;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    BufferHeader* header = HeaderOf(lpBuffer);
    // A linked block is refused and left alone, since its chain still refers to it.
    if (header->magic != kRootMagic)
        return static_cast<ULONG>(MAPI_E_INVALID_PARAMETER);
    while (header) {
        // Read before the block is freed, because the link lies inside it.
        BufferHeader* next = header->next;
        header->magic = 0;
        HeapFree(GetProcessHeap(), 0, header);
        --State().liveBuffers;
        header = next;
    }
    return S_OK;
}

// Does not pass through Run, so it counts its own calls and armed failures do not apply. The
// component and the qualifier play no part in the answer.
BOOL STDAPICALLTYPE FGetComponentPath(LPSTR szComponent, LPSTR szQualifier, LPSTR szDllPath, DWORD cchBufferSize,
                                      BOOL fInstall)
{
    (void)szComponent;
    (void)szQualifier;
    (void)fInstall;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Controls& controls = State();
    ++controls.calls["FGetComponentPath"];
    std::string path = controls.componentPath;
    if (!controls.componentPathSet) {
        char buffer[MAX_PATH] = {};
        DWORD size = sizeof(buffer) - 1;
        if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Vrokmar\\Zentavo\\HostSim\\Mapi", "ComponentPath",
                         RRF_RT_REG_SZ, nullptr, buffer, &size) == ERROR_SUCCESS)
            path = buffer;
    }
    // The size must cover the terminator: a path of 10 characters needs a buffer of 11. On failure
    // the caller's buffer is left untouched.
    if (path.empty() || !szDllPath || path.size() + 1 > cchBufferSize)
        return FALSE;
    memcpy(szDllPath, path.c_str(), path.size() + 1);
    return TRUE;
}

// Test controls, taken by tests through GetProcAddress.

ULONG WINAPI HostSimMapi_CallCount(const char* method)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Looks the name up without indexing the map, so asking about a method that was not called
    // adds no entry.
    auto found = State().calls.find(method ? method : "");
    return found == State().calls.end() ? 0 : found->second;
}

void WINAPI HostSimMapi_SetBusy(ULONG times)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Replaces what is left of an earlier count instead of adding to it.
    State().busy = times;
}

// Rows one QueryRows call gives at most; 0 reads the environment and the
// registry again.
void WINAPI HostSimMapi_SetBatch(ULONG rows)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    State().batch = rows;
}

// 0 both widths taken, 1 MAPI_UNICODE refused, 2 ANSI refused.
void WINAPI HostSimMapi_RefuseWidth(int width)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    State().refusedWidth = width;
}

// The nth call of the method from now answers result (once).
void WINAPI HostSimMapi_FailCall(const char* method, ULONG nth, HRESULT result)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // One failure can be armed at a time, and a new one replaces the last; an nth of 0 disarms it.
    // The name must equal the one given to Run.
    State().failMethod = method ? method : "";
    State().failCountdown = nth;
    State().failResult = result;
}

// Counts blocks, not chains: an array with two strings linked to it counts as 3.
LONG WINAPI HostSimMapi_LiveBuffers()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return State().liveBuffers;
}

// A null path lets FGetComponentPath read the registry value again.
void WINAPI HostSimMapi_SetComponentPath(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    State().componentPathSet = path != nullptr;
    State().componentPath = path ? path : "";
}

void WINAPI HostSimMapi_Reset()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Controls& controls = State();
    // Buffers still held by callers outlive the reset, and freeing them later lowers the count;
    // starting again from 0 would take it below zero.
    LONG live = controls.liveBuffers;
    controls = Controls{};
    controls.liveBuffers = live;
}

}  // extern "C"
