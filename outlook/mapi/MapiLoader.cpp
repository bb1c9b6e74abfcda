/*
 * Binds MAPI at run time through one lazily made proxy and builds the table, property and text
 * helpers on it. The helpers reach the entry points through GetMapi32Proxy, whose pointers are
 * null after a failed load, so the row functions test the ones they need first. Buffers that MAPI
 * returns go back through the proxy's MAPIFreeBuffer, so the proxy has to outlive them.
 */
#include "outlook/mapi/MapiLoader.h"

#include <cstddef>
#include <vector>

namespace mmapi_utils {

std::string ToAnsi(const std::wstring& text)
{
    // WideCharToMultiByte fails on a length of zero, so empty text is answered before the call.
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

const SPropValue* RowColumn(const SRow& row, ULONG index, ULONG tag)
{
    // MAPI marks a column it cannot supply with the type PT_ERROR, so comparing the whole tag,
    // type included, also rejects missing values.
    return index < row.cValues && row.lpProps[index].ulPropTag == tag ? &row.lpProps[index] : nullptr;
}

} // namespace mmapi_utils

using mmapi_utils::ToAnsi;

namespace {

Mapi32Proxy* g_proxy = nullptr;

template <class T>
void Take(HMODULE module, const char* name, T& entry)
{
    // An export that is not there leaves its entry null, which HasAllEntryPoints then reports.
    entry = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring FromAnsi(const char* text)
{
    if (!text || !*text)
        return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(size > 0 ? size : 0, L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), size);
        // A length of -1 makes the count include the terminator: "abc" gives 4, and the text is
        // cut back to 3.
        out.resize(size - 1);
    }
    return out;
}

} // namespace

Mapi32Proxy::~Mapi32Proxy()
{
    Unload();
}

void Mapi32Proxy::Unload()
{
    // The entries point into the module, so they are cleared along with it.
    if (module)
        FreeLibrary(module);
    module = nullptr;
    MAPIInitialize = nullptr;
    MAPIUninitialize = nullptr;
    MAPIAdminProfiles = nullptr;
    MAPILogonEx = nullptr;
    MAPIAllocateBuffer = nullptr;
    MAPIFreeBuffer = nullptr;
    OpenStreamOnFile = nullptr;
}

bool Mapi32Proxy::Load()
{
    Unload();
    module = LoadLibraryW(L"mapi32.dll");
    if (module) {
        Take(module, "MAPIInitialize", MAPIInitialize);
        Take(module, "MAPIUninitialize", MAPIUninitialize);
        Take(module, "MAPIAdminProfiles", MAPIAdminProfiles);
        Take(module, "MAPILogonEx", MAPILogonEx);
        Take(module, "MAPIAllocateBuffer", MAPIAllocateBuffer);
        Take(module, "MAPIFreeBuffer", MAPIFreeBuffer);
        Take(module, "OpenStreamOnFile", OpenStreamOnFile);
    }
    return HasAllEntryPoints();
}

bool Mapi32Proxy::HasAllEntryPoints() const
{
    return module && MAPIInitialize && MAPIUninitialize && MAPIAdminProfiles && MAPILogonEx && MAPIAllocateBuffer &&
           MAPIFreeBuffer && OpenStreamOnFile;
}

Mapi32Proxy* GetMapi32Proxy()
{
    if (!g_proxy) {
        g_proxy = new Mapi32Proxy;
        // The result is not looked at: a failed load still gives a proxy, and later calls return
        // that one without trying again.
        g_proxy->Load();
    }
    return g_proxy;
}

void ReleaseMapi32Proxy()
{
    delete g_proxy;
    // Cleared so that the next GetMapi32Proxy makes and loads a new proxy.
    g_proxy = nullptr;
}

