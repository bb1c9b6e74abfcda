// The band's toolbar in a window of its own with its menu open, for the
// screenshot check: sigilboxie-gallery READY DONE. Once the menu shows, a
// helper thread writes READY (the screen rectangle around toolbar and menu,
// a probe line "x y r g b what" on the button's image, "end") and closes
// the menu when DONE exists; the program then ends.
#include "sigilbox/SigilboxLibrary.h"
#include "sigilboxie/ReflectionWnd.h"
#include "sigilboxie/SigilboxIERes.h"

#include <commctrl.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

HWND WaitForMenu()
{
    for (int i = 0; i < 1000; ++i) {
        HWND menu = ::FindWindowW(L"#32768", nullptr);
        if (menu && ::IsWindowVisible(menu))
            return menu;
        ::Sleep(20);
    }
    return nullptr;
}

void Report(const std::wstring& ready, const std::wstring& done, HWND site, HWND bar)
{
    HWND menu = WaitForMenu();
    if (!menu)
        return;
    ::Sleep(600);
    RECT siteRect{}, menuRect{};
    ::GetWindowRect(site, &siteRect);
    ::GetWindowRect(menu, &menuRect);
    const std::wstring part = ready + L".part";
    if (FILE* out = _wfopen(part.c_str(), L"w")) {
        std::fprintf(out, "%ld %ld %ld %ld\n", siteRect.left, siteRect.top,
                     menuRect.right > siteRect.right ? menuRect.right : siteRect.right,
                     menuRect.bottom > siteRect.bottom ? menuRect.bottom : siteRect.bottom);
        // A pixel of the key in the button's image: bitmap pixel 4, 2, the
        // image drawn 5, 3 from the button's corner in list style.
        RECT button{};
        ::SendMessageW(bar, TB_GETRECT, ID_SIGILBOXIE_SAVE, reinterpret_cast<LPARAM>(&button));
        ::MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&button), 2);
        std::fprintf(out, "%ld %ld 214 160 38 key of the button image\n", button.left + 9, button.top + 5);
        std::fprintf(out, "end\n");
        std::fclose(out);
        ::MoveFileExW(part.c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    for (int i = 0; i < 6000 && ::GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(20);
    ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 3)
        return 2;
    HWND site = ::CreateWindowExW(0, L"STATIC", L"Sigil Box band", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 360, 200,
                                  nullptr, nullptr, instance, nullptr);
    sigilbox::SigilboxLibrary none;
    sigilboxie::CReflectionWnd band(none);
    RECT client{};
    ::GetClientRect(site, &client);
    if (!band.Create(site, client))
        return 1;
    // The browser moves the toolbar into its rebar; here it goes straight
    // onto the site window.
    ::SetParent(band.ToolBar().Hwnd(), site);
    ::SendMessageW(band.ToolBar().Hwnd(), TB_SETPARENT, reinterpret_cast<WPARAM>(band.Hwnd()), 0);
    ::UpdateWindow(site);
    std::thread reporter(Report, std::wstring(argv[1]), std::wstring(argv[2]), site, band.ToolBar().Hwnd());
    NMTOOLBARW notify{};
    notify.hdr.hwndFrom = band.ToolBar().Hwnd();
    notify.hdr.idFrom = IDR_SIGILBOXIE_TOOLBAR;
    notify.hdr.code = TBN_DROPDOWN;
    notify.iItem = ID_SIGILBOXIE_SAVE;
    ::SendMessageW(band.Hwnd(), WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
    reporter.join();
    ::DestroyWindow(site);
    return 0;
}
