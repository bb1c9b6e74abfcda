// zfw-bench: what a message and a window cost through the framework, beside
// the bare Win32 calls that are Wine's floor for the same work.
//   zfw-bench messages [count]   sent and posted messages
//   zfw-bench windows [count]    creating and destroying child windows
// Each figure is the median of several rounds, per message or per window,
// printed with the bare figure and the ratio between them.
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/windows/Window.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT kHandled = WM_APP + 1;     // handled by the window
constexpr UINT kUnhandled = WM_APP + 2;   // left to DefWindowProc
// Odd, so one result lies exactly in the middle: index 3 of the 7 sorted ones.
constexpr int kRounds = 7;
constexpr wchar_t kPlainClass[] = L"ZfwBenchPlain";
constexpr wchar_t kPropName[] = L"ZfwBench.Object";

// Gives the same answer as BenchWindow::OnHandled, so the difference between the two figures is
// the cost of getting to the handler.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kHandled)
        return static_cast<LRESULT>(wParam) + 1;
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A plain procedure that finds its object through a window property on every
// message: how the framework found its objects before.
LRESULT CALLBACK PropertyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The property is tested first, so the lookup is paid for on unhandled messages too.
    if (::GetPropW(hwnd, kPropName) != nullptr && msg == kHandled)
        return static_cast<LRESULT>(wParam) + 1;
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Handles kHandled through a message map; kUnhandled has no entry, so it runs through the whole
// search before the default procedure.
class BenchWindow : public fw::Window {
public:
    LRESULT OnHandled(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) + 1; }
    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(BenchWindow, fw::Window)
    FW_MESSAGE(kHandled, OnHandled)
FW_END_MESSAGE_MAP()

