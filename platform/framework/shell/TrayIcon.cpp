/*
 * Keeps the icon's data in m_data so that later calls can name the same icon to the shell, which
 * finds it by owner window and id. m_added records whether the shell accepted the icon, and Modify
 * and Remove send nothing without it.
 */
#include "platform/framework/shell/TrayIcon.h"

#include <algorithm>

namespace fw {

void TrayIcon::SetTip(const std::wstring& tip)
{
    // szTip holds 128 characters, so a tip of 200 is cut to 127 and the terminator.
    const size_t n = std::min(tip.size(), std::size(m_data.szTip) - 1);
    tip.copy(m_data.szTip, n);
    m_data.szTip[n] = L'\0';
}

bool TrayIcon::Add(HWND owner, UINT id, UINT callbackMsg, HICON icon, const std::wstring& tip)
{
    // Must run before m_data is overwritten, as it names the old icon by its owner and id.
    Remove();
    m_data = NOTIFYICONDATAW{};
    m_data.cbSize = sizeof(m_data);
    m_data.hWnd = owner;
    m_data.uID = id;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_data.uCallbackMessage = callbackMsg;
    m_data.hIcon = icon;
    SetTip(tip);
    m_added = ::Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
    return m_added;
}

bool TrayIcon::Modify(HICON icon, const std::wstring& tip)
{
    m_data.hIcon = icon;
    SetTip(tip);
    return m_added && ::Shell_NotifyIconW(NIM_MODIFY, &m_data) != FALSE;
}

bool TrayIcon::Remove()
{
    if (!m_added)
        return false;
    m_added = false;
    return ::Shell_NotifyIconW(NIM_DELETE, &m_data) != FALSE;
}

bool TrayIcon::Restore()
{
    if (m_data.hWnd == nullptr)
        return false;
    m_added = ::Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
    return m_added;
}

UINT TrayIcon::TaskbarCreatedMessage()
{
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

} // namespace fw
