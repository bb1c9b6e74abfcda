/*
 * Turns MAPI property values into stored byte items and back, and supplies the memory, logging and
 * contact lookup that the objects of one open share. FromCaller takes a caller's value in;
 * AnswerProps looks properties up by id and has CopyOut build each answer. Answers live in the
 * session's Allocator, where a root block owns the blocks hung below it, so one Free of the root
 * releases a whole answer. Text is stored without a terminator and gets one only on the way out. A
 * property that is absent or of the wrong type becomes an error entry in the answer, while failed
 * allocations end the call.
 */
#include "hostsim/wab/WabSession.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wabsim {
namespace {

// Expects the type without MV_FLAG; CopyOut strips the flag first, so lists of text pass the same
// test as single texts.
bool IsText(ULONG type) { return type == PT_UNICODE || type == PT_STRING8; }

// Text items between the 8-bit and the UTF-16 form.
std::vector<BYTE> ConvertText(const std::vector<BYTE>& item, ULONG from, ULONG to)
{
    // The Win32 conversion functions fail on a length of zero, so an empty text is returned as it
    // is; it is the same in both forms.
    if (from == to || item.empty())
        return item;
    if (from == PT_STRING8) {
        // The first call only measures. The length is passed explicitly, so no terminator is
        // expected or counted: the 3 bytes of "abc" give 3 characters and an item of 6 bytes.
        const int chars = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(item.data()),
                                              static_cast<int>(item.size()), nullptr, 0);
        std::vector<BYTE> out(static_cast<size_t>(chars) * 2);
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(item.data()), static_cast<int>(item.size()),
                            reinterpret_cast<wchar_t*>(out.data()), chars);
        return out;
    }
    // The item holds bytes, the API counts characters: 6 bytes are 3 characters. Characters the
    // ANSI code page lacks are replaced by its default character, so this direction can lose text.
    const int chars = static_cast<int>(item.size() / 2);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(item.data()), chars, nullptr,
                                          0, nullptr, nullptr);
    std::vector<BYTE> out(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(item.data()), chars,
                        reinterpret_cast<char*>(out.data()), bytes, nullptr, nullptr);
    return out;
}

// Size of the types whose value lies in the Value union itself. Zero means that the value needs
// memory of its own or is not supported, and sends callers on to their switch over the type.
size_t FixedSize(ULONG type)
{
    switch (type) {
    case PT_I2:
    case PT_BOOLEAN:
        return 2;
    case PT_LONG:
    case PT_FLOAT:
        return 4;
    case PT_SYSTIME:
    case PT_I8:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
        return 8;
    default:
        return 0;
    }
}

// Copies an item into a new block below root and returns it in out. The zeroed bytes behind the
// data form the terminator: "abc" in UTF-16 takes 6 + 2 + 1 = 9 bytes. The extra byte means that
// even an empty binary item gets a block and a pointer that is not null.
SCODE CopyBytes(Session& session, const std::vector<BYTE>& item, size_t terminator, void* root, void** out)
{
    SCODE sc = session.allocator.More(static_cast<ULONG>(item.size() + terminator + 1), root, out);
    if (FAILED(sc))
        return sc;
    std::memset(*out, 0, item.size() + terminator + 1);
    if (!item.empty())
        std::memcpy(*out, item.data(), item.size());
    return S_OK;
}

} // namespace

// Releases whatever callers never freed, so no pointer from an answer may be used after the
// session is gone.
Allocator::~Allocator()
{
    for (auto& [root, more] : m_roots) {
        for (void* block : more)
            std::free(block);
        std::free(root);
    }
}

// A size of zero is raised to one byte, because malloc(0) may return null and would then look like
// exhausted memory.
SCODE Allocator::Allocate(ULONG size, void** out)
{
    if (!out)
        return MAPI_E_INVALID_PARAMETER;
    *out = std::malloc(size ? size : 1);
    if (!*out)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    // Indexing the map creates the empty list of more-blocks, and this entry is what makes the
    // block a live root for More and Free.
    m_roots[*out];
    return S_OK;
}

// The root must be the exact pointer Allocate returned. A block made here is no key of m_roots, so
// it can neither carry further blocks nor be freed alone.
SCODE Allocator::More(ULONG size, void* root, void** out)
{
    auto it = m_roots.find(root);
    if (!out || it == m_roots.end())
        return MAPI_E_INVALID_PARAMETER;
    *out = std::malloc(size ? size : 1);
    if (!*out)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    it->second.push_back(*out);
    return S_OK;
}