double Seconds()
{
    // The counter's frequency is fixed while the system runs, so it is asked for once.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Median over the rounds of the time per item, in microseconds.
double Median(int count, const std::function<void(int)>& round)
{
    std::vector<double> perItem;
    // The result is dropped; it only fills caches and does first-use work. A count of 20000 warms
    // up with 2000 items, and a count of 5 with 1, because 5 / 10 is 0.
    round(std::max(1, count / 10));   // warm up
    for (int r = 0; r < kRounds; ++r) {
        const double began = Seconds();
        round(count);
        // Seconds to microseconds per item: 0.04 s for 20000 messages is 2 us each.
        perItem.push_back((Seconds() - began) * 1e6 / count);
    }
    std::sort(perItem.begin(), perItem.end());
    return perItem[perItem.size() / 2];
}

// The last column is ours divided by the floor: 3.00 us beside 2.00 us prints 1.50x, so above 1
// the first figure is the slower one.
void Row(const char* what, double ours, const char* floorName, double floor)
{
    std::printf("%-44s %9.2f us   %-34s %9.2f us   %5.2fx\n", what, ours, floorName, floor, ours / floor);
}

// Without a parent the window is a top-level popup, otherwise a child. Another procedure is put in
// after creation, so the creation messages still go to PlainProc.
HWND PlainWindow(HWND parent, WNDPROC proc = PlainProc)
{
    HWND hwnd = ::CreateWindowExW(0, kPlainClass, L"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd != nullptr && proc != PlainProc)
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    return hwnd;
}

// Sender and window share a thread, so SendMessageW calls the procedure directly and no queue is
// part of the figure.
void Send(HWND hwnd, UINT msg, int count)
{
    for (int i = 0; i < count; ++i)
        ::SendMessageW(hwnd, msg, static_cast<WPARAM>(i), 0);
}

// Posts `count` messages to `target` in batches and takes them from the
// queue as the framework's loops do, or as a bare loop does.
void PostAndPump(HWND target, int count, bool framework)
{
    for (int done = 0; done < count;) {
        // Batches keep the backlog far below the limit Windows sets on posted messages, 10000 by
        // default. A count of 1200 goes as 500, 500 and 200.
        const int batch = std::min(500, count - done);
        for (int i = 0; i < batch; ++i)
            ::PostMessageW(target, kHandled, static_cast<WPARAM>(i), 0);
        MSG msg;
        // Takes no more messages than were posted, since GetMessageW would wait on an empty queue.
        for (int i = 0; i < batch && ::GetMessageW(&msg, nullptr, 0, 0) > 0; ++i) {
            if (framework) {
                fw::PumpMessage(msg);
            } else {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        done += batch;
    }
}

int Messages(int count)
{
    // Three nested plain windows, to match the framework's three below.
    HWND plainTop = PlainWindow(nullptr);
    HWND plainMiddle = PlainWindow(plainTop);
    HWND plainChild = PlainWindow(plainMiddle);
    HWND propertyWindow = PlainWindow(nullptr, PropertyProc);
    ::SetPropW(propertyWindow, kPropName, reinterpret_cast<HANDLE>(1));
    // If creation fails, the destructors destroy the windows already made, in reverse order and so
    // child first.
    BenchWindow top, middle, child;
    const RECT small{0, 0, 10, 10};
    if (!plainChild || !propertyWindow || !top.Create(nullptr, L"", WS_POPUP, small, nullptr, 0) ||
        !middle.Create(nullptr, L"", WS_CHILD, small, top, 1) || !child.Create(nullptr, L"", WS_CHILD, small, middle, 2)) {
        std::fprintf(stderr, "zfw-bench: the windows could not be made\n");
        return 1;
    }
    std::printf("messages, %d per round, median of %d rounds, per message\n", count, kRounds);
    // Measured once and used as the floor of three rows, which makes their ratios comparable.
    const double plainSent = Median(count, [&](int n) { Send(plainTop, kHandled, n); });
    Row("sent, framework window, handled by its map", Median(count, [&](int n) { Send(top, kHandled, n); }),
        "plain window procedure", plainSent);
    Row("sent, framework window, to DefWindowProc", Median(count, [&](int n) { Send(top, kUnhandled, n); }),
        "plain procedure, to DefWindowProc", Median(count, [&](int n) { Send(plainTop, kUnhandled, n); }));
    Row("sent, object found by a window property", Median(count, [&](int n) { Send(propertyWindow, kHandled, n); }),
        "plain window procedure", plainSent);
    // Not like beside like: the ratio shows what share of a plain send a single property lookup
    // would take.
    Row("GetPropW alone", Median(count, [&](int n) {
            for (int i = 0; i < n; ++i)
                ::GetPropW(propertyWindow, kPropName);
        }),
        "plain window procedure (sent)", plainSent);
    // The depth matters for PumpMessage: PreTranslate asks child, middle and top in turn, and the
    // top-level window is then checked for being a dialog. The bare loop does neither.
    Row("posted to a child two levels down, fw loop", Median(count, [&](int n) { PostAndPump(child, n, true); }),
        "bare GetMessage/DispatchMessage loop", Median(count, [&](int n) { PostAndPump(plainChild, n, false); }));
    // Children go before their parents, because destroying a parent destroys its children with it.
    // The plain children are left to that rule.
    child.DestroyWindow();
    middle.DestroyWindow();
    top.DestroyWindow();
    ::DestroyWindow(plainTop);
    ::DestroyWindow(propertyWindow);
    return 0;
}

int Windows(int count)
{
    HWND plainParent = PlainWindow(nullptr);
    BenchWindow parent;
    if (!plainParent || !parent.Create(nullptr, L"", WS_POPUP, RECT{0, 0, 200, 200}, nullptr, 0)) {
        std::fprintf(stderr, "zfw-bench: the windows could not be made\n");
        return 1;
    }
    std::printf("windows, %d children per round, median of %d rounds, per window (made and destroyed)\n", count,
                kRounds);
    // Creation and destruction are timed together. All windows of a round exist at once before the
    // first is destroyed.
    const double bare = Median(count, [&](int n) {
        std::vector<HWND> made;
        for (int i = 0; i < n; ++i)
            made.push_back(::CreateWindowExW(0, kPlainClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, plainParent,
                                             nullptr, ::GetModuleHandleW(nullptr), nullptr));
        for (HWND hwnd : made)
            ::DestroyWindow(hwnd);
    });
    Row("fw::Window::Create, default class", Median(count, [&](int n) {
            // Sized in advance because a bound window stores its object's address, so the objects
            // must not move. Their construction and destruction count in the figure.
            std::vector<BenchWindow> made(static_cast<size_t>(n));
            for (BenchWindow& w : made)
                w.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, parent, 0);
            for (BenchWindow& w : made)
                w.DestroyWindow();
        }),
        "bare CreateWindowExW", bare);
    // Has its own floor, since a system Button does more work at creation than a window of the
    // plain class.
    Row("a Button subclassed by fw::Window", Median(count, [&](int n) {
            std::vector<BenchWindow> made(static_cast<size_t>(n));
            for (BenchWindow& w : made)
                w.SubclassWindow(::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                                                   nullptr, ::GetModuleHandleW(nullptr), nullptr));
            // Needed here: SubclassWindow does not take over the window, so the objects'
            // destructors would leave the buttons alive.
            for (BenchWindow& w : made)
                w.DestroyWindow();
        }),
        "bare Button", Median(count, [&](int n) {
            std::vector<HWND> made;
            for (int i = 0; i < n; ++i)
                made.push_back(::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, plainParent,
                                                 nullptr, ::GetModuleHandleW(nullptr), nullptr));
            for (HWND hwnd : made)
                ::DestroyWindow(hwnd);
        }));
    parent.DestroyWindow();
    ::DestroyWindow(plainParent);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The class must exist before either benchmark starts, as both make their bare windows from
    // it.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kPlainClass;
    ::RegisterClassExW(&wc);
    const std::wstring what = argc > 1 ? argv[1] : L"";
    // 0 stands for no count given and selects the default below. A given count is at least 1, so
    // text such as "abc", which _wtoi reads as 0, becomes 1.
    const int count = argc > 2 ? std::max(1, _wtoi(argv[2])) : 0;
    if (what == L"messages")
        return Messages(count > 0 ? count : 20000);
    if (what == L"windows")
        return Windows(count > 0 ? count : 300);
    // Exit code 2 means wrong usage; 1 means that the windows could not be made.
    std::fprintf(stderr, "usage: zfw-bench messages|windows [count]\n");
    return 2;
}
