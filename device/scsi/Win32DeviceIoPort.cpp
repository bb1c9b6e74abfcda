/*
 * Forwards device opens, control codes, flushes and closes straight to Win32, and puts ::Sleep
 * behind the sleeper interface. No other call runs after the system call, so its result and
 * last-error value reach the caller unchanged. Ports belong to whoever asked for them; the sleeper
 * is one shared object.
 */
#include "device/scsi/IDeviceIoPort.h"
#include "device/scsi/Sleeper.h"

#include "device/light/DescribedTreeLibrary.h"

namespace {

class Win32DeviceIoPort final : public IDeviceIoPort {
public:
    HANDLE OpenPath(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override
    {
        // Failure is INVALID_HANDLE_VALUE, not null.
        return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    }
    BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override
    {
        // With no OVERLAPPED, Windows requires returned to be non-null.
        return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, nullptr);
    }
    BOOL Flush(HANDLE device) override { return ::FlushFileBuffers(device); }
    BOOL Close(HANDLE device) override { return ::CloseHandle(device); }
};

class SystemSleeperImpl final : public ISleeper {
public:
    void Wait(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

std::unique_ptr<IDeviceIoPort> MakeWin32DeviceIoPort()
{
    return std::make_unique<Win32DeviceIoPort>();
}

std::unique_ptr<IDeviceIoPort> OpenDeviceIoPort()
{
    return OpenDescribedTreeSide<IDeviceIoPort, CreateSimulatedDeviceIoPortFn>(kSimulatedPortExport,
                                                                              &MakeWin32DeviceIoPort);
}

ISleeper& SystemSleeper()
{
    static SystemSleeperImpl sleeper;
    return sleeper;
}
