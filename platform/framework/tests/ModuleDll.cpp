// A DLL built on the framework, as the password store and the form filler
// are: its windows, classes and dialog templates are its own.
#include "platform/framework/dialogs/Dialog.h"
#include "platform/framework/windows/Module.h"

#include "platform/framework/tests/resource.h"

// 1 when a default-class window of this DLL and a dialog from this DLL's own
// template could be made.
extern "C" __declspec(dllexport) int MakeModuleWindows()
{
    int made = 0;
    {
        fw::Window window;
        if (window.Create(nullptr, L"dll", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0) &&
            reinterpret_cast<HMODULE>(::GetClassLongPtrW(window.Hwnd(), GCLP_HMODULE)) == fw::CodeModule())
            ++made;
        window.DestroyWindow();
    }
    {
        fw::Dialog dialog(IDD_DLL_ONLY);
        if (dialog.Create())
            ++made;
        dialog.DestroyWindow();
    }
    return made == 2 && fw::ResourceModule() == fw::CodeModule() ? 1 : 0;
}

// What the unloading of the DLL does (this build's DLLs stay loaded once
// loaded: the static thread runtime pins them).
extern "C" __declspec(dllexport) void ForgetModuleClasses()
{
    fw::UnregisterWindowClasses();
}
