// sigilboxreg.exe: registers ("/register") or unregisters ("/unregister")
// the form filler SigilboxIE.dll as a COM server, found by the standard
// library search (this program's folder first). Its result goes to the exit
// code (the HRESULT) and to "result" of section "sigilboxreg" in the ini
// file beside it ("0" for S_OK, else "1"). No window; texts none.
#include <windows.h>

#include <objbase.h>

#include <cstring>

namespace {

HRESULT LastErrorAsResult()
{
    const DWORD error = ::GetLastError();
    return static_cast<HRESULT>(error) > 0 ? HRESULT_FROM_WIN32(error) : static_cast<HRESULT>(error);
}

} // namespace

// Loads `name` and calls its DllRegisterServer or DllUnregisterServer
// (COM is not initialised first: the entry does what it needs).
HRESULT CallRegistrationEntry(const char* name, bool registering)
{
    HMODULE library = ::LoadLibraryA(name);
    if (!library)
        return LastErrorAsResult();
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(
        ::GetProcAddress(library, registering ? "DllRegisterServer" : "DllUnregisterServer")));
    const HRESULT hr = entry ? entry() : LastErrorAsResult();
    ::CoFreeLibrary(library);
    return hr;
}

HRESULT RegisterFormFillerMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    const char* line = commandLine ? commandLine : "";
    HRESULT hr = E_INVALIDARG;
    if (std::strstr(line, "/register"))
        hr = CallRegistrationEntry("sigilboxie.dll", true);
    else if (std::strstr(line, "/unregister"))
        hr = CallRegistrationEntry("sigilboxie.dll", false);

    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length >= 3 && length < MAX_PATH) {
        std::memcpy(path + length - 3, "ini", 3);
        ::WritePrivateProfileStringA("sigilboxreg", "result", hr == S_OK ? "0" : "1", path);
    }
    return hr;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    return static_cast<int>(RegisterFormFillerMain(instance, previous, commandLine, show));
}
