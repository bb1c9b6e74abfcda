// ST controllers: every command is F1 with the command in CDB byte 1, CDB
// length 10 (the settle command 6); F1 20 (the capacity) also identifies the
// family. The controller keeps a security state (0 no password, 1 locked,
// 2 unlocked, 3 set up), a UTF-16 password, hint and serial number (all
// 0xFF until one is written) and the public area's size in sectors; the
// secure area follows the public area. Security modes: 1 locks, 2 unlocks
// with the password, 3 sets up with the password; a wrong password answers
// 09/81/00. Firmware 17 and later keeps a hint and refuses a public area
// over the whole device; older firmware has no hint commands.
//
// What the host addresses: the public area while locked, the whole device
// otherwise.
//
// Test controls: "firmware N" (default 17), "password TEXT" and "state N"
// set the controller's memory, "public N" the public sectors, "serial TEXT"
// an existing serial; "state", "hint", "serial" (or "none") and "byte1"
// (byte 1 of the last security command, or "-") answer them, "settles" the
// values of the settle commands so far, comma-separated.
#include "device/scsi/BigEndian.h"
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

constexpr size_t kPasswordChars = 17;
constexpr size_t kHintChars = 255;
constexpr size_t kSerialChars = 32;

std::wstring Utf16(const uint8_t* at, size_t chars)
{
    std::wstring text;
    for (size_t i = 0; i < chars; ++i) {
        const wchar_t c = wchar_t(at[i * 2] | at[i * 2 + 1] << 8);
        if (!c)
            break;
        text += c;
    }
    return text;
}

void PutUtf16(uint8_t* at, const std::wstring& text, size_t chars)
{
    for (size_t i = 0; i < text.size() && i < chars; ++i) {
        at[i * 2] = uint8_t(text[i]);
        at[i * 2 + 1] = uint8_t(text[i] >> 8);
    }
}

class StFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x02, 0x02, 0x00, 0x1F}; }

    bool Execute(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply) override
    {
        const uint8_t* cdb = request.cdb;
        if (cdb[0] != 0xF1)
            return false;
        Start(stick);
        const uint8_t command = cdb[1];
        if (request.cdbLength != (command == 0x90 ? 6 : 10)) {
            reply.Check(0x05, 0x24, 0x00);
            return true;
        }
        const bool hints = m_firmware >= 17;
        struct Shape {
            uint8_t command;
            bool in;
            uint32_t length;
        };
        static const Shape kShapes[] = {{0x10, true, 2},    {0x11, false, 36},  {0x20, true, 8},
                                        {0x30, false, 512}, {0x31, true, 512},  {0x50, true, 4},
                                        {0x51, false, 4},   {0x60, false, 34},  {0x70, true, 66},
                                        {0x71, false, 66},  {0x80, true, 6},    {0x90, false, 2}};
        const Shape* shape = nullptr;
        for (const Shape& s : kShapes)
            if (s.command == command)
                shape = &s;
        if (!shape || (!hints && (command == 0x30 || command == 0x31)))
            return false;
        if (request.dataIn != shape->in || !request.data || request.length < shape->length) {
            reply.Check(0x05, 0x24, 0x00);
            return true;
        }
        uint8_t answer[512] = {};
        const uint8_t* data = request.data;
        switch (command) {
        case 0x10:
            answer[0] = uint8_t(m_state);
            break;
        case 0x11:
            m_byte1 = data[1];
            if (!Security(data[0], Utf16(data + 2, 16))) {
                reply.Check(0x09, 0x81, 0x00);
                return true;
            }
            break;
        case 0x20:
            PutBig32(answer, stick.Sectors() - 1);
            PutBig32(answer + 4, 512);
            break;
        case 0x30: {
            const uint32_t bytes = data[0] | data[1] << 8;
            if (bytes < 2 || bytes > 510) {
                reply.Check(0x05, 0x24, 0x00);
                return true;
            }
            m_hint = Utf16(data + 2, (bytes - 2) / 2);
            break;
        }
        case 0x31:
            PutUtf16(answer + 2, m_hint, kHintChars - 1);
            break;
        case 0x50:
            PutBig32(answer, m_public);
            break;
        case 0x51: {
            const uint32_t publicSectors = Big32(data);
            if (publicSectors == 0 || publicSectors > stick.Sectors() ||
                (hints && publicSectors == stick.Sectors())) {
                reply.Check(0x05, 0x24, 0x00);
                return true;
            }
            m_public = publicSectors;
            break;
        }
        case 0x60:
            // Only a device that is set up or unlocked takes a new password.
            if (m_state == 1) {
                reply.Check(0x09, 0x81, 0x00);
                return true;
            }
            m_password = Utf16(data, kPasswordChars);
            break;
        case 0x70:
            if (m_serial.empty())
                std::memset(answer, 0xFF, 66);
            else
                PutUtf16(answer + 2, m_serial, kSerialChars);
            break;
        case 0x71: {
            const uint32_t bytes = data[0];
            if (data[1] != 3 || bytes < 2 || bytes > 66 || bytes % 2) {
                reply.Check(0x05, 0x24, 0x00);
                return true;
            }
            m_serial = Utf16(data + 2, (bytes - 2) / 2);
            break;
        }
        case 0x80:
            answer[0] = m_firmware;
            answer[1] = 1;
            answer[2] = 0x10;
            answer[4] = 0x02;
            break;
        case 0x90:
            m_settles.push_back(uint16_t(data[0] << 8 | data[1]));
            break;
        default:
            return false;
        }
        if (shape->in)
            Answer(request, reply, answer, shape->length);
        else
            reply.transferred = shape->length;
        Lay(stick);
        Save(stick);
        return true;
    }

    void View(const FlashStick& stick, uint32_t& first, uint32_t& count) const override
    {
        first = 0;
        count = m_started && m_state == 1 ? m_public : stick.Sectors();
    }

    bool Control(FlashStick& stick, const std::wstring& word, const std::wstring& value,
                 std::wstring& answer) override
    {
        Start(stick);
        const unsigned number = unsigned(std::wcstoul(value.c_str(), nullptr, 10));
        if (word == L"firmware")
            m_firmware = uint8_t(number);
        else if (word == L"password")
            m_password = value;
        else if (word == L"public")
            m_public = std::min(number, stick.Sectors());
        else if (word == L"state" && !value.empty())
            m_state = int(number);
        else if (word == L"state")
            answer = std::to_wstring(m_state);
        else if (word == L"serial" && !value.empty())
            m_serial = value;
        else if (word == L"serial")
            answer = m_serial.empty() ? L"none" : m_serial;
        else if (word == L"hint")
            answer = m_hint;
        else if (word == L"byte1")
            answer = m_byte1 < 0 ? L"-" : std::to_wstring(m_byte1);
        else if (word == L"settles") {
            for (uint16_t settle : m_settles)
                answer += (answer.empty() ? L"" : L",") + std::to_wstring(settle);
        } else
            return false;
        Lay(stick);
        return true;
    }

