// ioctl_pipe_probe: connects to \\.\pipe\DeviceIoControlPipe (waiting up to
// 60 s for it), reads one message and prints it. Exit 0 with an answer, 1
// without. `ioctl_pipe_probe hold SECONDS` only waits: while it runs, the
// prefix's wineserver, and with it a started service, stays up between the
// steps of a check.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && wcscmp(argv[1], L"hold") == 0) {
        Sleep(static_cast<DWORD>(wcstoul(argv[2], nullptr, 10)) * 1000);
        return 0;
    }
    constexpr wchar_t kPipe[] = L"\\\\.\\pipe\\DeviceIoControlPipe";
    const ULONGLONG end = GetTickCount64() + 60000;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    while ((pipe = CreateFileW(kPipe, GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr)) == INVALID_HANDLE_VALUE) {
        if (GetTickCount64() > end) {
            fprintf(stderr, "no pipe: error %lu\n", GetLastError());
            return 1;
        }
        WaitNamedPipeW(kPipe, 1000);
        Sleep(100);
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    char answer[512] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(pipe, answer, sizeof(answer) - 1, &read, nullptr);
    CloseHandle(pipe);
    if (!ok || read == 0) {
        fprintf(stderr, "no answer: error %lu\n", GetLastError());
        return 1;
    }
    fwrite(answer, 1, read, stdout);
    return 0;
}
