#include "security/device/tests/ScriptedAdapter.h"

#include "core/files/FileUtils.h"
#include "device/facade/SharedNotifier.h"

#include <windows.h>

namespace {

ScriptedAdapter* g_current = nullptr;

IUSBAdapter* Acquire()
{
    return g_current;
}

USBNotifier* Notifier()
{
    return g_current ? &g_current->notifier : nullptr;
}

const FullAdapterLink kLink{&Acquire, &Notifier};

void EmptyFolder(const std::wstring& folder)
{
    if (folder.empty())
        return;
    ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring path = folder + L"\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            DeleteDirectoryTree(path.c_str(), nullptr, false);
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    });
}

} // namespace

ScriptedAdapter::ScriptedAdapter()
{
    SetUseSharedDeviceNotifier(false);
    g_current = this;
    SetFullAdapterLink(&kLink);
}

ScriptedAdapter::~ScriptedAdapter()
{
    WaitIdle();
    SetFullAdapterLink(nullptr);
    g_current = nullptr;
}

void ScriptedAdapter::WaitIdle()
{
    std::vector<std::thread> jobs;
    {
        std::lock_guard<std::mutex> guard(lock);
        jobs.swap(m_jobs);
    }
    for (std::thread& job : jobs)
        job.join();
}

void ScriptedAdapter::Record(const std::string& call)
{
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
}

void ScriptedAdapter::WipeAreas()
{
    EmptyFolder(areaFolder1);
    EmptyFolder(areaFolder2);
    ++wipes;
}

void ScriptedAdapter::PostJob(bool wipe)
{
    std::lock_guard<std::mutex> guard(lock);
    m_jobs.emplace_back([this, wipe] {
        notifier.NotifyProgress(0, 10, nullptr);
        Sleep(50);
        if (jobSucceeds && wipe)
            WipeAreas();
        notifier.NotifyProgress(1, 5, nullptr);
        if (jobSucceeds && jobAsksReplug)
            notifier.NotifyProgress(3, 0, nullptr);
        notifier.NotifyProgress(2, jobSucceeds ? 1 : 0, nullptr);
    });
}

bool ScriptedAdapter::Repartition(const wchar_t*, const wchar_t*, const wchar_t*, uint32_t secureAreaKB, uint32_t,
                                  int)
{
    Record("repartition");
    repartitionSecureKB = secureAreaKB;
    if (!postJobs)
        return false;
    PostJob(true);
    return true;
}

bool ScriptedAdapter::LowLevelFormat()
{
    Record("format");
    if (!postJobs)
        return false;
    PostJob(true);
    return true;
}

bool ScriptedAdapter::RestartDevice()
{
    Record("restart");
    if (restartReports) {
        std::lock_guard<std::mutex> guard(lock);
        m_jobs.emplace_back([this] {
            Sleep(100);
            notifier.NotifyProgress(2, restartValue, nullptr);
        });
    }
    return true;
}

bool ScriptedAdapter::Login(const wchar_t* password)
{
    Record("login");
    std::lock_guard<std::mutex> guard(lock);
    loginPassword = password ? password : L"";
    return loginAnswer;
}
