#pragma once
// The start-up window's part in the chooser tests: texts from the English
// language library beside the test program, the open-dialog stack and the
// splash. Installs itself as the control kit's host while it lives.
#include "ui/host/AppUiHost.h"

#include <string>
#include <vector>

class ChooserHost : public IAppUiHost {
public:
    ChooserHost();
    ~ChooserHost() override;
    std::wstring GetString(UINT id) override;
    void PushDialog(HWND window) override { stack.push_back(window); }
    void RemoveDialog(HWND window) override { std::erase(stack, window); }
    bool HideSplash() override
    {
        ++splashHides;
        return false;
    }

    std::vector<HWND> stack;
    int splashHides = 0;

private:
    HMODULE m_language = nullptr;
};

// Writes name in folder through a temporary file and a rename, so that a
// check script polling for it never reads it half written.
void WriteScreenFile(const std::wstring& folder, const std::wstring& name, const std::string& bytes);