// Null counts as already freed and succeeds. A second Free of the same root finds no entry and is
// refused instead of reaching the heap, unless a later Allocate got the same address.
SCODE Allocator::Free(void* root)
{
    if (!root)
        return S_OK;
    auto it = m_roots.find(root);
    if (it == m_roots.end())
        return MAPI_E_INVALID_PARAMETER;
    for (void* block : it->second)
        std::free(block);
    std::free(root);
    // Erased last, since the iterator still supplies the list of more-blocks to the loop above.
    m_roots.erase(it);
    return S_OK;
}

// The body runs before the members are destroyed, so the allocator still knows its live roots here
// and logPath is still usable.
Session::~Session()
{
    Log("end outstanding=%u", static_cast<unsigned>(allocator.Outstanding()));
}

// Opens and closes the file for each line, so lines already logged survive a later crash of the
// process. An empty logPath turns logging off, and a file that cannot be opened is ignored so that
// logging does not change the outcome of a call.
void Session::Log(const char* format, ...)
{
    if (logPath.empty())
        return;
    FILE* file = _wfopen(logPath.c_str(), L"ab");
    if (!file)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputs("\n", file);
    std::fclose(file);
}

// The pointer leads into book.contacts and is valid only until contacts are added to or removed
// from that vector. An unknown id gives null.
Contact* Session::Find(ULONG id)
{
    for (Contact& contact : book.contacts) {
        if (contact.id == id)
            return &contact;
    }
    return nullptr;
}

SCODE CopyOut(Session& session, const StoredValue* value, ULONG requested, SPropValue& out, void* root,
              bool* missing)
{
    out.dwAlignPad = 0;
    // PT_UNSPECIFIED in the request means the type the value was stored with. For an absent value
    // PT_ERROR stands in, and the test for null below decides.
    const ULONG stored = value ? PROP_TYPE(value->tag) : PT_ERROR;
    ULONG type = PROP_TYPE(requested) == PT_UNSPECIFIED ? stored : PROP_TYPE(requested);
    // The two text forms convert into each other only if both are single or both are lists:
    // PT_STRING8 from PT_UNICODE works, PT_UNICODE from PT_MV_UNICODE does not.
    const bool textPair = IsText(type & ~MV_FLAG) && IsText(stored & ~MV_FLAG) &&
                          (type & MV_FLAG) == (stored & MV_FLAG);
    if (!value || (type != stored && !textPair)) {
        out.ulPropTag = CHANGE_PROP_TYPE(requested, PT_ERROR);
        out.Value.err = value ? MAPI_E_INVALID_TYPE : MAPI_E_NOT_FOUND;
        *missing = true;
        return S_OK;
    }
    // The tag carries the id asked for and the type really delivered, which a caller who passed
    // PT_UNSPECIFIED needs in order to read the union.
    out.ulPropTag = CHANGE_PROP_TYPE(requested, type);
    std::vector<std::vector<BYTE>> items;
    // Items that are not text pass through unchanged, as both types are then equal.
    for (const auto& item : value->items)
        items.push_back(ConvertText(item, stored & ~MV_FLAG, type & ~MV_FLAG));

    if (const size_t size = FixedSize(type)) {
        // The whole union is cleared first, so a value shorter than its type is filled up with
        // zeros. A PT_LONG stored as the two bytes 05 00 reads as 5.
        std::memset(&out.Value, 0, sizeof(out.Value));
        std::memcpy(&out.Value, items.at(0).data(), std::min(size, items.at(0).size()));
        return S_OK;
    }
    void* block = nullptr;
    SCODE sc = S_OK;
    switch (type) {
    case PT_UNICODE:
        sc = CopyBytes(session, items.at(0), 2, root, &block);
        out.Value.lpszW = static_cast<LPWSTR>(block);
        return sc;
    case PT_STRING8:
        sc = CopyBytes(session, items.at(0), 1, root, &block);
        out.Value.lpszA = static_cast<LPSTR>(block);
        return sc;
    case PT_BINARY:
        sc = CopyBytes(session, items.at(0), 0, root, &block);
        out.Value.bin.cb = static_cast<ULONG>(items.at(0).size());
        out.Value.bin.lpb = static_cast<LPBYTE>(block);
        return sc;
    case PT_MV_UNICODE:
    case PT_MV_STRING8:
    case PT_MV_BINARY: {
        const size_t each = type == PT_MV_BINARY ? sizeof(SBinary) : sizeof(void*);
        // Room for one element more than the list has, so an empty list also gets a real array.
        sc = session.allocator.More(static_cast<ULONG>(each * (items.size() + 1)), root, &block);
        if (FAILED(sc))
            return sc;
        for (size_t i = 0; i < items.size() && SUCCEEDED(sc); ++i) {
            void* text = nullptr;
            // Two zero bytes end either text form. The item blocks hang below root, not below the
            // array, so after a failure halfway the caller's Free of root still releases them all.
            sc = CopyBytes(session, items[i], type == PT_MV_BINARY ? 0 : 2, root, &text);
            if (type == PT_MV_BINARY) {
                static_cast<SBinary*>(block)[i].cb = static_cast<ULONG>(items[i].size());
                static_cast<SBinary*>(block)[i].lpb = static_cast<LPBYTE>(text);
            } else {
                static_cast<void**>(block)[i] = text;
            }
        }
        // The three list kinds share one layout: a count and a pointer.
        out.Value.MVszW.cValues = static_cast<ULONG>(items.size());
        out.Value.MVszW.lppszW = static_cast<LPWSTR*>(block);
        return sc;
    }
    // Reached for stored types with no case above, which the contacts file can hold because its
    // reader does not check the type.
    default:
        out.ulPropTag = CHANGE_PROP_TYPE(requested, PT_ERROR);
        out.Value.err = MAPI_E_INVALID_TYPE;
        *missing = true;
        return S_OK;
    }
}