namespace mmapi_utils {

HRESULT MapiQueryAllRows(IMAPITable* table, SPropTagArray* columns, SRestriction* restriction,
                         SSortOrderSet* sortOrder, ULONG maxRows, SRowSet** rows)
{
    if (!table || !rows)
        return E_POINTER;
    *rows = nullptr;
    HRESULT hr = S_OK;
    if (columns && FAILED(hr = table->SetColumns(columns, 0)))
        return hr;
    if (restriction && FAILED(hr = table->Restrict(restriction, 0)))
        return hr;
    if (sortOrder && FAILED(hr = table->SortTable(sortOrder, 0)))
        return hr;
    // MAPI hands a large table out in parts: one call may give fewer rows
    // than asked, so the reading goes on until a call gives none. Rows read
    // are passed over, and the cursor goes back to where it stood.
    Mapi32Proxy* mapi = GetMapi32Proxy();
    if (!mapi->MAPIAllocateBuffer || !mapi->MAPIFreeBuffer)
        return MAPI_E_NOT_INITIALIZED;
    // With maxRows 0 the limit is 0x0FFFFFFF, which stays positive as a LONG; a negative count
    // would make QueryRows read backwards.
    const ULONG wanted = maxRows ? maxRows : 0x0FFFFFFF;
    std::vector<SRow> taken;
    auto dropTaken = [&]() {
        for (SRow& row : taken)
            if (row.lpProps)
                mapi->MAPIFreeBuffer(row.lpProps);
        taken.clear();
    };
    while (taken.size() < wanted) {
        SRowSet* batch = nullptr;
        const LONG ask = static_cast<LONG>(wanted - taken.size());
        while ((hr = table->QueryRows(ask, 0, &batch)) == MAPI_E_BUSY) {
            if (table->WaitForCompletion(0, 1000, nullptr) == MAPI_E_NO_SUPPORT) {
                // A failure code replaces the busy one, so the check below drops the rows and ends
                // the reading.
                hr = MAPI_E_NO_SUPPORT;
                break;
            }
        }
        if (FAILED(hr)) {
            if (batch)
                MapiFreeRows(batch);
            dropTaken();
            return hr;
        }
        const ULONG got = batch ? batch->cRows : 0;
        try {
            for (ULONG i = 0; i < got; ++i) {
                // The property array changes owner here. If push_back throws, this row is still
                // the batch's and MapiFreeRows frees it; the rows moved earlier are null in the
                // batch, so dropTaken alone frees them.
                taken.push_back(batch->aRow[i]);
                batch->aRow[i].lpProps = nullptr;
            }
        } catch (...) {
            batch->cRows = got;
            MapiFreeRows(batch);
            dropTaken();
            return MAPI_E_NOT_ENOUGH_MEMORY;
        }
        // Frees the set alone, since its property arrays now belong to taken.
        if (batch)
            mapi->MAPIFreeBuffer(batch);
        if (got == 0)
            break;
    }
    if (!taken.empty())
        table->SeekRow(BOOKMARK_CURRENT, -static_cast<LONG>(taken.size()), nullptr);
    SRowSet* all = nullptr;
    const size_t count = taken.size();
    // The size is counted from the start of aRow, with room for at least one row: 0 and 1 rows
    // take the same space, and an empty table still gives a set with cRows 0.
    const ULONG size = static_cast<ULONG>(offsetof(SRowSet, aRow) + sizeof(SRow) * (count ? count : 1));
    if (FAILED(mapi->MAPIAllocateBuffer(size, reinterpret_cast<void**>(&all))) || !all) {
        dropTaken();
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    all->cRows = static_cast<ULONG>(count);
    // The set and each row's properties remain separate allocations, the layout MapiFreeRows takes
    // apart.
    for (size_t i = 0; i < count; ++i)
        all->aRow[i] = taken[i];
    *rows = all;
    return S_OK;
}

void MapiFreeRows(SRowSet* rows)
{
    if (!rows)
        return;
    Mapi32Proxy* mapi = GetMapi32Proxy();
    if (!mapi->MAPIFreeBuffer)
        return;
    for (ULONG i = 0; i < rows->cRows; ++i)
        if (rows->aRow[i].lpProps)
            mapi->MAPIFreeBuffer(rows->aRow[i].lpProps);
    mapi->MAPIFreeBuffer(rows);
}

HRESULT MapiGetOneProp(IMAPIProp* object, ULONG tag, SPropValue** value, ULONG flags)
{
    if (!value)
        return E_POINTER;
    *value = nullptr;
    if (!object)
        return E_POINTER;
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG count = 0;
    SPropValue* props = nullptr;
    const HRESULT hr = object->GetProps(reinterpret_cast<SPropTagArray*>(&tags), flags, &count, &props);
    // MAPI_W_ERRORS_RETURNED is a success code too, and comes with a PT_ERROR value, so only an
    // exact S_OK hands the buffer to the caller.
    if (hr == S_OK) {
        *value = props;
        return S_OK;
    }
    if (props && GetMapi32Proxy()->MAPIFreeBuffer)
        GetMapi32Proxy()->MAPIFreeBuffer(props);
    // One tag was asked for, so the warning concerns that property; whatever its error was, the
    // caller sees MAPI_E_NOT_FOUND.
    return hr == MAPI_W_ERRORS_RETURNED ? MAPI_E_NOT_FOUND : hr;
}

MapiText::MapiText(const std::wstring& text) : m_wide(text), m_narrow(ToAnsi(text)) {}

LPTSTR MapiText::In(bool unicode)
{
    // The pointer leads into this object and is good only while the MapiText lives.
    return unicode ? reinterpret_cast<LPTSTR>(m_wide.data()) : reinterpret_cast<LPTSTR>(m_narrow.data());
}

std::wstring MapiValueText(const SPropValue& value)
{
    switch (PROP_TYPE(value.ulPropTag)) {
    case PT_UNICODE:
        return value.Value.lpszW ? value.Value.lpszW : L"";
    case PT_STRING8:
        return FromAnsi(value.Value.lpszA);
    default:
        return {};
    }
}

bool MapiReadText(IMAPIProp* object, ULONG tag, bool unicode, std::wstring* text)
{
    text->clear();
    auto read = [&](bool wide) {
        SPropValue* value = nullptr;
        const HRESULT hr = MapiGetOneProp(object, TagInWidth(tag, wide), &value, WidthFlag(wide));
        if (hr == S_OK && value) {
            *text = MapiValueText(*value);
            GetMapi32Proxy()->MAPIFreeBuffer(value);
        }
        return hr;
    };
    HRESULT hr = read(unicode);
    if (hr == MAPI_E_BAD_CHARWIDTH || hr == MAPI_E_UNKNOWN_FLAGS || hr == MAPI_E_NOT_FOUND)
        hr = read(!unicode);
    return hr == S_OK;
}

} // namespace mmapi_utils
