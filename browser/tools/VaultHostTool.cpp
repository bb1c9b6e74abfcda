// vault-host: shows the password vault page in a host window, the way the
// Internet Options container does, for the outside checks.
//
//   vault-host <program folder> <device settings folder> <settings file> <vista 0/1> [--no] steps...
//
// Steps: open | close | rows | state | toggle | delete | dblclick | launch | refresh
//        | select <row>[,<row>...] | save <url> <user> <password> | wait <ms>
//        | password <data-encryption password of the run, as the start's prompt sets it>
//        | seal <password> | unseal <password>   (the device's vault as the encryption
//          settings page moves it after and before a change of the password)
// Lines on stdout (UTF-8): "rows <count>", then "row <site>|<url>|<user>", "state box=<0/1>
// open=<0/1> copy=<path>", "box <caption>|<text>" for every message box
// (answered Yes, or No with --no), "saved <site id>".
#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/environment/EnvironmentMap.h"
#include "core/security/DataEncryptionPassword.h"
#include "browser/pages/VaultBrowser.h"
#include "security/vault/CPasswordVaultDlg.h"
#include "security/vault/VaultFiles.h"
#include "security/vault/VaultRes.h"
#include "sigilbox/SigilboxLibrary.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The program's UI host as far as the page needs it: this thread runs the
// message boxes, texts come from the loaded language.
class ToolUiHost : public IAppUiHost {
public:
    DWORD GetUiThreadId() override { return m_thread; }
    std::wstring GetString(UINT stringId) override { return CMultilangSupport::Instance().GetString(stringId); }

private:
    // Taken when the host is constructed, so the object must be created on the thread that runs
    // the message boxes.
    DWORD m_thread = ::GetCurrentThreadId();
};

// Converts in two passes: the first call only measures, the second fills the buffer. The explicit
// length keeps a terminating zero out of the count and so out of the output.
void Print(const std::wstring& line)
{
    const std::wstring text = line + L"\n";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    // Flushed line by line, so a caller reading through a pipe sees a result while the tool is
    // still running.
    std::fflush(stdout);
}

// Handles what is queued and returns at once when nothing is left. Run calls it after each step,
// so messages a step has posted are handled before the next step starts.
void Pump()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Takes the top-level items in list order; children are not visited. The position in this vector
// is the row number that the select step expects. Each step collects the items anew instead of
// keeping pointers across changes of the list.
std::vector<CTreeListItem*> Rows(CPasswordVaultList& list)
{
    std::vector<CTreeListItem*> rows;
    for (CTreeListItem* item = list.GetRootItem(); item; item = list.GetNextSiblingItem(item))
        rows.push_back(item);
    return rows;
}

// A null text becomes an empty string, since building a std::wstring from null is undefined.
std::wstring Text(CPasswordVaultList& list, CTreeListItem* item, int column)
{
    const wchar_t* text = list.GetItemText(item, column);
    return text ? text : L"";
}

