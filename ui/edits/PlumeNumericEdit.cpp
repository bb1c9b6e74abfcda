/*
 * Filters typed characters and reads the number back from the control's text, so no separate value
 * is kept.
 */
#include "ui/edits/PlumeNumericEdit.h"

#include <cwchar>

FW_BEGIN_MESSAGE_MAP(PlumeNumericEdit, PlumeEditBox)
    FW_ON(WM_CHAR, OnChar)
FW_END_MESSAGE_MAP()

namespace {

constexpr int kLineChars = 10;

}  // namespace

std::wstring PlumeNumericEdit::FirstLine() const
{
    wchar_t line[kLineChars + 1] = {};
    *reinterpret_cast<WORD*>(line) = kLineChars;
    const LRESULT n = SendMessage(EM_GETLINE, 0, reinterpret_cast<LPARAM>(line));
    // EM_GETLINE adds no terminating null, so the returned count sets the length.
    return std::wstring(line, n > 0 && n <= kLineChars ? static_cast<size_t>(n) : 0);
}

float PlumeNumericEdit::GetValue() const
{
    float value = 0.0f;
    const std::wstring line = FirstLine();
    if (line.empty() || std::swscanf(line.c_str(), L"%f", &value) != 1)
        return 0.0f;
    return value;
}

void PlumeNumericEdit::SetValue(float value)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%.2f", static_cast<double>(value));
    SetSel(0, -1);
    ReplaceSel(text);
    SendMessage(EM_SCROLLCARET);
}

void PlumeNumericEdit::OnChar(UINT ch, UINT, UINT)
{
    if (ch >= L'0' && ch <= L'9') {
        // The digit goes in first and the result is checked afterwards: with a maximum of 100,
        // typing 5 after "100" gives 1005, which SetValue turns into "100.00".
        Default();
        if (GetValue() > m_max)
            SetValue(m_max);
    } else if (ch == L'.') {
        // Characters that match no branch are dropped because Default is not called.
        if (FirstLine().find(L'.') == std::wstring::npos)
            Default();
    } else if (ch == VK_BACK) {
        Default();
    }
}
