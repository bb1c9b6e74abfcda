// zsync-tool: synchronises one folder pair from the command line, the way
// the run thread does, for the check scripts and bench/sync_bench.sh.
//
//   zsync-tool RULE COMPUTER-FOLDER DEVICE-FOLDER [--filters .ext.ext] [--flat] [--zip] [--verbose]
//
// RULE is the pair's rule code (0 both ways, 1 device to computer, 2
// computer to device, 3 mirror to computer, 4 mirror to device). With --zip
// DEVICE-FOLDER is a zip archive that stands for the device folder. Every
// failed item is printed as "failed <action> <computer path> | <device
// path>: <error> <message>"; the seconds the listing and the actions took
// inside the process are printed before the last line; --verbose prints every other action done as
// "<action> <relative path>" and every working file a killed copy left that
// the listing removed as "removed leftover <path>". An archive whose
// directory had to be rebuilt is reported as "failed incomplete-listing
// <archive>: ..." (the run then deletes nothing for being absent from it).
// The last line counts the actions and the removed leftovers. Exit code 0
// when everything went through, 1 when an item failed, 2 when a side could
// not be listed or the arguments are wrong.
//
//   zsync-tool --profile ... | --profiles ...
//
// hands the profile modes to zsync-profile-tool.exe beside it (same
// arguments, same output, its exit code): they need the windows of the
// sync pages, and this tool stays free of the window libraries, which
// Wine would otherwise load and set up at every start.
#include "storage/filesystem/WindowsFileSystem.h"
#include "storage/zip/ZipFileSystem.h"
#include "sync/engine/CSyncFolders.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring ErrorText(DWORD error)
{
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result = text ? text : L"";
    if (text)
        ::LocalFree(text);
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r'))
        result.pop_back();
    return result;
}

int Usage()
{
    std::fwprintf(stderr, L"usage: zsync-tool RULE COMPUTER-FOLDER DEVICE-FOLDER [--filters .ext] [--flat] [--zip] [--verbose]\n");
    return 2;
}

// Side 0 always plain folders; side 1 a zip archive on request.
struct Sides {
    IFileSystem* computer = nullptr;
    IFileSystem* device = nullptr;
    ZipFileSystem* zip = nullptr;
    ~Sides()
    {
        if (computer)
            computer->Release();
        if (device)
            device->Release();
    }
};

