#pragma once
// TrayIcon: one icon in the notification area, owned by a window that
// receives its callback message. UI thread of the owner.
#include <windows.h>

#include <shellapi.h>
#include <string>

namespace fw {

// The x86-64 layout the shell expects (cbSize is sizeof).
static_assert(sizeof(NOTIFYICONDATAW) == 976, "NOTIFYICONDATAW of Windows Vista and later");

class TrayIcon {
public:
    TrayIcon() noexcept = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon() { Remove(); }

    // Shows the icon; `callbackMsg` reaches `owner` with wParam `id` and the
    // mouse message in lParam.
    bool Add(HWND owner, UINT id, UINT callbackMsg, HICON icon, const std::wstring& tip);
    bool Modify(HICON icon, const std::wstring& tip);
    bool Remove();
    bool IsAdded() const noexcept { return m_added; }

    // The owner's handler of TaskbarCreatedMessage() calls this: a restarted
    // taskbar has forgotten every icon.
    bool Restore();
    // "TaskbarCreated", numbered at run time.
    static UINT TaskbarCreatedMessage();

private:
    void SetTip(const std::wstring& tip);

    NOTIFYICONDATAW m_data{};
    bool m_added = false;
};

} // namespace fw
