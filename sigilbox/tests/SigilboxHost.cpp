// A caller of sigilbox.dll for the outside checks: binds the eight exports
// by GetProcAddress from the DLL beside this program, as the vault page and
// the form filler do.
//
//   sigilbox-host add URL TITLE [TYPE:NAME=VALUE ...]   prints add_url's result
//   sigilbox-host find URL                              prints find_site's result
//   sigilbox-host list                                  prints id|domain|url|accounts lines
//   sigilbox-host READY DONE                            shows a dialog for a screenshot
//
// The last form is the gallery protocol of scripts/checks.py: the dialog
// named by SIGILBOX_HOST_DIALOG (about, config, save, choose; save and
// choose for SIGILBOX_HOST_URL) opens, its rectangle and two probes go to
// READY, and once DONE exists the button SIGILBOX_HOST_PRESS (default
// Cancel) is pressed; the export's result is printed.
#include "sigilbox/SigilboxApi.h"
#include "sigilbox/SigilboxRes.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace sigilbox;

namespace {

// Returns null for an unknown name without a message; wmain checks all pointers together before
// using any.
template <class Fn> Fn Bind(HMODULE library, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

// A variable that is set but empty counts as unset. The result is a copy, so it does not depend on
// the environment block or the fallback staying alive.
std::wstring Env(const wchar_t* name, const wchar_t* fallback)
{
    const wchar_t* value = _wgetenv(name);
    return value && *value ? value : fallback;
}

// Characters from 128 up become '?', one per UTF-16 unit, so the output is plain ASCII whatever
// the console code page is.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}


// Waits for the dialog, reports it, waits for `done`, then presses `press`.
void Show(const std::wstring& caption, const std::wstring& ready, const std::wstring& done, int press)
{
    // Looks up to 500 times, 20 ms apart, for about 10 s. If no dialog is found the function
    // returns without writing READY.
    HWND dialog = nullptr;
    for (int i = 0; i < 500 && !(dialog && ::IsWindowVisible(dialog)); ++i) {
        ::Sleep(20);
        dialog = ::FindWindowW(L"#32770", caption.c_str());
    }
    if (!dialog)
        return;
    ::Sleep(300);
    // The first line of the report is the window rectangle in screen coordinates: left, top,
    // right, bottom.
    RECT window{};
    ::GetWindowRect(dialog, &window);
    // A point just inside the client corner, where the dialog's plain background is expected. The
    // probe line gives its screen position, the system face colour as red, green and blue, and a
    // label.
    POINT face{2, 2};
    ::ClientToScreen(dialog, &face);
    const COLORREF faceColor = ::GetSysColor(COLOR_BTNFACE);
    std::string text = std::to_string(window.left) + " " + std::to_string(window.top) + " " +
                       std::to_string(window.right) + " " + std::to_string(window.bottom) + "\n";
    text += std::to_string(face.x) + " " + std::to_string(face.y) + " " + std::to_string(GetRValue(faceColor)) + " " +
            std::to_string(GetGValue(faceColor)) + " " + std::to_string(GetBValue(faceColor)) + " dialog face\n";
    // Only a dialog with the list gets this second probe. It lies 4 pixels in from the bottom
    // right corner, clear of the rows as long as the list is short.
    if (HWND list = ::GetDlgItem(dialog, IDC_SIGILBOX_LIST)) {
        RECT client{};
        ::GetClientRect(list, &client);
        POINT inside{client.right - 4, client.bottom - 4};
        ::ClientToScreen(list, &inside);
        const COLORREF listColor = ::GetSysColor(COLOR_WINDOW);
        text += std::to_string(inside.x) + " " + std::to_string(inside.y) + " " +
                std::to_string(GetRValue(listColor)) + " " + std::to_string(GetGValue(listColor)) + " " +
                std::to_string(GetBValue(listColor)) + " list background\n";
    }
    text += "end\n";
    // The report is written under another name and renamed when complete, so whoever waits for
    // READY never reads half of it. The inner block closes the stream first, since the move needs
    // the finished file.
    const std::wstring temp = ready + L".tmp";
    {
        std::ofstream out(temp.c_str(), std::ios::binary);
        out << text;
    }
    ::MoveFileExW(temp.c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING);
    // Waits up to 1200 times 100 ms, two minutes. After that the button is pressed anyway, so the
    // export returns and the program can end.
    for (int i = 0; i < 1200 && ::GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(100);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), 0);
}

} // namespace

