/*
 * Moves values between dialog controls and caller-owned variables. A binding call stores a pair of
 * lambdas under a control id, both holding a reference to the variable; Load runs the first of
 * each pair and Save the second, in the order of binding. Save stops at the first lambda that
 * returns false, which only number entries can do.
 */
#include "platform/framework/dialogs/ValueBinding.h"

#include <cerrno>
#include <cwchar>

namespace fw {

namespace {

std::wstring TextOf(HWND control)
{
    // One extra character makes room for the terminator. The reported length can exceed the real
    // one, so the string is cut to what was copied.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    const int n = ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

} // namespace

void ValueBinding::Text(UINT id, std::wstring& value)
{
    m_entries.push_back({id, [&value](HWND c) { ::SetWindowTextW(c, value.c_str()); },
                         [&value](HWND c) {
                             value = TextOf(c);
                             return true;
                         }});
}

void ValueBinding::Number(UINT id, int& value, int min, int max)
{
    m_entries.push_back({id, [&value](HWND c) { ::SetWindowTextW(c, std::to_wstring(value).c_str()); },
                         [&value, min, max](HWND c) {
                             const std::wstring text = TextOf(c);
                             wchar_t* end = nullptr;
                             // wcstol sets errno on overflow but does not clear it, so an old
                             // error would otherwise reject a good number.
                             errno = 0;
                             const long number = std::wcstol(text.c_str(), &end, 10);
                             // Empty text needs its own test, since end then already points at the
                             // terminator. With the range 1 to 100, "12" is stored; "12x" fails on
                             // *end, "101" on the range, and a number too large for long on errno.
                             // Leading blanks are accepted, trailing ones are not.
                             if (text.empty() || errno != 0 || *end != L'\0' || number < min || number > max)
                                 return false;
                             value = static_cast<int>(number);
                             return true;
                         }});
}

void ValueBinding::Check(UINT id, bool& value)
{
    m_entries.push_back({id, [&value](HWND c) { ::SendMessageW(c, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0); },
                         [&value](HWND c) {
                             // The third, indeterminate state of a check box is read as false.
                             value = ::SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
                             return true;
                         }});
}

void ValueBinding::ComboIndex(UINT id, int& value)
{
    // An index of -1 clears the selection, matching what CB_GETCURSEL returns when nothing is
    // selected.
    m_entries.push_back({id, [&value](HWND c) { ::SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(value), 0); },
                         [&value](HWND c) {
                             value = static_cast<int>(::SendMessageW(c, CB_GETCURSEL, 0, 0));
                             return true;
                         }});
}

void ValueBinding::Load(HWND dialog) const
{
    for (const Entry& e : m_entries) {
        if (HWND c = ::GetDlgItem(dialog, static_cast<int>(e.id)))
            e.load(c);
    }
}

bool ValueBinding::Save(HWND dialog) const
{
    for (const Entry& e : m_entries) {
        HWND c = ::GetDlgItem(dialog, static_cast<int>(e.id));
        // A control absent from this dialog is skipped: its value stays as it was and Save can
        // still succeed.
        if (c == nullptr)
            continue;
        if (!e.save(c)) {
            ::SetFocus(c);
            return false;
        }
    }
    return true;
}

} // namespace fw
