#pragma once
// Answers boxes from a thread of its own, the way a user would: waits for a
// visible window with the given caption, optionally ticks its check box,
// looks at it, then sends Enter or Escape through the dialog manager.
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

enum class Answer { Enter, Escape, None };

struct BoxAnswerer {
    // inspect runs on the answering thread while the box is up.
    BoxAnswerer(std::wstring caption, Answer answer, bool tick = false,
                std::function<void(HWND)> inspect = nullptr);
    ~BoxAnswerer();

    HWND found = nullptr;

private:
    std::thread m_thread;
};

// Posts the key to the window as the dialog manager would receive it.
void PressKey(HWND window, UINT key);
