/*
 * Lets page tests run without a person at the screen. While the UI thread sits in a modal box, the
 * Boxes thread finds the box, notes its texts and presses a key. Screenshot checks work through
 * files: the window's place is written under a name taken from an environment variable, then a
 * .done file ends the wait. The gauge keeps totals that tests compare with the sizes they expect.
 */
#include "mailbackup/pages/tests/MailPageScene.h"

#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <fstream>
#include <set>

namespace mailpagetest {

namespace {

std::wstring ChildTexts(HWND window)
{
    std::wstring all;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            *reinterpret_cast<std::wstring*>(param) += WindowText(child) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// Empty when the variable is not set, which turns the hand-over off. With the value C:\shot and
// the name view the result is C:\shot.view.
std::wstring ShotFile(const wchar_t* variable, const wchar_t* name)
{
    wchar_t ready[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(variable, ready, MAX_PATH) == 0)
        return {};
    return std::wstring(ready) + L"." + name;
}

void WritePlace(HWND window, const std::wstring& file)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    // Written as .part and then renamed, so a check that polls for the file cannot read half of
    // it. The unnamed stream closes at the end of this statement, before the rename.
    std::ofstream((file + L".part").c_str()) << "window " << rect.left << ' ' << rect.top << ' ' << rect.right << ' '
                                   << rect.bottom << "\nend\n";
    ::MoveFileW((file + L".part").c_str(), file.c_str());
}

bool ShotTaken(const std::wstring& file)
{
    return ::GetFileAttributesW((file + L".done").c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\'));
}

void SelectEnglish()
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    if (!language.IsLanguageLoaded(kEnglish))
        language.LoadLanguageLibrary(kEnglish, (BinFolder() + L"\\LangENG.dll").c_str());
    language.SelectLanguage(kEnglish, true, true);
}

HWND MakeHostWindow(const wchar_t* title)
{
    return ::CreateWindowExW(0, L"STATIC", title, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 513, 700, nullptr, nullptr, nullptr,
                             nullptr);
}

bool MailProgramRuns()
{
    // The handle is closed at once, because an open one would keep the mutex alive after the mail
    // program has ended.
    const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"OutlookExpress_InstanceMutex_101897");
    if (!mutex)
        return false;
    ::CloseHandle(mutex);
    return true;
}

std::wstring LanguageHost::GetString(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

// A negative amount gives space back and passes even while the gauge refuses. Refused calls are
// not counted, and kind indexes an array of three.
bool CountingGauge::ReserveSpace(int kind, std::int64_t bytes)
{
    if (refuse && bytes > 0)
        return false;
    reserved[kind] += bytes;
    ++calls;
    return true;
}

// m_thread is the last member of the class, so the lock, the list and the flags exist before Loop
// runs.
Boxes::Boxes(UINT key, HWND host) : m_host(host), m_key(key), m_thread([this] { Loop(); }) {}

Boxes::~Boxes()
{
    m_stop = true;
    m_thread.join();
}

std::vector<std::wstring> Boxes::Seen()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_seen;
}

void Boxes::Loop()
{
    std::set<HWND> answered;
    while (!m_stop) {
        struct Find {
            HWND host;
            HWND found = nullptr;
        } find{m_host};
        ::EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* f = reinterpret_cast<Find*>(param);
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                if (process == ::GetCurrentProcessId() && window != f->host && ::IsWindowVisible(window) &&
                    (::GetDlgItem(window, MB_RESULT_OK) || ::GetDlgItem(window, MB_RESULT_YES))) {
                    f->found = window;
                    // Stops at the first match, so one round handles at most one box; the answered
                    // set keeps a box that is slow to close from getting the key twice.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&find));
        if (find.found && !answered.count(find.found)) {
            ::Sleep(150);
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_seen.push_back(ChildTexts(find.found));
            }
            answered.insert(find.found);
            ++m_count;
            PressKey(find.found, m_key);
        }
        ::Sleep(30);
    }
}

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& part)
{
    for (const std::wstring& text : texts)
        if (text.find(part) != std::wstring::npos)
            return true;
    return false;
}

void OfferToCheck(const wchar_t* variable, HWND window, const wchar_t* name)
{
    OfferWindowToCheck(window, variable, name);
}

void OfferFromThread(const wchar_t* variable, HWND window, const wchar_t* name)
{
    const std::wstring file = ShotFile(variable, name);
    if (file.empty())
        return;
    ::Sleep(500);
    WritePlace(window, file);
    // Gives up after 60000 / 50 = 1200 rounds, so a check that has died cannot hang the test.
    for (int waited = 0; waited < 60000 && !ShotTaken(file); waited += 50)
        ::Sleep(50);
}

} // namespace mailpagetest
