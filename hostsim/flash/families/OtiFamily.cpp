// OTI controllers: every vendor command (F0, F1) is 16 bytes long and
// carries 4F 54 in CDB bytes 14-15; one without the signature is refused
// (05/20/00). F0 00 item 0 answers 512 bytes with the chip id at bytes 2-3
// (big-endian) and identifies the family; the probe item of the chip (10 on
// an "h" chip, upper byte 0x68, else 3) answers 0 when the device is
// partitioned. The controller keeps an info block (texts, hint, area sizes
// in units of 256 sectors, the capacity), an 8-byte password and the mode
// items the host set. Its sectors lie as secure, CD, public: the host sees
// all of them while logged in, and from the CD area on while logged out.
// Text writes land in the controller's fields: (6, 16) is the product,
// (24, 8) the vendor, read back as UTF-16 at 24 and 6.
//
// Test controls: "chip XXXX" (hex chip id, default 2168), "unpartitioned 1"
// (the probe item answers 1), "password TEXT"; "modes" answers the mode
// items set so far ("item:value", comma-separated), "switch" the last
// switch value (or "-"), "loggedin" 0 or 1, "hint" and "vendor" the texts.
// The log hides a login's password bytes.
#include "device/scsi/BigEndian.h"
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

constexpr uint32_t kUnit = 256;

std::string Field(const uint8_t* at, size_t size)
{
    size_t end = 0;
    while (end < size && at[end])
        ++end;
    return std::string(reinterpret_cast<const char*>(at), end);
}

void PutUtf16(uint8_t* at, const std::string& text, size_t chars)
{
    for (size_t i = 0; i < text.size() && i < chars; ++i)
        at[i * 2] = uint8_t(text[i]);
}

class OtiFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x02, 0x02, 0x1F, 0x00}; }

    bool Execute(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply) override
    {
        const uint8_t* cdb = request.cdb;
        if (cdb[0] != 0xF0 && cdb[0] != 0xF1)
            return false;
        Start(stick);
        if (request.cdbLength != 16 || cdb[14] != 0x4F || cdb[15] != 0x54) {
            reply.Check(0x05, 0x20, 0x00);
            return true;
        }
        const uint16_t op = uint16_t(cdb[0] << 8 | cdb[1]);
        const bool out = !request.dataIn;
        auto needs = [&](uint32_t length) {
            if (request.length >= length && (length == 0 || request.data))
                return true;
            reply.Check(0x05, 0x24, 0x00);
            return false;
        };
        uint8_t answer[512] = {};
        switch (op) {
        case 0xF000: {
            const uint16_t item = uint16_t(cdb[2] | cdb[3] << 8);
            if (item == 0) {
                answer[0] = 'O';
                answer[1] = 'T';
                PutBig16(answer + 2, m_chip);
                Answer(request, reply, answer, 512);
            } else if (item == ProbeItem()) {
                answer[0] = m_unpartitioned ? 1 : 0;
                Answer(request, reply, answer, 4);
            } else {
                reply.Check(0x05, 0x24, 0x00);
            }
            return true;
        }
        case 0xF001: {
            const uint16_t item = uint16_t(cdb[2] | cdb[3] << 8), value = uint16_t(cdb[4] | cdb[5] << 8);
            const bool h = (m_chip >> 8) == 0x68;
            if (item != (h ? 6 : 9) && item != (h ? 7 : 10)) {
                reply.Check(0x05, 0x24, 0x00);
                return true;
            }
            m_modes.push_back(std::to_wstring(item) + L":" + std::to_wstring(value));
            return true;
        }
        case 0xF010:
            if (!out || !needs(4))
                return true;
            m_switch = request.data[0] | request.data[1] << 8;
            return true;
        case 0xF012:
        case 0xF013: {
            if (!out || !needs(4))
                return true;
            const uint32_t sectors = uint32_t(Big16(request.data)) * kUnit;
            const uint32_t other = op == 0xF012 ? m_cd : m_secure;
            if (uint64_t(sectors) + other >= stick.Sectors()) {
                reply.Check(0x05, 0x24, 0x00);
                return true;
            }
            (op == 0xF012 ? m_secure : m_cd) = sectors;
            break;
        }
        case 0xF020: {
            const std::string given = Field(cdb + 4, 8);
            if (cdb[12] || cdb[13] || given != m_password) {
                m_loggedIn = false;
                reply.Check(0x09, 0x81, 0x00);
                return true;
            }
            m_loggedIn = true;
            return true;
        }
        case 0xF021:
            m_loggedIn = false;
            return true;
        case 0xF022:
            if (!out || !needs(8))
                return true;
            m_password = Field(request.data, 8);
            break;
        case 0xF100:
            Info(stick, answer);
            Answer(request, reply, answer, 512);
            return true;
        case 0xF101: {
            const uint8_t offset = cdb[2], length = cdb[3];
            if (!out || !needs(length))
                return true;
            std::string* field = nullptr;
            switch (offset << 8 | length) {
            case 6 << 8 | 16: field = &m_product; break;
            case 24 << 8 | 8: field = &m_vendor; break;
            case 58 << 8 | 16: field = &m_serial; break;
            case 98 << 8 | 32: field = &m_extra; break;
            case 224 << 8 | 32: field = &m_hint; break;
            case 90 << 8 | 2: m_marker = uint16_t(request.data[0] << 8 | request.data[1]); break;
            default:
                reply.Check(0x05, 0x24, 0x00);
                return true;
            }
            if (field)
                *field = Field(request.data, length);
            reply.transferred = length;
            break;
        }
        default:
            return false;
        }
        Lay(stick);
        Save(stick);
        return true;
    }

    bool HidesCdbByte(const uint8_t* cdb, int index) const override
    {
        return cdb[0] == 0xF0 && cdb[1] == 0x20 && index >= 4 && index < 14;
    }

    void View(const FlashStick& stick, uint32_t& first, uint32_t& count) const override
    {
        first = m_loggedIn ? 0 : m_secure;
        count = stick.Sectors() - first;
    }

    bool Control(FlashStick& stick, const std::wstring& word, const std::wstring& value,
                 std::wstring& answer) override
    {
        Start(stick);
        auto narrow = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
        if (word == L"chip")
            m_chip = uint16_t(std::wcstoul(value.c_str(), nullptr, 16));
        else if (word == L"unpartitioned")
            m_unpartitioned = value != L"0";
        else if (word == L"password")
            m_password = narrow(value).substr(0, 8);
        else if (word == L"modes") {
            for (const std::wstring& mode : m_modes)
                answer += (answer.empty() ? L"" : L",") + mode;
        } else if (word == L"switch")
            answer = m_switch < 0 ? L"-" : std::to_wstring(m_switch);
        else if (word == L"loggedin")
            answer = m_loggedIn ? L"1" : L"0";
        else if (word == L"hint")
            answer.assign(m_hint.begin(), m_hint.end());
        else if (word == L"vendor")
            answer.assign(m_vendor.begin(), m_vendor.end());
        else
            return false;
        return true;
    }

