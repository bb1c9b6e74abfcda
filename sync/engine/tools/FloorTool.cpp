// zfloor-tool: the bare Win32 calls a sync or a backup makes, with nothing
// of ours around them, for the benchmarks in bench/: what Wine alone costs.
//
//   zfloor-tool list FOLDER...             lists each tree (FindFirstFileW / FindNextFileW)
//   zfloor-tool copy FROM TO [THREADS]     copies the tree FROM into TO
//
// A copy lists FROM, creates each folder in TO, and for each file opens the
// source, reads it, writes a new working file beside the target, flushes
// it, closes it and renames it over the target: the durable copy the
// engines make, on THREADS threads (default 8, the sync engine's count).
// Prints "items N, seconds S" (the time inside the process); exit code 0,
// 1 when a call failed (the call and its error are printed), 2 for wrong
// arguments.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<DWORD> g_failure{ERROR_SUCCESS};

bool Fail(const wchar_t* call, const std::wstring& path)
{
    const DWORD error = ::GetLastError();
    std::fwprintf(stderr, L"%ls %ls: %lu\n", call, path.c_str(), error);
    g_failure = error ? error : ERROR_GEN_FAILURE;
    return false;
}

// Every file under folder (relative paths) and every folder, parents first.
bool List(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>& files,
          std::vector<std::wstring>& folders, long& items)
{
    WIN32_FIND_DATAW data{};
    const std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    HANDLE find = ::FindFirstFileW((folder + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return Fail(L"FindFirstFileW", folder);
    bool ok = true;
    do {
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0)
            continue;
        ++items;
        const std::wstring path = relative.empty() ? std::wstring(data.cFileName) : relative + L"\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(path);
            ok = List(root, path, files, folders, items);
        } else {
            files.push_back(path);
        }
    } while (ok && ::FindNextFileW(find, &data));
    ::FindClose(find);
    return ok;
}

bool CopyOne(const std::wstring& from, const std::wstring& to, std::vector<char>& buffer)
{
    HANDLE in = ::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return Fail(L"CreateFileW", from);
    const std::wstring working = to + L".floor";
    HANDLE out = ::CreateFileW(working.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        ::CloseHandle(in);
        return Fail(L"CreateFileW", working);
    }
    bool ok = true;
    for (;;) {
        DWORD read = 0, written = 0;
        if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
            ok = Fail(L"ReadFile", from);
            break;
        }
        if (read == 0)
            break;
        if (!::WriteFile(out, buffer.data(), read, &written, nullptr) || written != read) {
            ok = Fail(L"WriteFile", working);
            break;
        }
    }
    ::CloseHandle(in);
    if (ok && !::FlushFileBuffers(out))
        ok = Fail(L"FlushFileBuffers", working);
    ::CloseHandle(out);
    if (ok && !::MoveFileExW(working.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        ok = Fail(L"MoveFileExW", to);
    return ok;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return std::fwprintf(stderr, L"usage: zfloor-tool list FOLDER... | copy FROM TO [THREADS]\n"), 2;
    const std::wstring mode = argv[1];
    LARGE_INTEGER frequency{}, started{}, ended{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&started);
    long items = 0;
    if (mode == L"list") {
        for (int i = 2; i < argc; ++i) {
            std::vector<std::wstring> files, folders;
            if (!List(argv[i], L"", files, folders, items))
                return 1;
        }
    } else if (mode == L"copy" && argc >= 4) {
        const std::wstring from = argv[2], to = argv[3];
        const unsigned threads = argc > 4 ? static_cast<unsigned>(std::wcstoul(argv[4], nullptr, 10)) : 8;
        std::vector<std::wstring> files, folders;
        if (!List(from, L"", files, folders, items))
            return 1;
        if (!::CreateDirectoryW(to.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return Fail(L"CreateDirectoryW", to), 1;
        for (const std::wstring& folder : folders)
            if (!::CreateDirectoryW((to + L"\\" + folder).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                return Fail(L"CreateDirectoryW", to + L"\\" + folder), 1;
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            std::vector<char> buffer(1 << 20);
            for (std::size_t i = next++; i < files.size() && g_failure == ERROR_SUCCESS; i = next++)
                CopyOne(from + L"\\" + files[i], to + L"\\" + files[i], buffer);
        };
        std::vector<std::thread> pool;
        for (unsigned i = 1; i < threads; ++i)
            pool.emplace_back(work);
        work();
        for (auto& thread : pool)
            thread.join();
    } else {
        return std::fwprintf(stderr, L"usage: zfloor-tool list FOLDER... | copy FROM TO [THREADS]\n"), 2;
    }
    ::QueryPerformanceCounter(&ended);
    std::wprintf(L"items %ld, seconds %.3f\n", items,
                 static_cast<double>(ended.QuadPart - started.QuadPart) / static_cast<double>(frequency.QuadPart));
    return g_failure == ERROR_SUCCESS ? 0 : 1;
}
