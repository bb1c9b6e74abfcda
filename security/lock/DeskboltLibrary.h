#pragma once
// The binding of the outside library Deskbolt.dll: its module and its six
// entry points. A call whose module or entry point is missing does nothing
// and answers 0.
#include <windows.h>

class DeskboltLibrary {
public:
    DeskboltLibrary() = default;
    DeskboltLibrary(const DeskboltLibrary&) = delete;
    DeskboltLibrary& operator=(const DeskboltLibrary&) = delete;
    ~DeskboltLibrary() { Unload(); }

    // Loads folder\Deskbolt.dll; true when the module loaded, even with an
    // entry point missing.
    bool Load(const wchar_t* folder);
    bool IsLoaded() const { return m_module != nullptr; }
    void Unload();

    int Desktop_Show(int show) { return Call(m_desktopShow, show); }
    int Dialogs_Show(int show) { return Call(m_dialogsShow, show); }
    int Taskbar_Show(int show) { return Call(m_taskbarShow, show); }
    int AltTab1_Enable(int enable) { return Call(m_altTab1Enable, enable); }
    int AltTab2_Enable(int reserved, int enable)
    {
        return m_module && m_altTab2Enable ? m_altTab2Enable(reserved, enable) : 0;
    }
    int TaskSwitching_Enable(int enable) { return Call(m_taskSwitchingEnable, enable); }

private:
    using OneArgument = int(__cdecl*)(int);
    using TwoArguments = int(__cdecl*)(int, int);

    int Call(OneArgument entry, int value) { return m_module && entry ? entry(value) : 0; }

    HMODULE m_module = nullptr;
    OneArgument m_desktopShow = nullptr;
    OneArgument m_dialogsShow = nullptr;
    OneArgument m_taskbarShow = nullptr;
    OneArgument m_altTab1Enable = nullptr;
    TwoArguments m_altTab2Enable = nullptr;
    OneArgument m_taskSwitchingEnable = nullptr;
};
