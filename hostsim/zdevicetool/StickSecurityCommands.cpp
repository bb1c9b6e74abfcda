// zdevice-tool's security commands on simulated sticks: open, login,
// logout, set-password, set-hint and repartition through the stick's chip
// manager. "-" stands for an empty text. Passwords and hints are never
// printed.
#include "device/fat/FileManager.h"
#include "device/scsi/GenericUSBManager.h"
#include "hostsim/zdevicetool/StickCommands.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Only an argument that is exactly "-" becomes empty; "--" or "-a" is taken literally, so a lone
// dash cannot itself be a password or hint.
std::wstring Text(const wchar_t* argument)
{
    return std::wcscmp(argument, L"-") == 0 ? std::wstring() : std::wstring(argument);
}

// Everything is read from the manager at the moment of the call, so callers run their operation
// first and this shows the state it left.
void PrintLayout(GenericUSBManager& manager)
{
    std::wprintf(L"flags=%u public-first=%d secure-first=%d logged-in=%d\n", manager.GetSecurityFlags(),
                 manager.AreaToPartitionIndex(kAreaPublic), manager.AreaToPartitionIndex(kAreaSecure),
                 manager.IsLoggedIn() ? 1 : 0);
}

}  // namespace

// Answers 2 for a wrong argument count, which wmain turns into the usage text.
int OpenCommand(int argc, wchar_t** argv)
{
    if (argc != 1)
        return 2;
    return RunOnStickManager(argv[0], [](GenericUSBManager& manager, IoJobNotifier&) {
        // The result is held back instead of returned at once, so the serial and layout lines
        // appear after a failed open too.
        const bool ok = manager.Open();
        std::wprintf(L"serial=\"%ls\" partitioned=%d\n", manager.GetSerial().c_str(),
                     manager.IsPartitioned() ? 1 : 0);
        PrintLayout(manager);
        return ok;
    });
}

int LoginCommand(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const std::wstring password = Text(argv[1]);
    return RunOnStickManager(argv[0], [&](GenericUSBManager& manager, IoJobNotifier&) {
        // Login is tried only on a stick that opened; the layout is printed either way.
        const bool ok = manager.Open() && manager.Login(password, 1);
        PrintLayout(manager);
        return ok;
    });
}

int LogoutCommand(int argc, wchar_t** argv)
{
    if (argc != 1)
        return 2;
    return RunOnStickManager(argv[0], [](GenericUSBManager& manager, IoJobNotifier&) {
        const bool ok = manager.Open() && manager.Logout(1);
        PrintLayout(manager);
        return ok;
    });
}

int SetPasswordCommand(int argc, wchar_t** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    const std::wstring oldPassword = Text(argv[1]), newPassword = Text(argv[2]);
    // Leaving out the hint and giving "-" both hand an empty hint to the password change.
    const std::wstring hint = argc == 4 ? Text(argv[3]) : std::wstring();
    return RunOnStickManager(argv[0], [&](GenericUSBManager& manager, IoJobNotifier&) {
        return manager.Open() && manager.ChangePassword(oldPassword, newPassword, hint);
    });
}

int SetHintCommand(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    const std::wstring password = Text(argv[1]), hint = Text(argv[2]);
    return RunOnStickManager(argv[0], [&](GenericUSBManager& manager, IoJobNotifier&) {
        // The hint is set only once the login with the given password succeeded, within the same
        // manager session.
        return manager.Open() && manager.Login(password, 1) && manager.SetHint(hint);
    });
}

int RepartitionCommand(int argc, wchar_t** argv)
{
    uint32_t secureKb = 0, cdKb = 0;
    // The count is tested first, so argv[4] and argv[5] exist when they are parsed; a bad size is
    // refused before the stick is touched.
    if (argc < 6 || !ParseNumber(argv[4], secureKb) || !ParseNumber(argv[5], cdKb))
        return 2;
    const std::wstring current = Text(argv[1]), newPassword = Text(argv[2]), hint = Text(argv[3]);
    return RunOnStickManager(argv[0], [&](GenericUSBManager& manager, IoJobNotifier& notifier) {
        FileManager files(&notifier);
        files.SetDevice(&manager);
        for (int i = 6; i < argc; ++i)
            files.AddFile(argv[i]);
        manager.SetFileManager(&files);
        // The sizes are widened before multiplying: 4194304 KB gives 4294967296 bytes, which would
        // wrap to 0 in 32 bits.
        const long answer =
            manager.Repartition(current, newPassword, hint, uint64_t(secureKb) * 1024, uint64_t(cdKb) * 1024, 0);
        // The file manager is local to this callback while the manager comes from outside, so the
        // pointer is cleared before it would dangle.
        manager.SetFileManager(nullptr);
        std::wprintf(L"answer=%ld\n", answer);
        PrintLayout(manager);
        // Two different answers count as success; the number printed above tells them apart.
        return answer == kChipDone || answer == kChipDoneReplug;
    });
}
