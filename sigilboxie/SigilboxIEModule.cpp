// SigilboxIE.dll: its entry point, class factory and registration.
#include "platform/com/ComServer.h"
#include "platform/com/RegistryScript.h"
#include "platform/framework/windows/Module.h"
#include "sigilboxie/SigilboxIERes.h"
#include "sigilboxie/ToolBandIE.h"

#include <comcat.h>
#include <oleauto.h>
#include <shlguid.h>

#include <algorithm>
#include <cwctype>
#include <string>

using sigilboxie::CLSID_ToolBandIE;

namespace {

constexpr UINT kRegistryScript = 101;
// The desk band component category.
constexpr CATID kDeskBandCategory = {0x00021493, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::wstring ModulePath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(fw::CodeModule(), path, MAX_PATH);
    // A path that does not fit returns MAX_PATH and a failure returns 0. Both give an empty
    // string, never a cut-off path.
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

// Registering and unregistering use the same script, with this DLL's path as MODULE; the flag
// chooses the direction.
HRESULT RunScript(bool registering)
{
    std::wstring script;
    if (!com::LoadRegistryScript(fw::CodeModule(), kRegistryScript, script))
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    return com::RunRegistryScript(script, {{L"MODULE", ModulePath()}}, registering);
}

void RegisterDeskBandCategory()
{
    // Fails when the thread already runs COM in another mode. The work still goes ahead then, but
    // CoUninitialize must be left out, as it balances successful calls only.
    const HRESULT init = ::CoInitialize(nullptr);
    {
        // The inner block releases the pointer before COM is shut down.
        com::ComPtr<ICatRegister> categories;
        if (SUCCEEDED(::CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_ICatRegister, categories.PutVoid())) &&
            categories) {
            CATID category = kDeskBandCategory;
            categories->RegisterClassImplCategories(CLSID_ToolBandIE, 1, &category);
        }
    }
    if (SUCCEEDED(init))
        ::CoUninitialize();
}

} // namespace

// Windows Explorer never loads the form filler. Nothing else happens here:
// the store library is bound at its first use, never under the loader lock.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    // The host is checked only when the process loads the DLL.
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring host(path, length < MAX_PATH ? length : 0);
    // Lower case makes the search independent of spelling: "C:\Windows\Explorer.EXE" matches,
    // while "iexplore.exe" does not, having no "r" before the dot. FALSE makes the load fail.
    std::transform(host.begin(), host.end(), host.begin(), [](wchar_t c) { return std::towlower(c); });
    if (host.find(L"explorer.exe") != std::wstring::npos)
        return FALSE;
    ::DisableThreadLibraryCalls(module);
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    return com::CanUnloadNow();
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    return com::ClassFactory::GetClassObject(clsid, CLSID_ToolBandIE, &sigilboxie::CToolBandIE::Create, iid, out);
}

// Runs the script, then registers the type library held in this DLL, then the category, each only
// if the step before succeeded. The category's own outcome does not affect the result. Exceptions
// are caught because they must not cross the COM boundary.
STDAPI DllRegisterServer()
{
    try {
        HRESULT hr = RunScript(true);
        if (SUCCEEDED(hr)) {
            com::ComPtr<ITypeLib> library;
            hr = ::LoadTypeLibEx(ModulePath().c_str(), REGKIND_REGISTER, library.Put());
        }
        if (SUCCEEDED(hr))
            RegisterDeskBandCategory();
        return hr;
    } catch (...) {
        return E_FAIL;
    }
}

STDAPI DllUnregisterServer()
{
    try {
        const HRESULT hr = RunScript(false);
        // Runs even when the script failed, so that as much as possible is removed; the script's
        // error is the one reported first.
        const HRESULT library = ::UnRegisterTypeLib(sigilboxie::LIBID_SIGILBOXIELib, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
        return FAILED(hr) ? hr : library;
    } catch (...) {
        return E_FAIL;
    }
}
