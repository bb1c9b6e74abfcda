/*
 * Builds SCSI commands in one reusable block and sends them through the port until they succeed,
 * fail or run out of retries. A command is made by PrepareCommand, then its CDB and transfer
 * length are filled in, then ExecuteCommand runs it, as Inquiry shows. The device handle is
 * reached through a pointer to the owner's variable, so a lost device becomes visible to the owner
 * too.
 */
#include "device/scsi/BaseManager.h"

#include "device/facade/USBNotifier.h"
#include "device/scsi/IDeviceIoPort.h"
#include "device/scsi/Sleeper.h"

#include <cstring>
#include <new>

// A failed allocation does not throw; it leaves m_block null, which the command methods test
// before touching the block.
BaseManager::BaseManager(IDeviceIoPort& port, ISleeper& sleeper)
    : m_block(new (std::nothrow) ScsiCommandBlock{}), m_port(port), m_sleeper(sleeper)
{
}

BaseManager::~BaseManager() = default;

void BaseManager::PrepareCommand(bool dataIn, bool clearData)
{
    if (!m_block)
        return;
    // Without clearData, the sense and data areas keep their contents, so a payload already placed
    // there survives.
    if (clearData)
        std::memset(m_block.get(), 0, sizeof(ScsiCommandBlock));
    else
        std::memset(&m_block->header, 0, sizeof(m_block->header));
    SCSI_PASS_THROUGH& header = Header();
    header.Length = sizeof(SCSI_PASS_THROUGH);
    header.CdbLength = 16;
    header.TimeOutValue = 5;
    header.DataBufferOffset = offsetof(ScsiCommandBlock, data);
    header.SenseInfoOffset = offsetof(ScsiCommandBlock, sense);
    header.DataTransferLength = m_defaultLength;
    header.SenseInfoLength = kScsiSenseLength;
    header.DataIn = dataIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
}

HANDLE* BaseManager::AttachDeviceHandle(HANDLE* holder)
{
    HANDLE* previous = m_holder;
    m_holder = holder;
    return previous;
}

bool BaseManager::DetachDeviceHandle()
{
    m_holder = nullptr;
    return false;
}

bool BaseManager::ExecuteCommand(bool silent, DWORD ioctlCode)
{
    m_lastResult = scsi_result::kNoSense;
    ::SetLastError(0);
    if (!m_block)
        return false;
    if (!DeviceHandle()) {
        ::SetLastError(ERROR_DEV_NOT_EXIST);
        return false;
    }
    SCSI_PASS_THROUGH& header = Header();
    // The driver overwrites DataTransferLength with the bytes really moved, so the requested
    // length is kept for resending.
    const DWORD length = header.DataTransferLength;
    // The buffered form carries the data inside the block: an INQUIRY passes the head plus 36
    // bytes. The direct form passes the head alone.
    const DWORD size = kScsiRequestHead + (ioctlCode == IOCTL_SCSI_PASS_THROUGH ? length : 0);
    int sends = 0;
    int writeProtectRetries = 0;
    for (;;) {
        if (!DeviceHandle()) {
            ::SetLastError(ERROR_DEV_NOT_EXIST);
            return false;
        }
        ++sends;
        DWORD returned = 0;
        if (!m_port.Control(*m_holder, ioctlCode, m_block.get(), size, m_block.get(), size, &returned)) {
            const DWORD error = ::GetLastError();
            // Both errors make the owner's handle null and detach the holder, so later commands
            // fail until a new one is attached. Only a time-out also closes the handle.
            if (!silent && (error == ERROR_DEV_NOT_EXIST || error == ERROR_SEM_TIMEOUT)) {
                if (error == ERROR_SEM_TIMEOUT)
                    m_port.Close(*m_holder);
                *m_holder = nullptr;
                m_holder = nullptr;
            }
            if (m_notifier && !silent)
                m_notifier->NotifyError(0, static_cast<int>(error), nullptr);
            ::SetLastError(error);
            return false;
        }
        if (header.ScsiStatus == 0)
            return DeviceHandle() != nullptr;

        const uint8_t* sense = Sense();
        // Packs sense key, qualifier and additional code in that order: key 2, code 0x3A,
        // qualifier 1 gives 0x02013A.
        const uint32_t value = (uint32_t(sense[2]) << 16) | (uint32_t(sense[13]) << 8) | sense[12];
        const uint32_t code = MapSenseToResult(value);
        m_lastResult = code;
        bool again = false;
        switch (code) {
        case scsi_result::kNoMedium:
            return false;
        case scsi_result::kUnitAttention:
            // The seventh send is the last, so at most six pauses, 480 ms together, are spent
            // here.
            if (sends >= kUnitAttentionSends)
                return false;
            m_sleeper.Wait(kUnitAttentionPauseMs);
            again = true;
            break;
        case scsi_result::kWriteProtected:
            // The count is tested before the notifier is asked: after ten retries the eleventh
            // refusal ends the command without another question.
            again = !silent && m_notifier && writeProtectRetries < kWriteProtectRetries &&
                    m_notifier->NotifyError(1, static_cast<int>(code), nullptr);
            ++writeProtectRetries;
            if (!again)
                return false;
            break;
        // Counts as success despite the non-zero status; LastResult still tells the code.
        case scsi_result::kVendorSuccess:
            return DeviceHandle() != nullptr;
        default:
            if (m_notifier && !silent)
                m_notifier->NotifyError(1, static_cast<int>(code), nullptr);
            return false;
        }
        // Old sense bytes and status must not be mistaken for the answer to the next send.
        std::memset(m_block->sense, 0, sizeof(m_block->sense));
        header.ScsiStatus = 0;
        header.DataTransferLength = length;
    }
}

bool BaseManager::Inquiry()
{
    if (!m_block)
        return false;
    PrepareCommand(true, true);
    // Must follow PrepareCommand, which sets the default length, and match the allocation length
    // in cdb[4].
    Header().DataTransferLength = 36;
    uint8_t* cdb = Cdb();
    cdb[0] = 0x12;
    cdb[4] = 36;
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}
