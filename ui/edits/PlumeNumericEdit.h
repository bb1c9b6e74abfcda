#pragma once
// An edit box for a decimal number up to a maximum: only digits, one '.'
// and backspace are typed; a value above the maximum becomes the maximum.
#include "ui/edits/PlumeEditBox.h"

class PlumeNumericEdit : public PlumeEditBox {
public:
    void SetMaxValue(float maximum) { m_max = maximum; }
    float GetMaxValue() const { return m_max; }
    // The first line (at most 10 characters) read as "%f"; 0 when it does not parse.
    float GetValue() const;
    // Replaces the text with the value formatted "%.2f".
    void SetValue(float value);

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnChar(UINT ch, UINT repeat, UINT flags);
    std::wstring FirstLine() const;

    float m_max = 0.0f;
};
