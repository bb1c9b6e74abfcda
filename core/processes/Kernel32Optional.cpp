/*
 * Fills the table by asking KERNEL32 for each name once, in the constructor that Instance
 * triggers.
 */
#include "core/processes/Kernel32Optional.h"

namespace {
// Fn is deduced from the field, so the cast always has the field's own signature.
template <class Fn>
void Take(HMODULE module, const char* name, Fn& out)
{
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
} // namespace

const Kernel32Optional& Kernel32Optional::Instance()
{
    // C++ runs this initialisation once even when several threads arrive together.
    static const Kernel32Optional instance;
    return instance;
}

Kernel32Optional::Kernel32Optional()
{
    module = LoadLibraryW(L"KERNEL32.DLL");
    // The pointers then keep their null initialisers, as if every function were missing.
    if (!module)
        return;
    Take(module, "Process32NextW", process32Next);
    Take(module, "Process32FirstW", process32First);
    Take(module, "Module32FirstW", module32First);
    Take(module, "GetComputerNameExW", getComputerNameEx);
    Take(module, "GetFileSizeEx", getFileSizeEx);
    Take(module, "EnumLanguageGroupLocalesW", enumLanguageGroupLocales);
    Take(module, "EnumSystemLanguageGroupsW", enumSystemLanguageGroups);
    Take(module, "IsValidLanguageGroup", isValidLanguageGroup);
    Take(module, "GetProcessId", getProcessId);
}

Kernel32Optional::~Kernel32Optional()
{
    if (module)
        FreeLibrary(module);
}
