#pragma once
// The scene both mail page tests build their pages on: the English texts,
// a host window, a gauge that counts reservations, a thread that answers
// the boxes, the stand-in mail program's mutex and the hand-over to the
// screenshot checks.
#include "security/encryption/IDiskSizeManager.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mailpagetest {

// The folder of the test program (the built binaries).
std::wstring BinFolder();
// Loads LangENG.dll once and selects English.
void SelectEnglish();
// A visible popup window, 513 x 700 at the top left, to hold a page.
HWND MakeHostWindow(const wchar_t* title);
// Looks without creating the mutex: a stand-in starting meanwhile would
// take a mutex made by the look for another instance of itself and end.
bool MailProgramRuns();

class LanguageHost : public TestUiHost {
public:
    std::wstring GetString(UINT id) override;
};

// Every reservation a page makes, and a switch to refuse them.
class CountingGauge : public IDiskSizeManager {
public:
    std::uint64_t GetTotalBytes() override { return 1ull << 34; }
    bool ReserveSpace(int kind, std::int64_t bytes) override;
    void ClearReserved(int kind) override { reserved[kind] = 0; }
    std::int64_t reserved[3] = {};
    int calls = 0;
    bool refuse = false;
};

// Answers the boxes that show while it lives (a visible window of this
// process, not host, with an OK or Yes button) from a thread of its own,
// with the key: Enter for the first button, Escape for No or Cancel.
// Counts them and notes the texts of each box's controls.
class Boxes {
public:
    explicit Boxes(UINT key, HWND host = nullptr);
    ~Boxes();
    int count() const { return m_count; }
    std::vector<std::wstring> Seen();

private:
    void Loop();

    HWND m_host;
    UINT m_key;
    std::mutex m_lock;
    std::vector<std::wstring> m_seen;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& part);

// Hands a window over to a screenshot check that set the environment
// variable: writes the window's place to <variable's file>.<name> and waits
// (up to a minute) for the check's .done. Nothing without the check.
// OfferToCheck pumps the UI thread meanwhile; OfferFromThread is for
// another thread while the UI thread runs a modal dialog.
void OfferToCheck(const wchar_t* variable, HWND window, const wchar_t* name);
void OfferFromThread(const wchar_t* variable, HWND window, const wchar_t* name);

} // namespace mailpagetest