private:
    bool Security(uint8_t mode, const std::wstring& password)
    {
        switch (mode) {
        case 1:
            m_state = 1;
            return true;
        case 2:
        case 3:
            if (password != m_password)
                return false;
            m_state = mode;
            return true;
        default:
            return false;
        }
    }

    // The memory of a stick with an image file: state, public sectors,
    // then password, hint and serial as counted UTF-16.
    void Start(FlashStick& stick)
    {
        if (m_started)
            return;
        m_started = true;
        m_public = stick.Sectors();
        std::vector<uint8_t> state;
        if (!stick.ReadControllerState(state) || state.size() < 5)
            return;
        size_t at = 5;
        auto text = [&](std::wstring& out) {
            if (at + 2 > state.size())
                return;
            const size_t chars = state[at] | state[at + 1] << 8;
            at += 2;
            if (at + chars * 2 > state.size())
                return;
            out = Utf16(state.data() + at, chars);
            at += chars * 2;
        };
        m_state = state[0];
        std::memcpy(&m_public, state.data() + 1, 4);
        m_public = std::min(m_public, stick.Sectors());
        text(m_password);
        text(m_hint);
        text(m_serial);
    }

    void Save(const FlashStick& stick) const
    {
        std::vector<uint8_t> state(5);
        state[0] = uint8_t(m_state);
        std::memcpy(state.data() + 1, &m_public, 4);
        for (const std::wstring* text : {&m_password, &m_hint, &m_serial}) {
            state.push_back(uint8_t(text->size()));
            state.push_back(uint8_t(text->size() >> 8));
            for (wchar_t c : *text) {
                state.push_back(uint8_t(c));
                state.push_back(uint8_t(c >> 8));
            }
        }
        stick.WriteControllerState(state);
    }

    void Lay(FlashStick& stick) const
    {
        std::vector<FlashArea>& areas = stick.Areas();
        areas = {{1, 0, m_public}};
        if (m_public < stick.Sectors())
            areas.push_back({2, m_public, stick.Sectors() - m_public});
    }

    bool m_started = false;
    uint8_t m_firmware = 17;
    int m_state = 0;
    uint32_t m_public = 0;
    std::wstring m_password, m_hint, m_serial;
    int m_byte1 = -1;
    std::vector<uint16_t> m_settles;
};

}  // namespace

std::unique_ptr<FlashFamily> MakeStFamily()
{
    return std::make_unique<StFamily>();
}

}  // namespace hostsim
