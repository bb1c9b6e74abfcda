#include "device/facade/DeviceProgressRelay.h"

#include "device/facade/DeviceNotification.h"

namespace {

class DeviceProgressRelay final : public DeviceNotificationEx, public IDeviceProgressWatch {
public:
    explicit DeviceProgressRelay(IDeviceProgressListener& listener) : DeviceNotificationEx(true), m_listener(listener) {}

    bool IsSubscribed() override { return DeviceNotificationEx::IsSubscribed(); }

    void BeginProgress(UINT total) override { m_listener.BeginProgress(total); }
    void EndProgress(BOOL success) override { m_listener.EndProgress(success); }
    void StepProgress(int delta) override { m_listener.StepProgress(delta); }
    void ReportSystemError(DWORD windowsCode) override { m_listener.ReportSystemError(windowsCode); }
    void ReportError(int ownCode, DWORD windowsCode, ...) override
    {
        va_list args;
        va_start(args, windowsCode);
        m_listener.ReportErrorV(ownCode, windowsCode, args);
        va_end(args);
    }
    void RequestReplug() override { m_listener.RequestReplug(); }
    bool OnError(AppErrorCode error) override { return m_listener.OnDeviceError(error.kind, error.code); }

private:
    IDeviceProgressListener& m_listener;
};

} // namespace

std::unique_ptr<IDeviceProgressWatch> MakeDeviceProgressRelay(IDeviceProgressListener& listener)
{
    return std::make_unique<DeviceProgressRelay>(listener);
}

void InstallDeviceProgressRelay()
{
    SetDeviceProgressWatcher(&MakeDeviceProgressRelay);
}
