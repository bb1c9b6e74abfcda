/*
 * Puts simulated flash sticks behind the device port interface and passes everything else to a
 * fallback port. OpenPath looks the path up in the device tree, makes the stick at its first
 * opening and hands out an event as its handle. Control, Flush and Close then tell simulated
 * handles from others by looking in m_open. Pass-through requests are checked, turned into a
 * ScsiRequest for FlashStick::Run and written back in the caller's layout. A global table lets the
 * test controls find a stick by serial while its port lives.
 */
#include "hostsim/flash/SimulatedIoPort.h"

#include "device/scsi/ScsiCommandBlock.h"
#include "hostsim/flash/FlashStick.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>

namespace hostsim {

namespace {

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

// The sticks of the live ports by lower-case serial, for the test controls.
std::mutex g_sticksLock;
// Borrowed pointers: the port's m_sticks owns the sticks, and its destructor must take the entries
// out before they are freed.
std::map<std::wstring, FlashStick*> g_sticks;

struct OpenStick {
    FlashStick* stick;
    // Holds the whole lower-cased path given at opening; its length later tells a volume from a
    // disk.
    std::wstring letter;
};

class SimulatedIoPort final : public IDeviceIoPort {
public:
    SimulatedIoPort(std::wstring tree, std::unique_ptr<IDeviceIoPort> fallback)
        : m_tree(std::move(tree)), m_fallback(std::move(fallback))
    {
    }

    // The body runs before the members are destroyed, so no entry in g_sticks outlives its stick.
    ~SimulatedIoPort() override
    {
        for (auto& [handle, open] : m_open)
            ::CloseHandle(handle);
        std::lock_guard<std::mutex> guard(g_sticksLock);
        for (auto& [key, stick] : m_sticks) {
            auto it = g_sticks.find(key);
            // Another port may have registered its own stick under the same serial since; that
            // entry must stay.
            if (it != g_sticks.end() && it->second == stick.get())
                g_sticks.erase(it);
        }
    }

