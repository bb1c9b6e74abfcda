/*
 * Supplies the default answers of the host interface and holds the pointer to the installed host.
 * The pointer is atomic, so any thread can call AppUiHost while another installs a host.
 */
#include "ui/host/AppUiHost.h"

#include "ui/host/UiStrings.h"

#include <atomic>
#include <cwchar>

namespace {

std::atomic<IAppUiHost*> g_installed{nullptr};

std::wstring FormatMessageText(DWORD code)
{
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, so it is copied and then released with LocalFree. Inserts
    // are ignored because no arguments are passed for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer)
        ::LocalFree(buffer);
    return text;
}

} // namespace

std::wstring IAppUiHost::GetString(UINT stringId)
{
    return EnglishUiString(stringId);
}

std::wstring IAppUiHost::SystemErrorText(DWORD windowsCode)
{
    return FormatMessageText(windowsCode);
}

std::wstring IAppUiHost::FormatError(UINT ownCode, DWORD windowsCode, va_list)
{
    // Without a language service an own code is shown as its number.
    std::wstring text;
    wchar_t line[64];
    if (ownCode != 0) {
        std::swprintf(line, 64, L"0x%08X", ownCode);
        text = line;
    }
    if (windowsCode != 0) {
        std::swprintf(line, 64, L"Windows (0x%08X): ", static_cast<unsigned>(windowsCode));
        if (!text.empty())
            text += L"\n";
        // Codes 0x12 and 5 give "0x00000012", a line break, then "Windows (0x00000005): " and the
        // system's text. The call is virtual, so a host's own SystemErrorText is used.
        text += line + SystemErrorText(windowsCode);
    }
    return text;
}

UINT IAppUiHost::GetAppRegisteredMessage()
{
    static const UINT message = ::RegisterWindowMessageW(L"Vrokmar QvX message");
    return message;
}

IAppUiHost& AppUiHost()
{
    static IAppUiHost builtIn;
    IAppUiHost* host = g_installed.load();
    // Installing null brings the built-in host back.
    return host ? *host : builtIn;
}

void SetAppUiHost(IAppUiHost* host)
{
    g_installed.store(host);
}