// Copies everything, so the caller's memory may go away afterwards. The tag and some items may
// already be set when the result is false; out must then not be stored.
bool FromCaller(const SPropValue& in, StoredValue& out)
{
    const ULONG type = PROP_TYPE(in.ulPropTag);
    out.tag = in.ulPropTag;
    out.items.clear();
    if (const size_t size = FixedSize(type)) {
        // All members of the union start at its first byte, so the leading bytes are the value
        // whatever its type: 2 for PT_BOOLEAN, 8 for PT_SYSTIME.
        const BYTE* bytes = reinterpret_cast<const BYTE*>(&in.Value);
        out.items.emplace_back(bytes, bytes + size);
        return true;
    }
    switch (type) {
    case PT_UNICODE:
        if (!in.Value.lpszW)
            return false;
        out.items.push_back(TextValue(in.ulPropTag, in.Value.lpszW).items.at(0));
        return true;
    case PT_STRING8: {
        if (!in.Value.lpszA)
            return false;
        const BYTE* text = reinterpret_cast<const BYTE*>(in.Value.lpszA);
        out.items.emplace_back(text, text + std::strlen(in.Value.lpszA));
        return true;
    }
    case PT_BINARY:
        // A count of zero is accepted with a null pointer and stores one empty item, which keeps
        // the rule that a single value has exactly one item.
        if (in.Value.bin.cb && !in.Value.bin.lpb)
            return false;
        out.items.emplace_back(in.Value.bin.lpb, in.Value.bin.lpb + in.Value.bin.cb);
        return true;
    case PT_MV_UNICODE:
    case PT_MV_STRING8:
    case PT_MV_BINARY:
        if (in.Value.MVszW.cValues == 0 || !in.Value.MVszW.lppszW)
            return false;
        for (ULONG i = 0; i < in.Value.MVszW.cValues; ++i) {
            if (type == PT_MV_UNICODE) {
                const wchar_t* text = in.Value.MVszW.lppszW[i];
                if (!text)
                    return false;
                const BYTE* bytes = reinterpret_cast<const BYTE*>(text);
                out.items.emplace_back(bytes, bytes + std::wcslen(text) * 2);
            } else if (type == PT_MV_STRING8) {
                const char* text = in.Value.MVszA.lppszA[i];
                if (!text)
                    return false;
                out.items.emplace_back(reinterpret_cast<const BYTE*>(text),
                                       reinterpret_cast<const BYTE*>(text) + std::strlen(text));
            } else {
                const SBinary& bin = in.Value.MVbin.lpbin[i];
                out.items.emplace_back(bin.lpb, bin.lpb + bin.cb);
            }
        }
        return true;
    default:
        return false;
    }
}

