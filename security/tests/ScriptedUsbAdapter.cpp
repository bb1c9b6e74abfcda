/*
 * Answers device calls from preset fields and logs them under a lock. Login and logout return
 * their result at once or, when their capability bit is set, return true and report the result
 * later from a thread through the adapter's own notifier. Binding publishes one adapter through a
 * file-wide pointer that both link functions read, so the last one bound is the one in use.
 */
#include "security/tests/ScriptedUsbAdapter.h"

#include "device/facade/DeviceNotification.h"
#include "device/facade/SharedNotifier.h"
#include "device/facade/USBNotifier.h"

#include <windows.h>

namespace {

ScriptedUsbAdapter* g_bound = nullptr;

IUSBAdapter* AcquireBound()
{
    return g_bound;
}

USBNotifier* BoundNotifier()
{
    return g_bound ? g_bound->Notifier() : nullptr;
}

const FullAdapterLink kLink{&AcquireBound, &BoundNotifier};

} // namespace

ScriptedUsbAdapter::ScriptedUsbAdapter() : m_notifier(std::make_unique<USBNotifier>()) {}

ScriptedUsbAdapter::~ScriptedUsbAdapter()
{
    // The jobs use this object and its notifier, so they must finish before either is destroyed.
    JoinJobs();
    Unbind();
}

void ScriptedUsbAdapter::JoinJobs()
{
    for (std::thread& job : m_jobs)
        job.join();
    m_jobs.clear();
}

bool ScriptedUsbAdapter::Post(bool result)
{
    m_jobs.emplace_back([this, result] {
        m_notifier->NotifyProgress(0, 1, nullptr);
        ::Sleep(50);
        m_notifier->NotifyProgress(2, result ? 1 : 0, nullptr);
    });
    return true;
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
    // An adapter that was never bound must not clear the link another one has set.
    if (!m_bound)
        return;
    SetFullAdapterLink(nullptr);
    g_bound = nullptr;
    m_bound = false;
}

std::vector<std::string> ScriptedUsbAdapter::Log()
{
    std::lock_guard<std::mutex> lock(m_lock);
    NoteWatchedFile();
    return m_log;
}

// The caller holds m_lock. Only a change from absent to present adds an entry, so a file that
// stays is logged once, and one seen gone and then back is logged again.
void ScriptedUsbAdapter::NoteWatchedFile()
{
    const bool present = !watchedFile.empty() && ::GetFileAttributesW(watchedFile.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (present && !m_watchedSeen)
        m_log.push_back("copy");
    m_watchedSeen = present;
}

void ScriptedUsbAdapter::Record(std::string entry)
{
    std::lock_guard<std::mutex> lock(m_lock);
    NoteWatchedFile();
    m_log.push_back(std::move(entry));
}

bool ScriptedUsbAdapter::Login(const wchar_t* text)
{
    const bool empty = !text || !*text;
    Record(empty ? "Login(empty)" : "Login(typed)");
    // Null text compares as empty text, so it matches an empty password.
    const bool accepted = (text ? std::wstring(text) : std::wstring()) == password;
    return (capabilities & kCapAsyncLogin) ? Post(accepted) : accepted;
}

bool ScriptedUsbAdapter::Logout()
{
    Record("Logout");
    return (capabilities & kCapAsyncLogout) ? Post(logoutResult) : logoutResult;
}

bool ScriptedUsbAdapter::CopyFileToArea(const wchar_t*, int area)
{
    Record("CopyFileToArea(" + std::to_string(area) + ")");
    return copyResult;
}