private:
    uint16_t ProbeItem() const { return (m_chip >> 8) == 0x68 ? 10 : 3; }

    void Info(const FlashStick& stick, uint8_t* info) const
    {
        info[1] = 0x01;
        info[3] = 0x10;
        PutUtf16(info + 6, m_vendor, 8);
        PutUtf16(info + 24, m_product, 16);
        PutUtf16(info + 58, m_serial, 16);
        std::memcpy(info + 224, m_hint.data(), std::min<size_t>(m_hint.size(), 64));
        PutBig16(info + 323, m_secure / kUnit);
        PutBig16(info + 325, m_cd / kUnit);
        PutBig32(info + 327, stick.Sectors());
    }

    // The memory of a stick with an image file: the area units, the
    // marker, then password, hint and the texts, each counted.
    void Start(FlashStick& stick)
    {
        if (m_started)
            return;
        m_started = true;
        const std::wstring& serial = stick.Disk().serial;
        m_serial.assign(serial.begin(), serial.end());
        std::vector<uint8_t> state;
        if (stick.ReadControllerState(state) && state.size() >= 6) {
            m_secure = uint32_t(Big16(state.data())) * kUnit;
            m_cd = uint32_t(Big16(state.data() + 2)) * kUnit;
            m_marker = Big16(state.data() + 4);
            size_t at = 6;
            for (std::string* text : {&m_password, &m_hint, &m_vendor, &m_product, &m_serial, &m_extra}) {
                if (at >= state.size() || at + 1 + state[at] > state.size())
                    break;
                text->assign(reinterpret_cast<const char*>(state.data() + at + 1), state[at]);
                at += 1 + state[at];
            }
            if (uint64_t(m_secure) + m_cd >= stick.Sectors())
                m_secure = m_cd = 0;
        }
        Lay(stick);
    }

    void Save(const FlashStick& stick) const
    {
        std::vector<uint8_t> state(6);
        PutBig16(state.data(), m_secure / kUnit);
        PutBig16(state.data() + 2, m_cd / kUnit);
        PutBig16(state.data() + 4, m_marker);
        for (const std::string* text : {&m_password, &m_hint, &m_vendor, &m_product, &m_serial, &m_extra}) {
            state.push_back(uint8_t(std::min<size_t>(text->size(), 255)));
            state.insert(state.end(), text->begin(), text->begin() + state.back());
        }
        stick.WriteControllerState(state);
    }

    void Lay(FlashStick& stick) const
    {
        std::vector<FlashArea>& areas = stick.Areas();
        areas.clear();
        if (m_secure)
            areas.push_back({2, 0, m_secure});
        if (m_cd)
            areas.push_back({4, m_secure, m_cd});
        areas.push_back({1, m_secure + m_cd, stick.Sectors() - m_secure - m_cd});
    }

    bool m_started = false;
    uint16_t m_chip = 0x2168;
    bool m_unpartitioned = false;
    bool m_loggedIn = false;
    uint32_t m_secure = 0, m_cd = 0;
    uint16_t m_marker = 0;
    int m_switch = -1;
    std::string m_password, m_hint, m_vendor = "Vrokmar", m_product = "Flash Disk", m_serial, m_extra;
    std::vector<std::wstring> m_modes;
};

}  // namespace

std::unique_ptr<FlashFamily> MakeOtiFamily()
{
    return std::make_unique<OtiFamily>();
}

}  // namespace hostsim
