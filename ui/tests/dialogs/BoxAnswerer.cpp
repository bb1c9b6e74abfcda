/*
 * A second thread waits up to ten seconds for the captioned window, then ticks, inspects and
 * answers it in that order; the destructor joins that thread, so whatever inspect captures must
 * outlive the BoxAnswerer.
 */
#include "ui/tests/dialogs/BoxAnswerer.h"

#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/tests/dialogs/TestUiHost.h"

void PressKey(HWND window, UINT key)
{
    ::PostMessageW(window, WM_KEYDOWN, key, 1);
    ::PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

BoxAnswerer::BoxAnswerer(std::wstring caption, Answer answer, bool tick, std::function<void(HWND)> inspect)
    : m_thread([this, caption, answer, tick, inspect] {
          // found is declared before m_thread, so its null initialiser has already run when this
          // thread writes it.
          found = WaitForOwnWindow(caption, 10000);
          if (!found)
              return;
          if (tick)
              ::SendMessageW(::GetDlgItem(found, MB_RESULT_DONTSHOWAGAIN), BM_SETCHECK, BST_CHECKED, 0);
          if (inspect)
              inspect(found);
          if (answer != Answer::None)
              PressKey(found, answer == Answer::Enter ? VK_RETURN : VK_ESCAPE);
      })
{
}

BoxAnswerer::~BoxAnswerer()
{
    if (m_thread.joinable())
        m_thread.join();
}
