#pragma once
// MAPI reached at run time: the process-wide loader of "mapi32.dll" and its
// seven entry points, the table and property reads every object of the
// Outlook layer makes, and the character-width rule of its calls.
#include "platform/mapi/MapiNames.h"

#include <mapiutil.h>

#include <string>

class Mapi32Proxy {
public:
    Mapi32Proxy() = default;
    Mapi32Proxy(const Mapi32Proxy&) = delete;
    Mapi32Proxy& operator=(const Mapi32Proxy&) = delete;
    virtual ~Mapi32Proxy();

    // Frees a loaded module, then loads "mapi32.dll" by its plain name and
    // takes the seven entry points; true only when all of them are there.
    bool Load();
    bool HasAllEntryPoints() const;

    LPMAPIINITIALIZE MAPIInitialize = nullptr;
    LPMAPIUNINITIALIZE MAPIUninitialize = nullptr;
    LPMAPIADMINPROFILES MAPIAdminProfiles = nullptr;
    LPMAPILOGONEX MAPILogonEx = nullptr;
    LPMAPIALLOCATEBUFFER MAPIAllocateBuffer = nullptr;
    LPMAPIFREEBUFFER MAPIFreeBuffer = nullptr;
    LPOPENSTREAMONFILE OpenStreamOnFile = nullptr;
    HMODULE module = nullptr;

private:
    void Unload();
};

// The process-wide instance, made and loaded on first use (it stays whatever
// the load gave); ReleaseMapi32Proxy deletes it.
Mapi32Proxy* GetMapi32Proxy();
void ReleaseMapi32Proxy();

namespace mmapi_utils {

// SetColumns, Restrict and SortTable for what is given, then all rows (or
// maxRows) from the cursor on, read in as many calls as the table takes
// (until one gives no rows), the cursor left where it was; a busy table is
// waited on in steps of one second until it answers or the wait is not
// supported. On failure nothing is returned.
HRESULT MapiQueryAllRows(IMAPITable* table, SPropTagArray* columns, SRestriction* restriction,
                         SSortOrderSet* sortOrder, ULONG maxRows, SRowSet** rows);
// Frees every row and the set through MAPIFreeBuffer; null is allowed.
void MapiFreeRows(SRowSet* rows);
// One property; a missing one is MAPI_E_NOT_FOUND with nothing to free.
HRESULT MapiGetOneProp(IMAPIProp* object, ULONG tag, SPropValue** value, ULONG flags);

// The width rule: call(unicode) is made in the manager's width, and once
// more in the other when MAPI refuses the width or the flags.
template <class Call>
HRESULT MapiCallInWidth(bool unicode, Call&& call)
{
    HRESULT hr = call(unicode);
    if (hr == MAPI_E_BAD_CHARWIDTH || hr == MAPI_E_UNKNOWN_FLAGS)
        hr = call(!unicode);
    return hr;
}

// The published identifiers of the interfaces the layer asks for by IID.
inline constexpr IID kIidMapiTable = {0x00020301, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIidMapiFolder = {0x0002030C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

inline ULONG WidthFlag(bool unicode) { return unicode ? MAPI_UNICODE : 0; }
// A string property tag in the width asked.
inline ULONG TagInWidth(ULONG tag, bool unicode) { return CHANGE_PROP_TYPE(tag, (unicode ? PT_UNICODE : PT_STRING8)); }

// A wide text held in both widths for calls made in either (the ANSI form in
// the current ANSI code page).
class MapiText {
public:
    explicit MapiText(const std::wstring& text);
    // The form a call in this width takes, as MAPI's LPTSTR.
    LPTSTR In(bool unicode);

private:
    std::wstring m_wide;
    std::string m_narrow;
};

// A wide text in the current ANSI code page.
std::string ToAnsi(const std::wstring& text);
// The value of a row's column when it came back with that tag, else null.
const SPropValue* RowColumn(const SRow& row, ULONG index, ULONG tag);

// The text of a string value of either width; empty for any other.
std::wstring MapiValueText(const SPropValue& value);

// A string property read in the width asked, and once more in the other on a
// refused width or when it is not found in the first; false when it is not
// there in either (text then empty).
bool MapiReadText(IMAPIProp* object, ULONG tag, bool unicode, std::wstring* text);

} // namespace mmapi_utils