    HANDLE OpenPath(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override
    {
        const std::wstring wanted = Lower(path ? path : L"");
        // The tree is read again at each opening, so an edit of the file takes effect on the next
        // one. Handles already open are not affected.
        for (const DeviceDesc& device : ParseDeviceTree(ReadTreeFile(m_tree))) {
            for (const DiskDesc& disk : device.disks) {
                // A disk without a family is not simulated here, and its path ends up at the
                // fallback.
                if (disk.family.empty() || !Names(disk, wanted))
                    continue;
                FlashStick* stick = device.present ? StickFor(device, disk) : nullptr;
                // A known path whose device is absent or whose family has no model fails here; it
                // must not reach the fallback, which could open something real under that name.
                if (!stick) {
                    ::SetLastError(ERROR_FILE_NOT_FOUND);
                    return INVALID_HANDLE_VALUE;
                }
                if (stick->RefusesOpen()) {
                    ::SetLastError(ERROR_SHARING_VIOLATION);
                    return INVALID_HANDLE_VALUE;
                }
                // An event stands for the handle: unique while open, and
                // closing it through Win32 by mistake does no harm.
                HANDLE handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
                if (!handle)
                    return INVALID_HANDLE_VALUE;
                m_open[handle] = {stick, wanted};
                return handle;
            }
        }
        return m_fallback->OpenPath(path, access, share, disposition, flags);
    }

    BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override
    {
        auto it = m_open.find(device);
        if (it == m_open.end())
            return m_fallback->Control(device, code, in, inSize, out, outSize, returned);
        FlashStick& stick = *it->second.stick;
        // Zeroed first, so the codes that return no data and the failing ones report 0 bytes.
        if (returned)
            *returned = 0;
        DWORD error = 0;
        switch (code) {
        case IOCTL_SCSI_PASS_THROUGH:
        case IOCTL_SCSI_PASS_THROUGH_DIRECT:
            return PassThrough(stick, code == IOCTL_SCSI_PASS_THROUGH_DIRECT, in, inSize, out, outSize, returned);
        case FSCTL_LOCK_VOLUME:
            if (stick.Lock(error))
                return TRUE;
            ::SetLastError(error);
            return FALSE;
        case FSCTL_UNLOCK_VOLUME:
            stick.Unlock();
            return TRUE;
        // Succeeds without doing anything; the stick keeps no mounted state.
        case FSCTL_DISMOUNT_VOLUME:
            return TRUE;
        case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
            if (!out || outSize < sizeof(STORAGE_DEVICE_NUMBER)) {
                ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            auto* number = static_cast<STORAGE_DEVICE_NUMBER*>(out);
            number->DeviceType = FILE_DEVICE_DISK;
            number->DeviceNumber = DWORD(stick.Disk().number);
            // A path such as "\\.\e:" has 6 characters and is answered as partition 1; the longer
            // interface path means the whole disk, partition 0.
            number->PartitionNumber = it->second.letter.size() == 6 ? 1 : 0;
            if (returned)
                *returned = sizeof(STORAGE_DEVICE_NUMBER);
            return TRUE;
        }
        default:
            ::SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
    }

    BOOL Flush(HANDLE device) override
    {
        // Nothing is buffered in the port: WriteImage has handed over its data by the time a
        // command returns.
        if (m_open.count(device))
            return TRUE;
        return m_fallback->Flush(device);
    }

    BOOL Close(HANDLE device) override
    {
        auto it = m_open.find(device);
        if (it == m_open.end())
            return m_fallback->Close(device);
        // Forgotten before it is closed, since Windows may give the same handle value to the next
        // object created.
        m_open.erase(it);
        return ::CloseHandle(device);
    }

private:
    // The port's stick of the disk, made at its first opening.
    FlashStick* StickFor(const DeviceDesc& device, const DiskDesc& disk)
    {
        // A disk without a serial goes by its device's serial. An existing stick is returned with
        // the description it was made from, even if the tree has changed since.
        const std::wstring key = Lower(disk.serial.empty() ? device.serial : disk.serial);
        auto it = m_sticks.find(key);
        if (it != m_sticks.end())
            return it->second.get();
        std::unique_ptr<FlashFamily> family = MakeFlashFamily(disk.family);
        if (!family)
            return nullptr;
        FlashStick* stick = (m_sticks[key] = std::make_unique<FlashStick>(disk, std::move(family))).get();
        std::lock_guard<std::mutex> guard(g_sticksLock);
        // The newest stick takes over the serial in the table if another port has one there.
        g_sticks[key] = stick;
        return stick;
    }

    // "\\.\e:" of one of the disk's letters, or its interface path.
    static bool Names(const DiskDesc& disk, const std::wstring& path)
    {
        for (const VolumeDesc& volume : disk.volumes) {
            const wchar_t letter[] = {L'\\', L'\\', L'.', L'\\', wchar_t(std::towlower(volume.letter)), L':', 0};
            if (path == letter)
                return true;
        }
        std::wstring id = Lower(DiskInstanceId(disk));
        for (wchar_t& c : id)
            if (c == L'\\')
                c = L'#';
        // The instance path is matched with each backslash as #, and whatever follows the last #
        // is ignored: for an id a\b\c, any path that begins "\\?\a#b#c#" fits.
        const std::wstring prefix = L"\\\\?\\" + id + L"#";
        return path.compare(0, prefix.size(), prefix) == 0;
    }

    // The x86-64 request as a driver takes it: the header's own size, the
    // sense area and data inside the buffers given.
    static BOOL PassThrough(FlashStick& stick, bool direct, void* in, DWORD inSize, void* out, DWORD outSize,
                            DWORD* returned)
    {
        if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH) || outSize < sizeof(SCSI_PASS_THROUGH)) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        auto* header = static_cast<SCSI_PASS_THROUGH*>(in);
        // Both structures have the same layout except for one field, which holds a pointer in the
        // direct form and an offset in the other, so the common fields can be read through either.
        auto* directHeader = static_cast<SCSI_PASS_THROUGH_DIRECT*>(in);
        const DWORD length = header->DataTransferLength;
        const bool lengthOk = header->Length == sizeof(SCSI_PASS_THROUGH);
        const bool cdbOk = header->CdbLength >= 6 && header->CdbLength <= 16;
        // Sense goes to the output buffer, hence the limit outSize. The sum is made in 64 bits:
        // offset 0xFFFFFFF0 plus 18 would wrap to 2 in 32 bits and pass.
        const bool senseOk = header->SenseInfoLength == 0 ||
                             (header->SenseInfoOffset >= sizeof(SCSI_PASS_THROUGH) &&
                              uint64_t(header->SenseInfoOffset) + header->SenseInfoLength <= outSize);
        // Data for the host is written into the output buffer, data from the host is read from the
        // input buffer, so each direction has its own limit.
        const DWORD dataLimit = header->DataIn ? outSize : inSize;
        const bool dataOk = length == 0 ||
                            (direct ? directHeader->DataBuffer != nullptr
                                    : header->DataBufferOffset >= sizeof(SCSI_PASS_THROUGH) &&
                                          uint64_t(header->DataBufferOffset) + length <= dataLimit);
        if (!lengthOk || !cdbOk || !senseOk || !dataOk) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        uint8_t* data = length == 0 ? nullptr
                        : direct    ? static_cast<uint8_t*>(directHeader->DataBuffer)
                                    : static_cast<uint8_t*>(header->DataIn ? out : in) + header->DataBufferOffset;
        ScsiRequest request;
        // Padded with zeros to 16 bytes, so the stick may read beyond a 6-byte command without
        // leaving the array.
        uint8_t cdb[16] = {};
        std::memcpy(cdb, header->Cdb, header->CdbLength);
        request.cdb = cdb;
        request.cdbLength = header->CdbLength;
        request.targetId = header->TargetId;
        request.dataIn = header->DataIn == SCSI_IOCTL_DATA_IN;
        request.data = data;
        request.length = length;
        ScsiReply reply;
        DWORD error = 0;
        if (!stick.Run(request, reply, error)) {
            ::SetLastError(error);
            return FALSE;
        }
        auto* answer = static_cast<SCSI_PASS_THROUGH*>(out);
        // The two buffers may be one and the same. If not, the header is copied over now; buffered
        // data lies behind it, since its offset was checked, and is not overwritten.
        if (answer != header)
            std::memcpy(answer, header, sizeof(SCSI_PASS_THROUGH));
        answer->ScsiStatus = reply.status;
        if (reply.status != 0 && header->SenseInfoLength)
            std::memcpy(static_cast<uint8_t*>(out) + header->SenseInfoOffset, reply.sense,
                        std::min<size_t>(header->SenseInfoLength, sizeof(reply.sense)));
        // Only data-in reports the length really moved; a data-out request keeps the length it
        // asked for.
        if (request.dataIn)
            answer->DataTransferLength = reply.transferred;
        // The buffered form counts up to the end of the data: offset 80 with 36 bytes gives 116.
        if (returned)
            *returned = direct ? outSize : std::min<DWORD>(outSize, DWORD(header->DataBufferOffset) + reply.transferred);
        // A check condition also ends in TRUE; callers have to look at ScsiStatus.
        return TRUE;
    }

    std::wstring m_tree;
    std::unique_ptr<IDeviceIoPort> m_fallback;
    std::map<HANDLE, OpenStick> m_open;
    // Sticks stay until the port is destroyed, so data, faults and log survive closing and
    // reopening a path.
    std::map<std::wstring, std::unique_ptr<FlashStick>> m_sticks;
};

}  // namespace

// The fallback becomes the port's own and must not be null, as it is called unchecked. The tree
// file is first read when a path is opened.
std::unique_ptr<IDeviceIoPort> MakeSimulatedIoPort(const std::wstring& treeFile,
                                                   std::unique_ptr<IDeviceIoPort> fallback)
{
    return std::make_unique<SimulatedIoPort>(treeFile, std::move(fallback));
}

// The lock covers the lookup alone. The stick still belongs to its port, so the pointer must not
// be used once that port is gone.
FlashStick* FindFlashStick(const std::wstring& serial)
{
    std::lock_guard<std::mutex> guard(g_sticksLock);
    auto it = g_sticks.find(Lower(serial));
    return it == g_sticks.end() ? nullptr : it->second;
}

}  // namespace hostsim