// Exits with 2 when the DLL or an export is missing or the arguments do not fit, and with 0 once
// the export has run; the export's own result is only printed.
int wmain(int argc, wchar_t** argv)
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Keeps the trailing backslash, so the file name can be appended directly.
    folder.erase(folder.rfind(L'\\') + 1);
    // SIGILBOX_HOST_LIBRARY can name another DLL to load.
    HMODULE library = ::LoadLibraryW((Env(L"SIGILBOX_HOST_LIBRARY", (folder + L"sigilbox.dll").c_str())).c_str());
    if (!library) {
        std::fprintf(stderr, "sigilbox.dll did not load\n");
        return 2;
    }
    const auto addUrl = Bind<AddUrlFn>(library, "add_url");
    const auto findSite = Bind<FindSiteFn>(library, "find_site");
    const auto reset = Bind<ResetSiteIteratorFn>(library, "ResetSiteIterator");
    const auto next = Bind<GetNextSiteFn>(library, "GetNextSite");
    const auto about = Bind<AboutDlgFn>(library, "about_dlg");
    const auto config = Bind<ConfigDlgFn>(library, "config_dlg");
    if (!addUrl || !findSite || !reset || !next || !about || !config)
        return 2;
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"add" && argc >= 4) {
        std::vector<FormFieldRecord> fields;
        for (int i = 4; i < argc; ++i) {
            const std::wstring field = argv[i];
            // Splits at the first colon and the first equals sign, so the value may contain both:
            // "text:user=a=b:c" gives type "text", name "user" and value "a=b:c". If the equals
            // sign comes first, the argument is refused before anything is saved.
            const size_t colon = field.find(L':');
            const size_t equals = field.find(L'=');
            if (colon == std::wstring::npos || equals == std::wstring::npos || equals < colon)
                return 2;
            fields.push_back({L"login", field.substr(colon + 1, equals - colon - 1), L"", field.substr(0, colon),
                              field.substr(equals + 1)});
        }
        std::printf("%d\n", addUrl(nullptr, argv[2], argv[3], &fields));
        return 0;
    }
    if (command == L"find" && argc == 3) {
        std::printf("%d\n", findSite(nullptr, argv[2]));
        return 0;
    }
    if (command == L"list") {
        reset();
        for (;;) {
            wchar_t domain[512], url[512], account[512];
            // Set anew for each call, because the function can write the needed sizes back into
            // them.
            std::uint32_t d = 512, u = 512, a = 512;
            int id = 0;
            // Any result other than a delivered site ends the list.
            if (next(domain, &d, url, &u, account, &a, &id) != kNextSiteHandedOut)
                break;
            std::printf("%d|%s|%s|%s\n", id, Narrow(domain).c_str(), Narrow(url).c_str(), Narrow(account).c_str());
        }
        return 0;
    }
    if (argc != 3)
        return 2;
    const std::wstring dialog = Env(L"SIGILBOX_HOST_DIALOG", L"about");
    const std::wstring url = Env(L"SIGILBOX_HOST_URL", L"");
    // 2 is IDCANCEL. The text is read as a decimal control id.
    const int press = std::wcstol(Env(L"SIGILBOX_HOST_PRESS", L"2").c_str(), nullptr, 10);
    // Must agree with the choice of export below: any other name, such as save or choose, waits
    // for the caption "Sigil Box".
    const std::wstring caption = dialog == L"about" ? L"About" : dialog == L"config" ? L"Saved Login Data" : L"Sigil Box";
    // Started first, because the export blocks this thread in its dialog. The strings are copied
    // into the thread.
    std::thread user(Show, caption, std::wstring(argv[1]), std::wstring(argv[2]), press);
    if (dialog == L"about")
        about(nullptr);
    else if (dialog == L"config")
        config(nullptr);
    else if (dialog == L"save") {
        // The dialog opens only if the database already has a login matching the URL; otherwise
        // add_url stores at once and the thread waits in vain.
        const std::vector<FormFieldRecord> fields{{L"login", L"user", L"", L"text", L"bert"}};
        std::printf("%d\n", addUrl(nullptr, url.c_str(), L"Saved", &fields));
    } else
        std::printf("%d\n", findSite(nullptr, url.c_str()));
    std::fflush(stdout);
    // A thread still joinable at its destruction would terminate the program. If no dialog came
    // up, this waits until the search in Show gives up.
    user.join();
    return 0;
}
