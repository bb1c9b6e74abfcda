#pragma once
// A SCSI pass-through request over the caller's device handle and the one
// path that executes it: sense mapping, unit-attention retries, the
// write-protection question, and dropping a vanished device's handle. Used
// by one thread at a time; notifier calls run on that thread and may wait
// for the user.
#include "device/scsi/ScsiCommandBlock.h"
#include "device/scsi/SenseTables.h"

#include <cstdint>
#include <memory>

class IDeviceIoPort;
class ISleeper;
class IoJobNotifier;

class BaseManager {
public:
    // The executor's limits: sends in all under unit attention, the pause
    // between them, and the retries a write-protected device gets however
    // often the user (or a notifier nobody listens to) says retry.
    static constexpr int kUnitAttentionSends = 7;
    static constexpr DWORD kUnitAttentionPauseMs = 80;
    static constexpr int kWriteProtectRetries = 10;

    BaseManager(IDeviceIoPort& port, ISleeper& sleeper);
    virtual ~BaseManager();
    BaseManager(const BaseManager&) = delete;
    BaseManager& operator=(const BaseManager&) = delete;

    virtual void SetNotifier(IoJobNotifier* notifier) { m_notifier = notifier; }
    virtual int GetMatchedFinger() { return 0; }
    virtual bool Abort()
    {
        m_cancel = true;
        return true;
    }
    // Clears the header (or the whole block with clearData) and fills the
    // defaults: CDB length 16, sense 24 bytes at its offset, data after it,
    // transfer = the default length, time-out 5 s, the direction.
    virtual void PrepareCommand(bool dataIn, bool clearData);
    virtual uint32_t MapSenseToResult(uint32_t sense) { return MapSense(SenseTable::B, sense); }

    // Sends the prepared block with IOCTL_SCSI_PASS_THROUGH or its direct
    // form. A silent command (the identification probes, TEST UNIT READY,
    // WaitReady) reports nothing, asks nothing and keeps the handle.
    bool ExecuteCommand(bool silent, DWORD ioctlCode);

    // The holder points at the owner's handle variable, which a vanished
    // device clears. Answers the previous holder.
    HANDLE* AttachDeviceHandle(HANDLE* holder);
    bool DetachDeviceHandle();

    uint32_t LastResult() const { return m_lastResult; }
    bool HasBlock() const { return m_block != nullptr; }
    bool IsCancelled() const { return m_cancel; }
    IoJobNotifier* Notifier() const { return m_notifier; }

protected:
    // INQUIRY, 36 bytes into the transfer buffer.
    bool Inquiry();

    SCSI_PASS_THROUGH& Header() { return m_block->header.buffered; }
    SCSI_PASS_THROUGH_DIRECT& DirectHeader() { return m_block->header.direct; }
    uint8_t* Cdb() { return m_block->header.buffered.Cdb; }
    uint8_t* Sense() { return m_block->sense; }
    uint8_t* Data() { return m_block ? m_block->data : nullptr; }
    HANDLE DeviceHandle() const { return m_holder ? *m_holder : nullptr; }
    IDeviceIoPort& Port() { return m_port; }
    ISleeper& Sleeper() { return m_sleeper; }

    uint32_t m_defaultLength = 512;

private:
    std::unique_ptr<ScsiCommandBlock> m_block;
    bool m_cancel = false;
    uint32_t m_lastResult = scsi_result::kNoSense;
    IoJobNotifier* m_notifier = nullptr;
    HANDLE* m_holder = nullptr;
    IDeviceIoPort& m_port;
    ISleeper& m_sleeper;
};