// Entry i of the result answers tag i of the request, so order and duplicates are kept. On failure
// count and values stay untouched; on success the caller frees the array, and the texts go with
// it.
HRESULT AnswerProps(Session& session, const std::map<ULONG, StoredValue>& props, LPSPropTagArray tags,
                    ULONG* count, LPSPropValue* values)
{
    if (!count || !values)
        return MAPI_E_INVALID_PARAMETER;
    std::vector<ULONG> wanted;
    if (tags) {
        wanted.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
    } else {
        for (const auto& [id, value] : props)
            wanted.push_back(value.tag);
    }
    void* root = nullptr;
    SCODE sc = session.allocator.Allocate(static_cast<ULONG>(sizeof(SPropValue) * (wanted.size() + 1)), &root);
    if (FAILED(sc))
        return sc;
    bool missing = false;
    auto* out = static_cast<LPSPropValue>(root);
    for (size_t i = 0; i < wanted.size() && SUCCEEDED(sc); ++i) {
        // The lookup uses the id alone and leaves the type to CopyOut, so a request for 0x3001001E
        // finds a value stored as 0x3001001F.
        auto it = props.find(PROP_ID(wanted[i]));
        sc = CopyOut(session, it == props.end() ? nullptr : &it->second, wanted[i], out[i], root, &missing);
    }
    // Freeing the root also drops the blocks that earlier entries hung below it.
    if (FAILED(sc)) {
        session.allocator.Free(root);
        return sc;
    }
    *count = static_cast<ULONG>(wanted.size());
    *values = out;
    // The warning is a success code: the array is valid and must be freed, and entries of type
    // PT_ERROR tell what is missing.
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// A null out means the caller does not want the problems, which is no error. The array is a root
// of its own and is freed apart from other answers.
SCODE MakeProblems(Session& session, const std::vector<SPropProblem>& problems, LPSPropProblemArray* out)
{
    if (!out)
        return S_OK;
    *out = nullptr;
    if (problems.empty())
        return S_OK;
    void* block = nullptr;
    SCODE sc = session.allocator.Allocate(static_cast<ULONG>(CbNewSPropProblemArray(problems.size())), &block);
    if (FAILED(sc))
        return sc;
    auto* array = static_cast<LPSPropProblemArray>(block);
    array->cProblem = static_cast<ULONG>(problems.size());
    for (size_t i = 0; i < problems.size(); ++i)
        array->aProblem[i] = problems[i];
    *out = array;
    return S_OK;
}

StoredValue LongValue(ULONG tag, LONG value)
{
    return BinaryValue(tag, &value, sizeof(value));
}

// Makes one item even for a size of zero, so the items.at(0) calls in CopyOut find something.
StoredValue BinaryValue(ULONG tag, const void* data, size_t size)
{
    StoredValue value;
    value.tag = tag;
    value.items.emplace_back(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    return value;
}

// The tag should be of type PT_UNICODE, since the bytes are UTF-16 without a terminator: "Ann"
// becomes 6 bytes.
StoredValue TextValue(ULONG tag, const std::wstring& text)
{
    return BinaryValue(tag, text.data(), text.size() * sizeof(wchar_t));
}

// The id goes in with the machine's byte order: contact 5 gives 5A 57 41 42 05 00 00 00. For the
// container the id must be 0, or ParseEntryId will not know it again.
void MakeEntryId(BYTE (&out)[kEntryIdSize], bool container, ULONG id)
{
    out[0] = 'Z';
    out[1] = 'W';
    out[2] = 'A';
    out[3] = container ? 'P' : 'B';
    std::memcpy(out + 4, &id, sizeof(id));
}

int ParseEntryId(ULONG size, const void* entryId, ULONG& id)
{
    if (size != kEntryIdSize || !entryId)
        return 0;
    const BYTE* bytes = static_cast<const BYTE*>(entryId);
    if (std::memcmp(bytes, "ZWA", 3) != 0)
        return 0;
    // Copied rather than read through a cast, because a caller's bytes need not be aligned. The id
    // is written even if the result turns out to be 0, so it counts only with a result of 1.
    std::memcpy(&id, bytes + 4, sizeof(id));
    if (bytes[3] == 'P' && id == 0)
        return 2;
    return bytes[3] == 'B' && id != 0 ? 1 : 0;
}

} // namespace wabsim
