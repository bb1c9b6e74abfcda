#pragma once
// ValueBinding: ties a dialog's controls to the values of a settings page,
// so that one call fills the controls and one reads them back. The values
// must outlive the binding. UI thread.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace fw {

class ValueBinding {
public:
    // An edit box or any window text.
    void Text(UINT id, std::wstring& value);
    // An edit box holding a number; Save fails (false) on text that is not
    // a number in [min, max], focusing the control and leaving `value`.
    void Number(UINT id, int& value, int min, int max);
    // A check box or a radio button.
    void Check(UINT id, bool& value);
    // The selected index of a combo box list (-1: none).
    void ComboIndex(UINT id, int& value);

    // Values to controls.
    void Load(HWND dialog) const;
    // Controls to values; false at the first control whose text is not valid
    // (the values before it are stored, the rest are not).
    bool Save(HWND dialog) const;

private:
    struct Entry {
        UINT id;
        std::function<void(HWND)> load;
        std::function<bool(HWND)> save;
    };
    std::vector<Entry> m_entries;
};

} // namespace fw
