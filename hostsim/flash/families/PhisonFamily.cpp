// Phison controllers: identified by the 06 05 query (528 bytes, byte 390
// the controller's mark 08), sent to target 1. The controller keeps a
// password (state A0 none, A1 locked, A2 unlocked), a hint and the size of
// the public area; the secure area follows it. The host sees the secure
// area while unlocked, and also after a password "set" that leaves no
// password (the way the maker's tool formats a fresh secure area) until the
// next re-mount or public-size change.
//
// Test controls: "row N" picks the geometry layout (1-5, see Geometry),
// "password TEXT" starts locked with that password, "losepassword 1" makes
// the next lock fail and drop the password (a controller reset mid-command),
// "state" answers A0, A1 or A2, "hint" the stored hint. A stick with an
// image keeps password, hint and public size in "<image>.ctl".
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

constexpr uint32_t kPage = 528;

void PutLittle16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

std::string Field(const uint8_t* at, size_t size)
{
    size_t end = 0;
    while (end < size && at[end])
        ++end;
    return std::string(reinterpret_cast<const char*>(at), end);
}

class PhisonFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x00, 0x01, 0x1F, 0x00}; }

    bool Execute(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply) override
    {
        const uint8_t* cdb = request.cdb;
        if (request.targetId != 1)
            return false;
        Start(stick);
        if (cdb[0] == 0x06 && cdb[1] == 0x05 && cdb[8] == 0x80) {
            uint8_t answer[kPage] = {};
            if (cdb[2] == 0x52 && cdb[3] == 0x44)
                Geometry(stick, answer);
            else
                Info(stick, answer);
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        if (cdb[0] == 0x0D && cdb[1] == 0x00 && cdb[4] == 8) {
            if (cdb[5] == 2) {
                const uint32_t publicSectors = cdb[6] | (cdb[7] << 8) | (cdb[8] << 16) | (uint32_t(cdb[9]) << 24);
                if (publicSectors == 0 || publicSectors >= stick.Sectors()) {
                    reply.Check(0x05, 0x24, 0x00);
                    return true;
                }
                stick.Areas() = {{1, 0, publicSectors}, {2, publicSectors, stick.Sectors() - publicSectors}};
                m_showSecure = false;
                Save(stick);
            }
            uint8_t answer[8] = {State()};
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        if (cdb[0] == 0x0E && cdb[1] == 0x07) {
            if (request.dataIn || !request.data || request.length < 512)
                reply.Check(0x05, 0x24, 0x00);
            else if (!Password(cdb[2], request.data))
                reply.status = 2;  // no sense data: the controller's "wrong password"
            Save(stick);
            return true;
        }
        if (cdb[0] == 0x06 && cdb[1] == 0x31) {
            m_showSecure = false;
            return true;
        }
        return false;
    }

    void View(const FlashStick& stick, uint32_t& first, uint32_t& count) const override
    {
        const FlashArea* area = stick.FindArea((State() == 0xA2 || m_showSecure) && stick.FindArea(2) ? 2 : 1);
        first = area ? area->first : 0;
        count = area ? area->count : 0;
    }

    bool Control(FlashStick&, const std::wstring& word, const std::wstring& value, std::wstring& answer) override
    {
        if (word == L"row")
            m_row = std::max(1, std::min(5, int(std::wcstol(value.c_str(), nullptr, 10))));
        else if (word == L"password") {
            m_password.assign(value.begin(), value.end());
            m_locked = true;
        } else if (word == L"losepassword")
            m_losePassword = value != L"0";
        else if (word == L"state") {
            wchar_t text[8];
            swprintf(text, 8, L"%02X", State());
            answer = text;
        } else if (word == L"hint")
            answer.assign(m_hint.begin(), m_hint.end());
        else
            return false;
        return true;
    }

private:
    // The controller's memory of a stick with an image: password, hint and
    // the public size (a re-plugged stick with a password comes up locked).
    void Start(FlashStick& stick)
    {
        if (m_started)
            return;
        m_started = true;
        std::vector<uint8_t> state;
        if (!stick.ReadControllerState(state) || state.size() != 52)
            return;
        m_password = Field(state.data(), 16);
        m_hint = Field(state.data() + 16, 32);
        m_locked = true;
        const uint32_t publicSectors = state[48] | (state[49] << 8) | (state[50] << 16) | (uint32_t(state[51]) << 24);
        if (publicSectors > 0 && publicSectors < stick.Sectors())
            stick.Areas() = {{1, 0, publicSectors}, {2, publicSectors, stick.Sectors() - publicSectors}};
    }

    void Save(FlashStick& stick) const
    {
        std::vector<uint8_t> state(52);
        std::memcpy(state.data(), m_password.data(), std::min<size_t>(m_password.size(), 16));
        std::memcpy(state.data() + 16, m_hint.data(), std::min<size_t>(m_hint.size(), 32));
        const FlashArea* area = stick.FindArea(1);
        const uint32_t publicSectors = area ? area->count : stick.Sectors();
        for (int i = 0; i < 4; ++i)
            state[48 + size_t(i)] = uint8_t(publicSectors >> (8 * i));
        stick.WriteControllerState(state);
    }

    uint8_t State() const { return m_password.empty() ? 0xA0 : m_locked ? 0xA1 : 0xA2; }

    // Capacity = W x (the row's factors), W = 64 sectors; the factors of
    // each row multiply out to the stick's size.
    void Geometry(const FlashStick& stick, uint8_t* g) const
    {
        const uint32_t rest = stick.Sectors() / 64;
        PutLittle16(g + 4, 64);
        switch (m_row) {
        case 1:
            g[1] = 2;
            PutLittle16(g + 2, rest / 2);
            break;
        case 2:
            g[16] = 'S', g[17] = 'W', g[18] = 2, g[13] = 0xAD;
            PutLittle16(g + 25, rest / 2);
            PutLittle16(g + 29, rest - rest / 2);
            g[1] = 7;  // ignored by this row
            break;
        case 3:
            g[16] = 'S', g[17] = 'W', g[18] = 2, g[35] = 4;
            PutLittle16(g + 21, rest / 4);
            PutLittle16(g + 2, 3);  // ignored by this row
            break;
        case 4:
            g[18] = 2, g[13] = 0xAD;
            PutLittle16(g + 2, rest);
            g[35] = 9;  // ignored by this row
            break;
        default:
            g[18] = 2, g[35] = 8;
            PutLittle16(g + 2, rest / 8);
            break;
        }
    }

    void Info(FlashStick& stick, uint8_t* info) const
    {
        info[390] = 0x08;
        std::memcpy(info + 72, "Vrokmar Flash Disk      ", 24);
        const std::wstring& serial = stick.Disk().serial;
        for (size_t i = 0; i < serial.size() && i < 23; ++i)
            info[98 + i] = uint8_t(serial[i]);
        std::memcpy(info + 213, m_hint.data(), std::min<size_t>(m_hint.size(), 32));
        const FlashArea* area = stick.FindArea(1);
        const uint32_t publicSectors = area ? area->count : stick.Sectors();
        info[508] = uint8_t(publicSectors >> 24);
        info[509] = uint8_t(publicSectors >> 16);
        info[510] = uint8_t(publicSectors >> 8);
        info[511] = uint8_t(publicSectors);
    }

    bool Password(uint8_t operation, const uint8_t* data)
    {
        const std::string password = Field(data, 16), newPassword = Field(data + 16, 16), hint = Field(data + 32, 32);
        if (operation == 0) {
            if (password.empty() && newPassword.empty() && hint.empty()) {
                if (m_losePassword) {
                    m_losePassword = false;
                    m_password.clear();
                    return false;
                }
                m_locked = true;
                return true;
            }
            if (m_password.empty() || password != m_password)
                return false;
            m_locked = false;
            return true;
        }
        if (operation != 1 || password != m_password)
            return false;
        m_password = newPassword;
        m_hint = hint;
        m_locked = false;
        m_showSecure = m_password.empty();
        return true;
    }

    int m_row = 1;
    bool m_started = false;
    std::string m_password, m_hint;
    bool m_locked = false;
    bool m_showSecure = false;
    bool m_losePassword = false;
};

}  // namespace

std::unique_ptr<FlashFamily> MakePhisonFamily()
{
    return std::make_unique<PhisonFamily>();
}

}  // namespace hostsim