// Runs zsync-profile-tool.exe from this program's folder with the same
// arguments and the same standard handles; its exit code, 2 when it cannot
// be started.
int RunProfileTool()
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    std::wstring program(self);
    program.erase(program.find_last_of(L'\\') + 1);
    program += L"zsync-profile-tool.exe";
    // The command line keeps this program's own quoting; only the first
    // word, the program, is another.
    const wchar_t* rest = ::GetCommandLineW();
    if (*rest == L'"') {
        rest = std::wcschr(rest + 1, L'"');
        rest = rest ? rest + 1 : L"";
    } else {
        while (*rest && *rest != L' ' && *rest != L'\t')
            ++rest;
    }
    std::wstring command = L"\"" + program + L"\"" + rest;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        std::fwprintf(stderr, L"cannot start %ls: %lu\n", program.c_str(), ::GetLastError());
        return 2;
    }
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 2;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 2 && (std::wcscmp(argv[1], L"--profile") == 0 || std::wcscmp(argv[1], L"--profiles") == 0)) {
        std::fflush(stdout);
        return RunProfileTool();
    }
    if (argc < 4)
        return Usage();
    const std::int32_t rule = static_cast<std::int32_t>(std::wcstol(argv[1], nullptr, 10));
    const std::wstring computerRoot = argv[2];
    const std::wstring deviceRoot = argv[3];
    std::wstring filters;
    bool recursive = true;
    bool zip = false;
    bool verbose = false;
    for (int i = 4; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--filters" && i + 1 < argc)
            filters = argv[++i];
        else if (arg == L"--flat")
            recursive = false;
        else if (arg == L"--zip")
            zip = true;
        else if (arg == L"--verbose")
            verbose = true;
        else
            return Usage();
    }

    Sides sides;
    sides.computer = new WindowsFileSystem;
    if (zip) {
        sides.zip = new ZipFileSystem;
        sides.device = sides.zip;
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        if (sides.zip->Open(deviceRoot.c_str(), temp, nullptr) != S_OK) {
            const DWORD error = ::GetLastError();
            std::wprintf(L"cannot open %ls: %lu %ls\n", deviceRoot.c_str(), error, ErrorText(error).c_str());
            return 2;
        }
    } else {
        sides.device = new WindowsFileSystem;
    }

    LARGE_INTEGER frequency{}, started{}, listedAt{}, ended{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&started);
    CSyncFolders pair;
    pair.SetFileSystems(sides.computer, sides.device);
    pair.SetRule(rule);
    pair.SetFilters(filters);
    pair.SetKindMask(CSyncFolders::kFolderProfiles);
    const int listed = pair.Init(computerRoot, deviceRoot, recursive);
    if (listed != CSyncFolders::kListed) {
        const DWORD error = listed == CSyncFolders::kBadRoots ? ERROR_BAD_PATHNAME : pair.GetListingError();
        std::wprintf(L"listing failed: %lu %ls\n", error, ErrorText(error).c_str());
        if (sides.zip)
            sides.zip->Close();
        return 2;
    }
    ::QueryPerformanceCounter(&listedAt);
    std::wprintf(L"listed %d items, device space needed %lld\n", pair.GetItemCount(),
                 static_cast<long long>(pair.GetSpaceNeeded()));

    static const wchar_t* const kActionNames[] = {L"none",   L"copy-to-device",   L"copy-to-computer",
                                                  L"folder", L"update-computer",  L"update-device",
                                                  L"delete-on-device", L"delete-on-computer", L"failed"};
    int counts[9] = {};
    int failures = 0;
    for (int side = 0; side < 2; ++side) {
        if (pair.GetIncompleteListing(side).empty())
            continue;
        ++failures;
        std::wprintf(L"failed incomplete-listing %ls: %lu %ls\n", pair.GetIncompleteListing(side).c_str(),
                     static_cast<unsigned long>(ERROR_FILE_CORRUPT), ErrorText(ERROR_FILE_CORRUPT).c_str());
    }
    pair.CreateRoots();
    for (bool more = pair.Next(true, true); more; more = pair.Next(true, false)) {
        const std::int32_t action = pair.MapAction(pair.Classify());
        if (pair.Perform(action)) {
            // A folder facing a folder needs nothing, whatever the rule made of it.
            const bool idle = pair.GetCurrent()->IsFolder() && action >= 3 && action <= 5;
            if (idle)
                ++counts[3];
            else if (action >= 0 && action < 9)
                ++counts[action];
            if (verbose && !idle && action > 0 && action < 9)
                std::wprintf(L"%ls %ls\n", kActionNames[action], pair.GetRelativePath().c_str());
            continue;
        }
        const DWORD error = ::GetLastError();
        ++failures;
        std::wprintf(L"failed %ls %ls | %ls: %lu %ls\n",
                     action >= 0 && action < 9 ? kActionNames[action] : L"?", pair.GetComputerPath().c_str(),
                     pair.GetDevicePath().c_str(), error, ErrorText(error).c_str());
    }
    for (const auto& failure : pair.GetLateFailures()) {
        ++failures;
        if (failure.action >= 0 && failure.action < 9) {
            // A copy that failed on a copy thread: counted above as done.
            --counts[failure.action];
            std::wprintf(L"failed %ls %ls | %ls: %lu %ls\n", kActionNames[failure.action],
                         failure.computerPath.c_str(), failure.devicePath.c_str(), failure.error,
                         ErrorText(failure.error).c_str());
            continue;
        }
        const std::wstring& path = failure.computerPath.empty() ? failure.devicePath : failure.computerPath;
        std::wprintf(L"failed remove-folder %ls: %lu %ls\n", path.c_str(), failure.error,
                     ErrorText(failure.error).c_str());
    }
    if (sides.zip && !sides.zip->Close()) {
        const DWORD error = ::GetLastError();
        ++failures;
        std::wprintf(L"failed close %ls: %lu %ls\n", deviceRoot.c_str(), error, ErrorText(error).c_str());
    }
    ::QueryPerformanceCounter(&ended);
    const double ticks = static_cast<double>(frequency.QuadPart);
    std::wprintf(L"seconds: listing %.3f, actions %.3f\n", (listedAt.QuadPart - started.QuadPart) / ticks,
                 (ended.QuadPart - listedAt.QuadPart) / ticks);
    if (verbose)
        for (const std::wstring& leftover : pair.GetRemovedLeftovers())
            std::wprintf(L"removed leftover %ls\n", leftover.c_str());
    std::wprintf(L"copied %d, updated %d, deleted %d, folders %d, failed %d, leftovers removed %zu\n",
                 counts[1] + counts[2], counts[4] + counts[5], counts[6] + counts[7], counts[3], failures,
                 pair.GetRemovedLeftovers().size());
    return failures ? 1 : 0;
}
