/*
 * Plays a device whose state is plain fields: direct calls answer from them, while posted jobs
 * sleep briefly on a thread of their own, change them and then report through the notifier. The
 * constructor publishes the object through one global pointer and a static link, so one adapter at
 * a time is current. A single mutex guards the call record, the password state and the thread
 * list. It is not recursive, so Record runs before a method takes it, and WaitIdle joins the
 * threads without holding it.
 */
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
    // With an empty folder the joined paths would read \name, entries in the root of the current
    // drive, and the area folders are empty until a test sets them.
    if (folder.empty())
        return;
    ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring path = folder + L"\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            DeleteDirectoryTree(path.c_str(), nullptr, false);
        } else {
            // DeleteFileW refuses a file with the read-only attribute, which the test trees
            // contain.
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
    // The jobs hold this and report through notifier, so they are joined while both still exist
    // and the link is still in place.
    WaitIdle();
    SetFullAdapterLink(nullptr);
    g_current = nullptr;
}

void ScriptedAdapter::WaitIdle()
{
    // The threads are taken out under the lock but joined outside it: a job takes the same lock to
    // apply its result, so joining under it would deadlock.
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

void ScriptedAdapter::PostJob(bool wipe, std::function<void()> onSuccess)
{
    std::lock_guard<std::mutex> guard(lock);
    m_jobs.emplace_back([this, wipe, onSuccess] {
        notifier.NotifyProgress(0, 10, nullptr);
        Sleep(50);
        if (jobSucceeds && wipe)
            WipeAreas();
        // The whole change of password, hint, size and flags happens under one lock. The callback
        // must therefore not lock again.
        if (jobSucceeds && onSuccess) {
            std::lock_guard<std::mutex> state(lock);
            onSuccess();
        }
        notifier.NotifyProgress(1, 5, nullptr);
        // The re-plug request goes out before the result, and just for a job that succeeded; a
        // failed one wipes nothing and ends with the result 0.
        if (jobSucceeds && jobAsksReplug)
            notifier.NotifyProgress(3, 0, nullptr);
        notifier.NotifyProgress(2, jobSucceeds ? 1 : 0, nullptr);
    });
}

void ScriptedAdapter::PostResult(bool success, std::function<void()> onSuccess)
{
    std::lock_guard<std::mutex> guard(lock);
    m_jobs.emplace_back([this, success, onSuccess] {
        notifier.NotifyProgress(0, 1, nullptr);
        Sleep(50);
        if (success && onSuccess) {
            std::lock_guard<std::mutex> state(lock);
            onSuccess();
        }
        notifier.NotifyProgress(2, success ? 1 : 0, nullptr);
    });
}

bool ScriptedAdapter::Repartition(const wchar_t* currentPassword, const wchar_t* newPassword, const wchar_t* newHint,
                                  uint32_t secureAreaKB, uint32_t, int mode)
{
    Record("repartition");
    {
        std::lock_guard<std::mutex> guard(lock);
        repartitionSecureKB = secureAreaKB;
        repartitionMode = mode;
        repartitionOldPassword = currentPassword ? currentPassword : L"";
        repartitionPassword = newPassword ? newPassword : L"";
        repartitionHint = newHint ? newHint : L"";
    }
    if (!postJobs)
        return false;
    const std::wstring fresh = repartitionPassword, freshHint = repartitionHint;
    PostJob(true, [this, fresh, freshHint, secureAreaKB] {
        password = secureAreaKB ? fresh : L"";
        hint = secureAreaKB ? freshHint : L"";
        // Widened before the multiplication: 4194304 KB is 4 GB, which would wrap to 0 in 32 bits.
        secureAreaBytes = static_cast<uint64_t>(secureAreaKB) * 1024;
        securityFlags = (securityFlags & ~7u) | (secureAreaKB ? kSecPublicArea | kSecSecureArea : kSecPublicArea);
        if (secureAreaKB)
            securityFlags &= ~kSecNoPassword;
    });
    return true;
}

bool ScriptedAdapter::CheckPassword(const wchar_t* typed)
{
    Record("check");
    std::lock_guard<std::mutex> guard(lock);
    return (typed ? typed : L"") == password;
}

bool ScriptedAdapter::ChangePassword(const wchar_t* oldPassword, const wchar_t* newPassword, const wchar_t* newHint)
{
    Record("change");
    const std::wstring fresh = newPassword ? newPassword : L"", freshHint = newHint ? newHint : L"";
    bool right;
    {
        // The old password is compared at the time of the call; with asynchronous login the
        // verdict travels into the job.
        std::lock_guard<std::mutex> guard(lock);
        right = (oldPassword ? oldPassword : L"") == password;
    }
    auto apply = [this, fresh, freshHint] {
        password = fresh;
        hint = freshHint;
        securityFlags &= ~kSecNoPassword;
    };
    if (capabilities & kCapAsyncLogin) {
        if (!postJobs)
            return false;
        // True here means just that the job was posted. A wrong old password still returns true
        // and shows up later as the result 0.
        PostResult(right, apply);
        return true;
    }
    if (right) {
        std::lock_guard<std::mutex> guard(lock);
        apply();
    }
    return right;
}

bool ScriptedAdapter::SetPassword(const wchar_t* newPassword)
{
    Record("set-password");
    std::lock_guard<std::mutex> guard(lock);
    password = newPassword ? newPassword : L"";
    return true;
}

bool ScriptedAdapter::SetHint(const wchar_t* newHint)
{
    Record("set-hint");
    std::lock_guard<std::mutex> guard(lock);
    hint = newHint ? newHint : L"";
    return true;
}

bool ScriptedAdapter::LowLevelFormat()
{
    Record("format");
    if (!postJobs)
        return false;
    PostJob(true, [this] {
        password.clear();
        hint.clear();
        secureAreaBytes = 0;
        securityFlags = (securityFlags & ~7u) | kSecPublicArea;
    });
    return true;
}

bool ScriptedAdapter::RestartDevice()
{
    Record("restart");
    // Without a report the call still returns true and no job runs, so a caller waiting for the
    // result has to run into its own time limit.
    if (restartReports) {
        std::lock_guard<std::mutex> guard(lock);
        m_jobs.emplace_back([this] {
            Sleep(100);
            notifier.NotifyProgress(2, restartValue, nullptr);
        });
    }
    return true;
}

bool ScriptedAdapter::Login(const wchar_t* typed)
{
    Record("login");
    bool answer;
    {
        std::lock_guard<std::mutex> guard(lock);
        loginPassword = typed ? typed : L"";
        // A device that keeps a password opens only under it.
        answer = loginAnswer && (password.empty() || loginPassword == password);
    }
    if (capabilities & kCapAsyncLogin) {
        if (!postJobs)
            return false;
        // The verdict was fixed above, under the lock; the job merely delivers it later.
        PostResult(answer);
        return true;
    }
    return answer;
}
