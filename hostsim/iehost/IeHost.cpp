// hostsim_iehost: the stand-in browser as a program, for the checks.
//   hostsim_iehost load DLL          loads DLL; prints "loaded" or "error <n>"
//   hostsim_iehost fill URL          creates the band registered for the form
//                                    filler's CLSID (CoCreateInstance), sets a
//                                    band site, shows a page with a text field
//                                    "user" and a password field "pass" (in
//                                    no form), sends DocumentComplete and
//                                    prints "toolbar <class>", then
//                                    "put <field> <text>" per value set
// Exit code 0 done, 1 failed, 2 bad arguments.
#include "hostsim/iehost/StandInBrowser.h"

#include <objbase.h>
#include <ocidl.h>
#include <oleidl.h>

#include <cstdio>
#include <string>

namespace {

const CLSID kFormFiller = {0x3D7A52C1, 0x94E0, 0x4B6F, {0x8C, 0x21, 0x7F, 0x05, 0xE9, 0xB4, 0xA6, 0xD3}};
constexpr DISPID kDocumentComplete = 259;
constexpr DISPID kOnQuit = 253;

void Print(const std::wstring& text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    std::printf("%s\n", utf8.c_str());
}

int Load(const wchar_t* path)
{
    if (HMODULE module = ::LoadLibraryW(path)) {
        Print(L"loaded");
        ::FreeLibrary(module);
        return 0;
    }
    Print(L"error " + std::to_wstring(::GetLastError()));
    return 1;
}

int Fill(const wchar_t* url)
{
    if (FAILED(::CoInitialize(nullptr)))
        return 1;
    int result = 1;
    HWND window = ::CreateWindowExW(0, L"STATIC", L"Stand-in browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 480,
                                    160, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    IWebBrowser2* browser = StandInBrowser_Create(window);
    IObjectWithSite* band = nullptr;
    const HRESULT created = ::CoCreateInstance(kFormFiller, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                                               reinterpret_cast<void**>(&band));
    if (SUCCEEDED(created) && band) {
        IUnknown* site = StandInSite_Create(window, browser, 0);
        const HRESULT attached = band->SetSite(site);
        site->Release();
        IOleWindow* face = nullptr;
        HWND bar = nullptr;
        if (SUCCEEDED(band->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&face)))) {
            face->GetWindow(&bar);
            face->Release();
        }
        wchar_t name[64] = L"none";
        if (bar)
            ::GetClassNameW(bar, name, 64);
        Print(std::wstring(L"toolbar ") + name);
        StandInField fields[] = {{L"input", L"text", L"user", nullptr, L"", nullptr},
                                 {L"input", L"password", L"pass", nullptr, L"", nullptr}};
        StandInBrowser_Load(browser, url, L"", fields, 2);
        StandInBrowser_Fire(browser, kDocumentComplete);
        for (int i = 0; i < StandInBrowser_PutCount(browser); ++i)
            Print(L"put " + std::to_wstring(StandInBrowser_PutField(browser, i)) + L" " +
                  StandInBrowser_PutText(browser, i));
        StandInBrowser_Fire(browser, kOnQuit);
        band->SetSite(nullptr);
        band->Release();
        result = SUCCEEDED(attached) ? 0 : 1;
    } else {
        Print(L"error " + std::to_wstring(static_cast<unsigned long>(created)));
    }
    browser->Release();
    ::DestroyWindow(window);
    ::CoUninitialize();
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 2 ? argv[1] : L"";
    if (command == L"load")
        return Load(argv[2]);
    if (command == L"fill")
        return Fill(argv[2]);
    return 2;
}
