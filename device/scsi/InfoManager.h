#pragma once
// Identifies the controller family behind a newly arrived volume: INQUIRY,
// the signature in its bytes 2-5, then the vendor probes that signature
// calls for, each sent silently. Runs on the thread that calls the adapter.
#include "device/scsi/BaseManager.h"

#include <string>

// The controller types of the chip-manager factory.
namespace controller_type {
constexpr int kNotUsable = 0;
constexpr int kUnknown = 1;
constexpr int kDefault = 2;
constexpr int kOti = 3;
constexpr int kLexar = 4;
constexpr int kSt = 5;
constexpr int kSm = 6;
constexpr int kPhison = 7;
constexpr int kKtc = 8;
constexpr int kUsbest = 9;
constexpr int kSkymedi = 10;
constexpr int kUsbestLtt = 11;
constexpr int kUsbestLttGuest = 12;
constexpr int kUsbestLttGuestS501 = 13;
constexpr int kSmLttGuest = 14;
constexpr int kJmLttGuest = 15;
}  // namespace controller_type

class InfoManager : public BaseManager {
public:
    using BaseManager::BaseManager;

    // Type 1 makes every device with a signature an unknown controller,
    // without probes.
    void SetControllerType(int type) { m_presetType = type; }
    int ControllerType() const { return m_presetType; }

    // The controller type; the INQUIRY texts with trailing blanks cut.
    int Identify(std::wstring& product, std::wstring& vendor, std::wstring& revision);

    // The signature of INQUIRY bytes 2-5 read little-endian.
    static uint32_t Signature(const uint8_t* inquiry);
    // The page size of the USBest probe's answer.
    static uint32_t UsbestPageSize(const uint8_t* answer);

private:
    enum class Probe { Oti, Lexar, St, Sm, Phison, Skymedi, InquiryTag };
    int RunProbe(Probe probe);
    int ProbeUSBest();
    // Prepares data-in with the whole block cleared.
    void PrepareProbe(const uint8_t* cdb, int cdbLength, uint32_t transfer);

    int m_presetType = controller_type::kDefault;
};
