// IoctlSvc.exe of our own: the flash-controller maker's service program.
//   IoctlSvc -i   creates "PLFlash DeviceIoControl Service" (demand start: Wine
//                 would start an automatic one again at every prefix start)
//                 with this file as its program, starts it and waits until it runs
//   IoctlSvc -u   stops the service, waits until it has stopped and deletes it
//                 (a missing service counts as removed)
// Started by the service manager (no switch) it serves the message-mode pipe
// \\.\pipe\DeviceIoControlPipe: every client that connects gets one status
// line and is disconnected. Exit code 0 on success, 1 on a failure, 2 for an
// unknown switch.
#include "platform/win32/Handle.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The same program is installer, remover and service, and wmain picks the role from the arguments.
// Without arguments it hands ServiceMain to the service manager's dispatcher; ServiceMain sets up
// the globals, reports running and stays in ServePipe until ControlHandler, called on another
// thread, signals g_stopEvent. Install and Uninstall run in a process of their own and know the
// service only through the manager, so they poll its reported state with WaitForState.
constexpr wchar_t kServiceName[] = L"PLFlash DeviceIoControl Service";
constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\DeviceIoControlPipe";
constexpr char kStatusAnswer[] = "PLFlash DeviceIoControl Service: running\r\n";
constexpr DWORD kStateWaitMs = 60000;

// ControlHandler is registered with a null context, so it shares its state with ServiceMain
// through these globals.
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status{};
HANDLE g_stopEvent = nullptr;

// Stop and shutdown are accepted only in the running state; in any other state the mask is 0 and
// the manager sends neither.
void Report(DWORD state)
{
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    g_status.dwWin32ExitCode = NO_ERROR;
    SetServiceStatus(g_statusHandle, &g_status);
}

// The pending state is reported before the event is set. The other way round, ServiceMain could
// wake and report stopped first, and the late pending report would then replace it.
DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*)
{
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        Report(SERVICE_STOP_PENDING);
        SetEvent(g_stopEvent);
    }
    return NO_ERROR;
}

// Waits for the overlapped operation or the stop event; false when stopping.
bool Complete(HANDLE pipe, OVERLAPPED& overlapped, BOOL started)
{
    // GetLastError still belongs to the call that produced started, so nothing may run in between.
    // ERROR_PIPE_CONNECTED means that a client came between creating the pipe and
    // ConnectNamedPipe; no operation is pending then, and waiting for its event would hang.
    if (!started && GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_PIPE_CONNECTED)
        return false;
    if (started || GetLastError() == ERROR_PIPE_CONNECTED)
        return true;
    // If both are signalled, the wait returns the lower index, so a stop wins over a finished
    // operation.
    const HANDLE waits[] = {g_stopEvent, overlapped.hEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
        CancelIo(pipe);
        return false;
    }
    DWORD bytes = 0;
    return GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != FALSE;
}

// Serves one client at a time, each on a new pipe instance. A failed connect goes round again,
// where the loop condition notices a stop; a failed pipe creation ends the loop and with it the
// service.
void ServePipe()
{
    win32::KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (WaitForSingleObject(g_stopEvent, 0) != WAIT_OBJECT_0) {
        win32::FileHandle pipe(CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                                PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr));
        if (!pipe)
            return;
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.Get();
        // The event is manual-reset and shared by connect and write, so a signal left from the
        // operation before must be cleared.
        ResetEvent(event.Get());
        if (!Complete(pipe.Get(), overlapped, ConnectNamedPipe(pipe.Get(), &overlapped)))
            continue;
        ResetEvent(event.Get());
        const DWORD size = sizeof(kStatusAnswer) - 1;
        // Disconnecting discards what the client has not read yet, so the flush first waits until
        // the answer has been read.
        if (Complete(pipe.Get(), overlapped, WriteFile(pipe.Get(), kStatusAnswer, size, nullptr, &overlapped)))
            FlushFileBuffers(pipe.Get());
        DisconnectNamedPipe(pipe.Get());
    }
}

void WINAPI ServiceMain(DWORD, wchar_t**)
{
    g_statusHandle = RegisterServiceCtrlHandlerExW(kServiceName, ControlHandler, nullptr);
    if (!g_statusHandle)
        return;
    // The event must exist before running is reported, because from then on ControlHandler may be
    // called to set it.
    g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_RUNNING);
    ServePipe();
    Report(SERVICE_STOPPED);
}

// Asks every 100 ms for up to kStateWaitMs, at most about 600 times. The state is compared before
// the deadline, so a service already in the wanted state succeeds at once.
bool WaitForState(SC_HANDLE service, DWORD wanted)
{
    const ULONGLONG end = GetTickCount64() + kStateWaitMs;
    for (;;) {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status))
            return false;
        if (status.dwCurrentState == wanted)
            return true;
        if (GetTickCount64() > end)
            return false;
        Sleep(100);
    }
}

int Install()
{
    wchar_t module[MAX_PATH] = {};
    if (!GetModuleFileNameW(nullptr, module, MAX_PATH))
        return 1;
    // The quotes keep a path with spaces together as one program name.
    const std::wstring command = L"\"" + std::wstring(module) + L"\"";
    win32::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT));
    if (!manager)
        return 1;
    win32::ServiceHandle service(CreateServiceW(manager.Get(), kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                                SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                                SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                                nullptr, nullptr));
    // Repeating -i is no error: an existing service is opened and an already running one is
    // accepted below.
    if (!service && GetLastError() == ERROR_SERVICE_EXISTS)
        service.Reset(OpenServiceW(manager.Get(), kServiceName, SERVICE_ALL_ACCESS));
    if (!service)
        return 1;
    if (!StartServiceW(service.Get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return 1;
    return WaitForState(service.Get(), SERVICE_RUNNING) ? 0 : 1;
}

int Uninstall()
{
    win32::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return 1;
    win32::ServiceHandle service(OpenServiceW(manager.Get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service)
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : 1;
    SERVICE_STATUS status{};
    // A service that is not running cannot take the stop control; that counts as stopped, and the
    // wait below confirms it at once.
    if (!ControlService(service.Get(), SERVICE_CONTROL_STOP, &status) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        return 1;
    if (!WaitForState(service.Get(), SERVICE_STOPPED))
        return 1;
    return DeleteService(service.Get()) ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 1) {
        // The dispatcher returns when the service has stopped. Started by hand from a console it
        // fails, and the exit code is 1.
        SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain}, {nullptr, nullptr}};
        return StartServiceCtrlDispatcherW(table) ? 0 : 1;
    }
    const std::wstring option = argv[1];
    if (argc == 2 && option == L"-i")
        return Install();
    if (argc == 2 && option == L"-u")
        return Uninstall();
    fwprintf(stderr, L"usage: IoctlSvc -i | -u\n");
    return 2;
}
