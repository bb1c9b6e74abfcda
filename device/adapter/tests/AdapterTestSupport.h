#pragma once
// Shared pieces of the adapter tests: the described sticks, a sleeper that
// only records, a device I/O port that counts what passes through it, and
// an adapter stand-in that records the watcher's calls.
#include "device/adapter/DeviceHandleWatcher.h"

#include <memory>
#include <string>
#include <vector>

// E and F on one stick with a simulated controller, G on a fixed USB disk,
// H on a card reader's disk (no volume interface), K on a stick that
// refuses every open.
inline constexpr char kAdapterTree[] =
    "device serial=ADPT0001 vid=0781 pid=5567 name=\"Stick\"\n"
    "disk vendor=Zen product=\"Stick One\" serial=ADPT0001 number=1 family=generic\n"
    "volume letter=E type=2 size=1048576\n"
    "volume letter=F type=2 size=1048576\n"
    "device serial=ADPT0002 vid=058F pid=6387\n"
    "disk vendor=Fix product=\"Disk Two\" number=2\n"
    "volume letter=G type=3 size=1048576\n"
    "device serial=CR0001 vid=058F pid=6362\n"
    "disk vendor=Generic product=\"SD Reader\" number=3\n"
    "volume letter=H type=2 ondisk=yes\n"
    "device serial=ADPT0003 vid=0781 pid=5571\n"
    "disk vendor=Zen product=\"Busy\" serial=ADPT0003 number=4 family=generic inject=\"sharing 1\"\n"
    "volume letter=K type=2 size=1048576\n";

inline constexpr wchar_t kStickId[] = L"USB\\VID_0781&PID_5567\\ADPT0001";
inline constexpr wchar_t kVolumeGuid[] = L"{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";

class RecordingSleeper final : public ISleeper {
public:
    void Wait(DWORD milliseconds) override { waits.push_back(milliseconds); }
    std::vector<DWORD> waits;
};

class CountingPort final : public IDeviceIoPort {
public:
    explicit CountingPort(std::unique_ptr<IDeviceIoPort> inner) : m_inner(std::move(inner)) {}
    HANDLE OpenPath(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override
    {
        ++opens;
        lastShare = share;
        return m_inner->OpenPath(path, access, share, disposition, flags);
    }
    BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override
    {
        return m_inner->Control(device, code, in, inSize, out, outSize, returned);
    }
    BOOL Flush(HANDLE device) override { return m_inner->Flush(device); }
    BOOL Close(HANDLE device) override
    {
        closed.push_back(device);
        return m_inner->Close(device);
    }

    int opens = 0;
    DWORD lastShare = 0;
    std::vector<HANDLE> closed;

private:
    std::unique_ptr<IDeviceIoPort> m_inner;
};

// Records "+E", "-E" and "?" in the order the watcher calls.
class EventLog final : public IVolumeEventTarget {
public:
    int OnVolumeArrived(wchar_t letter) override
    {
        events.push_back(std::string("+") + static_cast<char>(letter));
        return 0;
    }
    void OnVolumeRemoved(wchar_t letter) override { events.push_back(std::string("-") + static_cast<char>(letter)); }
    bool QueryRemoveCurrent() override
    {
        events.push_back("?");
        return allowRemoval;
    }

    std::vector<std::string> events;
    bool allowRemoval = true;
};