// Sets up the environment, settings, language, UI host and message box runner before any step can
// create the page, then carries out the steps from left to right. Returns 0 on success, 2 for too
// few arguments or a bad step, and 3 if the page cannot be created.
int Run(int argc, wchar_t** argv)
{
    // The program name and the four fixed arguments make five; the steps are optional.
    if (argc < 5)
        return 2;
    const std::wstring program = argv[1];
    OleInitialize(nullptr);
    EnvironmentMap environment;
    environment.Set(L"QVX_HOST_EXEC_PATH", program);
    environment.Set(L"QVX_DEVICE_APP_SETTINGS_PATH", argv[2]);
    environment.Set(L"QVX_DEVICE_EXEC_PATH", argv[2]);
    environment.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
    // Only the address of a local object is handed over, so it is set back to null before Run
    // returns.
    SetAppEnvironment(&environment);
    AppConfiguration settings;
    // Both kinds of settings go to the same file, so a run needs just one.
    settings.SetDependentFile(argv[3]);
    settings.SetIndependentFile(argv[3]);
    const bool vista = std::wstring(argv[4]) == L"1";

    wchar_t exe[MAX_PATH] = {};
    std::wstring folder(exe, ::GetModuleFileNameW(nullptr, exe, MAX_PATH));
    // Keeps the last separator: C:\t\tool.exe becomes C:\t\. The language library is therefore
    // looked up beside this tool, not in the program folder.
    folder.resize(folder.find_last_of(L"\\/") + 1);
    CMultilangSupport::Instance().LoadLanguageLibrary(0, (folder + L"LangENG.dll").c_str());
    CMultilangSupport::Instance().SelectLanguage(0, true, true);

    ToolUiHost uiHost;
    SetAppUiHost(&uiHost);
    // The runner holds this by reference, so --no, which is handled like a step, changes the
    // answer only for boxes shown after it.
    int answer = MB_RESULT_YES;
    MessageBoxService::Instance().SetRunner([&answer](const MessageBoxRequest& request) {
        // One line per box: its line breaks as "\n".
        std::wstring text = request.text ? request.text : L"";
        // Moves on by two because the replacement, a backslash and an n, is as long as the line
        // break it replaces.
        for (size_t at = 0; (at = text.find(L"\r\n", at)) != std::wstring::npos; at += 2)
            text.replace(at, 2, L"\\n");
        Print(std::wstring(L"box ") + (request.caption ? request.caption : L"") + L"|" + text);
        // The chosen answer is given only to boxes that offer Yes; others get OK, even after --no.
        return (request.buttons & MB_BTN_YES) ? answer : int(MB_RESULT_OK);
    });

    HWND area = ::CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 513, 670,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    CPasswordVaultDlg* page = nullptr;
    int result = 0;
    // Steps that take arguments move i past them, so that the next round starts at a step name
    // again.
    for (int i = 5; i < argc; ++i) {
        const std::wstring step = argv[i];
        if (step == L"--no") {
            answer = MB_RESULT_NO;
        } else if (step == L"open") {
            page = new CPasswordVaultDlg(area, &settings, vista, InternetExplorerVaultBrowser());
            if (!page->Create())
                return 3;
            page->ShowWindow(SW_SHOW);
        } else if (step == L"close" && page) {
            // This destroys the window and frees the object, so the pointer is cleared. Later
            // steps that need a page then fail their test and end as a bad step until open runs
            // again.
            fw::Window::DestroyAndDelete(page);
            page = nullptr;
        } else if (step == L"rows" && page) {
            Print(L"rows " + std::to_wstring(Rows(page->List()).size()));
            for (CTreeListItem* item : Rows(page->List()))
                Print(L"row " + Text(page->List(), item, 0) + L"|" + Text(page->List(), item, 1) + L"|" +
                      Text(page->List(), item, 2));
        } else if (step == L"state" && page) {
            const bool box = ::SendMessageW(page->GetDlgItem(IDC_VAULT_ENABLE), BM_GETCHECK, 0, 0) == BST_CHECKED;
            Print(std::wstring(L"state box=") + (box ? L"1" : L"0") + L" open=" +
                  (page->IsDatabaseOpen() ? L"1" : L"0") + L" copy=" + page->CopyPath());
        } else if (step == L"toggle" && page) {
            ::SendMessageW(page->GetDlgItem(IDC_VAULT_ENABLE), BM_CLICK, 0, 0);
        } else if (step == L"delete" && page) {
            ::SendMessageW(page->Hwnd(), WM_COMMAND, MAKEWPARAM(IDC_VAULT_DELETE, BN_CLICKED),
                           reinterpret_cast<LPARAM>(page->GetDlgItem(IDC_VAULT_DELETE)));
        } else if (step == L"refresh" && page) {
            ::SendMessageW(page->Hwnd(), WM_COMMAND, MAKEWPARAM(IDC_VAULT_REFRESH, BN_CLICKED),
                           reinterpret_cast<LPARAM>(page->GetDlgItem(IDC_VAULT_REFRESH)));
        } else if (step == L"launch" && page) {
            ::SendMessageW(page->Hwnd(), WM_COMMAND, MAKEWPARAM(IDC_VAULT_LAUNCH, BN_CLICKED),
                           reinterpret_cast<LPARAM>(page->GetDlgItem(IDC_VAULT_LAUNCH)));
        } else if (step == L"select" && page && i + 1 < argc) {
            const std::vector<CTreeListItem*> rows = Rows(page->List());
            std::wstring list = argv[++i];
            bool first = true;
            // With "0,2" the first round reads 0 and moves at to 2; the second finds no comma,
            // reads 2 and moves at to 4, past the size of 3. A number beyond the last row is
            // skipped, but text that is not a number makes std::stoul throw, which ends the tool
            // with 4.
            for (size_t at = 0; at <= list.size();) {
                size_t comma = list.find(L',', at);
                if (comma == std::wstring::npos)
                    comma = list.size();
                const size_t row = std::stoul(list.substr(at, comma - at));
                if (row < rows.size())
                    page->List().SelectItem(rows[row], 0, first ? TRUE : FALSE);
                first = false;
                at = comma + 1;
            }
        } else if (step == L"dblclick" && page) {
            // Acts on the selected item, so a select step normally comes first; without a
            // selection nothing is sent.
            CTreeListItem* item = page->List().GetSelectedItem();
            if (item) {
                const RECT cell = page->List().GetCellTextRect(item, 1);
                // Aims at the middle of the text in column 1: edges at 100 and 300 give x = 200.
                // The four messages below follow the order Windows uses for a real double click.
                const LPARAM at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
                ::SendMessageW(page->List().Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
                ::SendMessageW(page->List().Hwnd(), WM_LBUTTONUP, 0, at);
                ::SendMessageW(page->List().Hwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
                ::SendMessageW(page->List().Hwnd(), WM_LBUTTONUP, 0, at);
            }
        } else if (step == L"save" && i + 3 < argc) {
            // A login saved through the library as the form filler saves it.
            sigilbox::SigilboxLibrary library;
            library.Load(program + L"\\");
            // The arguments after save are address, user and password; the last two become the
            // values of a text field and a password field of one form.
            std::vector<sigilbox::FormFieldRecord> fields{{L"login", L"user", L"", L"text", argv[i + 2]},
                                                {L"login", L"pass", L"", L"password", argv[i + 3]}};
            Print(L"saved " + std::to_wstring(library.AddUrl(area, argv[i + 1], L"Saved", fields)));
            i += 3;
        } else if (step == L"password" && i + 1 < argc) {
            SetDataEncryptionPassword(argv[++i]);
        } else if ((step == L"seal" || step == L"unseal") && i + 1 < argc) {
            const std::wstring database = std::wstring(argv[2]) + L"\\sigilbox.db";
            const std::wstring password = argv[++i];
            // Worked out from the current settings at this step and passed along with the password
            // given on the command line.
            const std::wstring fallback = vault::DatabasePassword(&settings);
            // Sealing answers with a plain bool, while unsealing has several results; all but
            // kFailed are reported as done.
            const bool done = step == L"seal" ? vault::SealVaultDatabase(database, password, fallback)
                                              : vault::UnsealVaultDatabase(database, password, fallback) !=
                                                    vault::DecryptResult::kFailed;
            Print(step + (done ? L" done" : L" failed"));
        } else if (step == L"wait" && i + 1 < argc) {
            // Messages are pumped about every 20 ms until the time is up, so the page keeps
            // working during the wait. One long Sleep would hold up its timers and posted
            // messages.
            const DWORD until = ::GetTickCount() + std::stoul(argv[++i]);
            while (::GetTickCount() < until) {
                Pump();
                ::Sleep(20);
            }
        } else {
            // Also reached by a known step whose page is not open or whose arguments are missing,
            // such as rows before open. The remaining steps still run, and the 2 is returned at
            // the end.
            Print(L"bad step " + step);
            result = 2;
        }
        Pump();
    }
    // The page goes first, while its parent window, the settings, the environment and the UI host
    // still exist.
    if (page)
        fw::Window::DestroyAndDelete(page);
    ::DestroyWindow(area);
    SetAppEnvironment(nullptr);
    SetAppUiHost(nullptr);
    OleUninitialize();
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        return Run(argc, argv);
    } catch (...) {
        // Anything thrown by a step ends here, for example std::stoul on "wait abc"; the distinct
        // code tells it apart from a bad step or a failed page.
        return 4;
    }
}
