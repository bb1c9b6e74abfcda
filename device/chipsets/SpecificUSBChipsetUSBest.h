#pragma once
// The USBest controller (type 9, and the base of its fingerprint variant):
// the controller keeps its configuration (serial, area sizes, password,
// hint, texts) in a system page that lives twice in flash, at the first
// page of two blocks. The manager reads and rewrites that page with raw
// page commands, compares a login password on the host with the stored one
// before it selects the secure area, and reaches a hidden area with its own
// sector commands. Rewriting the page erases both blocks: the other pages
// of the blocks are saved first and always written back.
#include "device/scsi/GenericUSBManager.h"

#include <vector>

class SpecificUSBChipsetUSBest : public GenericUSBManager {
public:
    static constexpr size_t kSystemPageBytes = 162;
    static constexpr size_t kPasswordHead = 4;   // characters 1-4 at byte 42
    static constexpr size_t kPasswordTail = 8;   // characters 5-12 at byte 113
    static constexpr uint16_t kNoSecureArea = 0xFFFF;

    SpecificUSBChipsetUSBest(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
        : GenericUSBManager(traits, port, sleeper)
    {
    }
    ~SpecificUSBChipsetUSBest() override;

    bool Open() override;
    bool Login(const std::wstring& password, int flag) override;
    bool Logout(int flag) override;
    bool SetPassword(const std::wstring& password) override;
    bool SetHint(const std::wstring& hint) override;
    bool ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                        const std::wstring& hint) override;
    long Repartition(const std::wstring& currentPassword, const std::wstring& newPassword, const std::wstring& hint,
                     uint64_t secureBytes, uint64_t cdBytes, int mode) override;
    bool IsPartitioned() override;
    long IsVolumeAccessible(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
    long IsVolumeSecure(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
    long IsVolumeLocked(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;

    // The controller's own commands; each answers whether it succeeded.
    bool ReadGeometry();
    void ReadChipId();
    // Logged in = the secure area is selected; answers that.
    bool ReadState();
    bool Probe(uint8_t& answer);
    bool SelectArea(bool secure);
    bool Apply();
    bool Finish();
    bool Close(uint8_t value);
    // Raw pages of the system blocks, one page through the transfer buffer.
    bool ReadPage(uint32_t address);
    bool WritePage(uint32_t address);
    bool ErasePage(uint32_t address);
    bool FlashModeOn(int flag);
    bool FlashModeOff();

    bool ReadSystemPage();
    bool WriteDefaultPage(uint32_t address);
    // Into the page in the transfer buffer; 273 or 274 over the limits.
    bool PutPassword(const std::wstring& password);
    bool PutHint(const std::wstring& hint);
    void ApplyChecksums();
    bool UpdateSystemPage(bool steps);
    // Pages 1 to P - 1 of both system blocks; RestorePages writes them back
    // (every page, also after a failure) and frees the copies.
    bool SavePages(std::vector<uint8_t>& copies, bool steps);
    bool RestorePages(std::vector<uint8_t>& copies, bool steps);

    // The hidden area: its position, and transfers of count sectors at an
    // address inside it through the transfer buffer.
    bool ReadHiddenInfo();
    bool HiddenRead(uint32_t address, uint32_t count);
    bool HiddenWrite(uint32_t address, uint32_t count);

    uint32_t PageSize() const { return m_pageSize; }
    uint32_t PagesPerBlock() const { return m_pagesPerBlock; }
    uint32_t BlockSectors() const { return m_blockSectors; }
    bool AlternateWrite() const { return m_alternateWrite; }
    bool FlashMode() const { return m_flashMode; }
    bool HiddenCommandsEnabled() const { return m_hiddenEnabled; }

    // The factory's system page: bytes 0-143, the rest 0 (its check bytes
    // are recomputed before it is written).
    static const uint8_t kDefaultPage[144];

protected:
    // A controller command of CDB bytes 0-2 and 8 with the family's header;
    // the transfer buffer keeps what it holds but an answer.
    bool Command(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte8, bool dataIn, uint32_t length,
                 uint8_t cdbLength = 10);
    // Read (F8), write (FA) or erase (FE) at a page address, sense off.
    bool PageCommand(uint8_t operation, uint32_t address, bool dataIn, uint32_t length);
    // Saves the pages, reads page 0, lets edit change it, rewrites both
    // copies and restores the pages whatever happened.
    template <class Edit>
    bool RewriteSystemPage(Edit edit);
    bool HiddenTransfer(uint8_t operation, bool dataIn, uint32_t address, uint32_t count);
    long ProbeVolume(HANDLE volume, bool& zero);

    std::wstring m_storedPassword;
    bool m_alternateWrite = false;
    bool m_flashMode = false;
    bool m_hiddenEnabled = true;
    bool m_hiddenInfoRead = false;
    uint32_t m_hiddenStart = 0;
    uint32_t m_hiddenSize = 0;
    uint32_t m_pagesPerBlock = 0;
    uint32_t m_blockSectors = 0;
    uint32_t m_pageSize = 512;
    uint16_t m_storedCdSectors = 0;
};
