#pragma once
// The simulated flash device behind a described disk: a sparse image (a
// file, or memory when the tree names none), the family's view of it, the
// standard SCSI commands (INQUIRY, READ/WRITE(10), READ CAPACITY, MODE
// SENSE(6), TEST UNIT READY, FORMAT UNIT, REQUEST SENSE with format
// progress), the faults a test injects, a command log and a state dump.
// One lock guards each stick; the port and the test controls call it.
#include "hostsim/devices/DeviceTreeText.h"
#include "hostsim/flash/FlashFamily.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

namespace hostsim {

// A stretch of the image the controller keeps apart: 1 public, 2 secure
// (behind the password), 4 CD; a fresh stick has one public area over all.
struct FlashArea {
    int kind;
    uint32_t first;
    uint32_t count;
};

class FlashStick {
public:
    FlashStick(const DiskDesc& disk, std::unique_ptr<FlashFamily> family);
    ~FlashStick();
    FlashStick(const FlashStick&) = delete;
    FlashStick& operator=(const FlashStick&) = delete;

    // One pass-through command. False with the Windows error when the
    // driver call itself fails (an injected time-out or vanished device).
    bool Run(const ScsiRequest& request, ScsiReply& reply, DWORD& error);
    // FSCTL_LOCK_VOLUME: refused with ERROR_ACCESS_DENIED when injected.
    bool Lock(DWORD& error);
    void Unlock();
    // An injected sharing violation refuses every open.
    bool RefusesOpen() const;

    // Test controls, one line each (format in hostsim/README.md); answers
    // the requested text, or "error ..." for a line it does not take.
    std::wstring Control(const std::wstring& line);

    // For the family models (called under the stick's lock): the whole device.
    uint32_t Sectors() const { return m_sectors; }
    bool ReadImage(uint32_t lba, uint32_t count, uint8_t* out);
    bool WriteImage(uint32_t lba, uint32_t count, const uint8_t* in);
    const DiskDesc& Disk() const { return m_disk; }
    // The family's layout; the default view is the public area.
    std::vector<FlashArea>& Areas() { return m_areas; }
    const FlashArea* FindArea(int kind) const;

private:
    void Standard(const ScsiRequest& request, ScsiReply& reply);
    void Transfer(bool write, const ScsiRequest& request, ScsiReply& reply);
    void Log(const ScsiRequest& request, const ScsiReply& reply, const wchar_t* note);
    std::wstring Dump() const;
    void Erase();

    std::mutex m_lock;
    DiskDesc m_disk;
    std::unique_ptr<FlashFamily> m_family;
    std::array<uint8_t, 4> m_signature{};
    std::array<uint8_t, 4> m_chipId{};
    uint32_t m_sectors = 0;
    HANDLE m_image = INVALID_HANDLE_VALUE;
    std::map<uint32_t, std::array<uint8_t, 512>> m_memory;
    std::vector<FlashArea> m_areas;

    // Faults: counts are the commands still to meet them.
    unsigned m_unitAttention = 0, m_vendorOk = 0, m_emptySense = 0, m_semTimeout = 0, m_devNotExist = 0;
    bool m_writeProtect = false, m_noMedium = false, m_refuseLock = false, m_sharing = false;
    bool m_locked = false;
    std::vector<uint16_t> m_formatSteps{0x4000, 0x8000, 0xC000};
    bool m_formatting = false;
    size_t m_formatAt = 0;
    unsigned m_sends = 0;
    std::vector<std::wstring> m_log;
};

}  // namespace hostsim
