/*
 * Creates a rich edit control and wraps its messages. Create first makes sure riched20.dll is
 * loaded, because that library registers the window class. RTF goes in as a pull: SetRtf hands the
 * control a callback and a cookie, and the control calls ReadStream until the text is used up.
 */
#include "platform/framework/controls/RichEdit.h"

#include "platform/win32/Handle.h"

#include <richedit.h>

namespace fw {

namespace {

struct StreamSource {
    const std::string* text;
    size_t offset;
};

// Copies the next piece and advances offset. For 10000 bytes read in blocks of 4096, the calls
// deliver 4096, 4096 and 1808; a further call delivers 0, which marks the end. The return value 0
// means no error.
DWORD CALLBACK ReadStream(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read)
{
    auto* source = reinterpret_cast<StreamSource*>(cookie);
    size_t left = source->text->size() - source->offset;
    size_t n = left < static_cast<size_t>(size) ? left : static_cast<size_t>(size);
    source->text->copy(reinterpret_cast<char*>(buffer), n, source->offset);
    source->offset += n;
    *read = static_cast<LONG>(n);
    return 0;
}

} // namespace

bool RichEdit::LoadLibrary()
{
    // The static is initialised once, so a failed load is remembered too and later calls return
    // false without another try.
    static const win32::ModuleHandle module(::LoadLibraryW(L"riched20.dll"));
    return module.IsValid();
}

bool RichEdit::Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle)
{
    if (!LoadLibrary())
        return false;
    return Window::Create(RICHEDIT_CLASSW, L"", style, rect, parent, id, exStyle);
}

DWORD RichEdit::SetEventMask(DWORD mask)
{
    return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask)));
}

COLORREF RichEdit::SetBackgroundColor(COLORREF color)
{
    return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(color)));
}

void RichEdit::SetSel(LONG start, LONG end)
{
    CHARRANGE range{start, end};
    SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

void RichEdit::ReplaceSel(const std::wstring& text)
{
    // FALSE means the replacement cannot be undone by the user.
    SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void RichEdit::SetReadOnly(bool readOnly)
{
    SendMessage(EM_SETREADONLY, readOnly ? TRUE : FALSE);
}

bool RichEdit::SetRtf(const std::string& rtf)
{
    StreamSource source{&rtf, 0};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    stream.pfnCallback = &ReadStream;
    // The stream is read entirely inside this call, which is why source can sit on the stack and
    // point at the caller's string.
    SendMessage(EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    return stream.dwError == 0;
}

} // namespace fw
