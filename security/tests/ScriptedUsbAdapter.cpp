#include "security/tests/ScriptedUsbAdapter.h"

#include "device/facade/DeviceNotification.h"
#include "device/facade/SharedNotifier.h"

#include <windows.h>

namespace {

ScriptedUsbAdapter* g_bound = nullptr;

IUSBAdapter* AcquireBound()
{
    return g_bound;
}

USBNotifier* NoNotifier()
{
    return nullptr;
}

const FullAdapterLink kLink{&AcquireBound, &NoNotifier};

} // namespace

ScriptedUsbAdapter::ScriptedUsbAdapter() = default;

ScriptedUsbAdapter::~ScriptedUsbAdapter()
{
    Unbind();
}

void ScriptedUsbAdapter::Bind()
{
    g_bound = this;
    m_bound = true;
    SetUseSharedDeviceNotifier(false);
    SetFullAdapterLink(&kLink);
}

void ScriptedUsbAdapter::Unbind()
{
    if (!m_bound)
        return;
    SetFullAdapterLink(nullptr);
    g_bound = nullptr;
    m_bound = false;
}

std::vector<std::string> ScriptedUsbAdapter::Log()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_log;
}

void ScriptedUsbAdapter::Record(std::string entry)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const bool present = !watchedFile.empty() && ::GetFileAttributesW(watchedFile.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (present && !m_watchedSeen)
        m_log.push_back("copy");
    m_watchedSeen = present;
    m_log.push_back(std::move(entry));
}

bool ScriptedUsbAdapter::Login(const wchar_t* text)
{
    const bool empty = !text || !*text;
    Record(empty ? "Login(empty)" : "Login(typed)");
    return (text ? std::wstring(text) : std::wstring()) == password;
}

bool ScriptedUsbAdapter::Logout()
{
    Record("Logout");
    return logoutResult;
}

bool ScriptedUsbAdapter::CopyFileToArea(const wchar_t*, int area)
{
    Record("CopyFileToArea(" + std::to_string(area) + ")");
    return copyResult;
}
