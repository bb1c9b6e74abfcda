/*
 * Finds the controller family behind a device with an INQUIRY, then with vendor commands in an
 * order chosen by the INQUIRY signature. Identify takes the texts and the signature out of the
 * shared block first, since the probes overwrite it, and returns the first probe answer other than
 * kUnknown. Some probes judge the answer's bytes and others only whether the command succeeded, so
 * their order matters. They run silently, as a refusal is a normal result here.
 */
#include "device/scsi/InfoManager.h"

#include "device/facade/DeviceHelpers.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

using namespace controller_type;

// The last index is inclusive and only trailing blanks are cut: ABC padded over bytes 8 to 15
// moves end from 16 to 11 and converts three bytes. An all-blank field returns early, since
// MultiByteToWideChar fails on a length of zero.
std::wstring AnsiField(const uint8_t* data, int first, int last)
{
    int end = last + 1;
    while (end > first && data[end - 1] == ' ')
        --end;
    if (end == first)
        return {};
    const char* text = reinterpret_cast<const char*>(data + first);
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, end - first, nullptr, 0);
    std::wstring wide(length > 0 ? length : 0, L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_ACP, 0, text, end - first, wide.data(), length);
    return wide;
}

uint32_t Little32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

uint32_t InfoManager::Signature(const uint8_t* inquiry)
{
    return Little32(inquiry + 2);
}

// Copies 16 bytes whatever cdbLength says, so callers must pass a full 16-byte array. The header
// is prepared anew, so changes to time-out, sense length or target must come after this call.
void InfoManager::PrepareProbe(const uint8_t* cdb, int cdbLength, uint32_t transfer)
{
    PrepareCommand(true, true);
    Header().CdbLength = uint8_t(cdbLength);
    Header().DataTransferLength = transfer;
    std::memcpy(Cdb(), cdb, 16);
}

int InfoManager::RunProbe(Probe probe)
{
    uint8_t cdb[16] = {};
    switch (probe) {
    case Probe::Oti:
        cdb[0] = 0xF0;
        cdb[14] = 0x4F;
        cdb[15] = 0x54;
        PrepareProbe(cdb, 16, 512);
        if (!ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH))
            return kUnknown;
        // The block was cleared before the command, so a nonzero byte came from this answer; eight
        // zeros do not count as a match.
        for (int i = 0; i < 8; ++i)
            if (Data()[i] != 0)
                return kOti;
        return kUnknown;
    case Probe::Lexar:
        cdb[0] = 0xD0;
        cdb[1] = 0x20;
        PrepareProbe(cdb, 10, 512);
        Header().TimeOutValue = 10;
        Header().SenseInfoLength = 18;
        return ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH) ? kLexar : kUnknown;
    case Probe::St:
        cdb[0] = 0xF1;
        cdb[1] = 0x20;
        PrepareProbe(cdb, 10, 8);
        return ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH) ? kSt : kUnknown;
    case Probe::Sm:
        cdb[0] = 0xF0;
        cdb[1] = 0x04;
        cdb[11] = 0x01;
        PrepareProbe(cdb, 16, 512);
        return ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH) ? kSm : kUnknown;
    case Probe::Phison:
        cdb[0] = 0x06;
        cdb[1] = 0x05;
        cdb[8] = 0x80;
        PrepareProbe(cdb, 12, 528);
        Header().TimeOutValue = 2;
        Header().TargetId = 1;
        if (!ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH))
            return kUnknown;
        return Data()[390] == 0x08 ? kPhison : kUnknown;
    case Probe::Skymedi:
        cdb[0] = 0xD8;
        cdb[1] = 0x09;
        PrepareProbe(cdb, 10, 4);
        Header().TimeOutValue = 2;
        return ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH) ? kSkymedi : kUnknown;
    case Probe::InquiryTag: {
        cdb[0] = 0x12;
        PrepareProbe(cdb, 6, 80);
        Header().SenseInfoLength = 0;
        if (!ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH))
            return kUnknown;
        // Setting bit 0x20 folds ASCII capitals to small letters, so UT, Ut and ut all lead on to
        // ProbeUSBest.
        const uint8_t* tag = Data() + 36;
        if (Little32(tag) == 0 || (tag[0] | 0x20) != 'u' || (tag[1] | 0x20) != 't')
            return kUnknown;
        return ProbeUSBest();
    }
    }
    return kUnknown;
}

uint32_t InfoManager::UsbestPageSize(const uint8_t* answer)
{
    return VendorTransferSize(uint16_t((answer[7] << 8) | answer[8]), answer[1], answer[0]);
}

// The first command settles whether this is the family at all and supplies the page size for the
// reads. The reads only refine the type, so if both fail or match nothing the result is kUsbest.
int InfoManager::ProbeUSBest()
{
    uint8_t cdb[16] = {0xF2, 0x00};
    PrepareProbe(cdb, 16, 11);
    if (!ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH))
        return kUnknown;
    const uint32_t page = UsbestPageSize(Data());
    const uint8_t read[16] = {0xF8, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01};
    PrepareProbe(read, 16, page);
    Header().SenseInfoLength = 0;
    if (ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH) && Little32(Data()) == 0x42535512)
        return kUsbestLtt;
    // Reuses the prepared block with one CDB byte changed. Status and length are set again because
    // the pass-through call writes its results into those fields.
    Cdb()[5] = 0x03;
    Header().ScsiStatus = 0;
    Header().DataTransferLength = page;
    if (ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH) && Little32(Data()) == 0xCE782580)
        return kUsbestLttGuest;
    return kUsbest;
}

int InfoManager::Identify(std::wstring& product, std::wstring& vendor, std::wstring& revision)
{
    if (!HasBlock() || !Inquiry())
        return kNotUsable;
    const uint8_t* data = Data();
    revision = AnsiField(data, 32, 35);
    vendor = AnsiField(data, 8, 15);
    product = AnsiField(data, 16, 31);
    const uint32_t signature = Signature(data);
    // This preset skips the probes, but the three texts are already filled in.
    if (m_presetType == kUnknown)
        return signature != 0 ? kUnknown : kNotUsable;

    struct Route {
        uint32_t signature;
        std::initializer_list<Probe> probes;
    };
    // The bytes 02 02 1F 00 give 0x001F0202, whose probes run from left to right. The Skymedi and
    // St probes accept any successful command, so moving them ahead of the two that check bytes
    // could change the type found.
    static const Route kRoutes[] = {
        {0x001F0100, {Probe::Phison, Probe::InquiryTag}},
        {0x00230000, {Probe::Phison, Probe::InquiryTag}},
        {0x001F0101, {Probe::Lexar}},
        {0x001F0202, {Probe::Oti, Probe::InquiryTag, Probe::Skymedi, Probe::St}},
        {0x1F000202, {Probe::St}},
        {0x531F0100, {Probe::Sm}},
        {0x731F0100, {Probe::Sm}},
        {0x731F0202, {Probe::Sm}},
    };
    if (signature == 0)
        return kNotUsable;
    for (const Route& route : kRoutes) {
        if (route.signature != signature)
            continue;
        for (Probe probe : route.probes) {
            const int answer = RunProbe(probe);
            if (answer != kUnknown)
                return answer;
        }
        return kUnknown;
    }
    return kUnknown;
}
