/*
 * Loads Deskbolt.dll from a given folder and finds its entry points by name for the wrappers in
 * the header.
 */
#include "security/lock/DeskboltLibrary.h"

#include <string>

namespace {

// A missing name gives null, which the wrappers turn into 0. T is not checked against the
// library's real signature.
template <typename T>
T Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

bool DeskboltLibrary::Load(const wchar_t* folder)
{
    // Frees an earlier module and clears its pointers, so a failed load leaves nothing stale.
    Unload();
    const std::wstring path = std::wstring(folder ? folder : L"") + L"\\Deskbolt.dll";
    m_module = LoadLibraryW(path.c_str());
    if (!m_module)
        return false;
    m_desktopShow = Entry<OneArgument>(m_module, "Desktop_Show");
    m_dialogsShow = Entry<OneArgument>(m_module, "Dialogs_Show");
    m_taskbarShow = Entry<OneArgument>(m_module, "Taskbar_Show");
    m_altTab1Enable = Entry<OneArgument>(m_module, "AltTab1_Enable");
    m_altTab2Enable = Entry<TwoArguments>(m_module, "AltTab2_Enable");
    m_taskSwitchingEnable = Entry<OneArgument>(m_module, "TaskSwitching_Enable");
    return true;
}

void DeskboltLibrary::Unload()
{
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
    // These addresses pointed into the freed module.
    m_desktopShow = m_dialogsShow = m_taskbarShow = m_altTab1Enable = m_taskSwitchingEnable = nullptr;
    m_altTab2Enable = nullptr;
}
