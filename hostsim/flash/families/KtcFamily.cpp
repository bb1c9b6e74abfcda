// KTC controllers: no identification of their own (the family is chosen by
// hand); vendor commands start with FE FE at target 1: info A (03 02) and
// info B (03 22) describe the device, login (00 24) and logout (03 23) open
// and close it, and set password (03 25) takes a 1,024-byte block whose
// copy the controller keeps as received.
//
// Test controls: "password TEXT" sets the stored password, "blocks" answers
// how many set-password blocks arrived, "blockhex" the first 72 bytes of the
// last one, "loggedin" 0 or 1.
#include "hostsim/flash/families/FamilyMakers.h"

#include <vector>

namespace hostsim {

namespace {

class KtcFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x04, 0x02, 0x1F, 0x00}; }

    bool Execute(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply) override
    {
        const uint8_t* cdb = request.cdb;
        if (cdb[0] != 0xFE || cdb[1] != 0xFE || request.targetId != 1)
            return false;
        Start(stick);
        const uint16_t command = uint16_t(cdb[6] << 8 | cdb[7]);
        uint8_t answer[512] = {};
        switch (command) {
        case 0x0302: {
            // (B + 1) x D x 1,984 bytes, D = byte 21 / byte 20.
            const uint32_t b = uint32_t(uint64_t(stick.Sectors()) * 512 / 1984 / 2) - 1;
            answer[20] = 2;
            answer[21] = 4;
            answer[22] = uint8_t(b >> 8);
            answer[23] = uint8_t(b);
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        case 0x0322:
            answer[4] = 0;
            answer[5] = uint8_t(m_password.empty() ? 0 : 16);
            Answer(request, reply, answer, sizeof(answer));
            return true;
        case 0x0323:
            m_loggedIn = false;
            return true;
        case 0x0024: {
            if (request.dataIn || !request.data || request.length < 512)
                return reply.Check(0x05, 0x24, 0x00), true;
            const std::string given(reinterpret_cast<const char*>(request.data) + 3, std::min<size_t>(request.data[2], 32));
            if (given != m_password)
                return reply.Check(0x00, 0x40, 0x00), true;
            m_loggedIn = true;
            return true;
        }
        case 0x0325: {
            if (request.dataIn || !request.data || request.length < 1024)
                return reply.Check(0x05, 0x24, 0x00), true;
            const uint8_t* block = request.data;
            const std::string current(reinterpret_cast<const char*>(block) + 3, std::min<size_t>(block[2], 32));
            if (current != m_password)
                return reply.Check(0x00, 0x40, 0x00), true;
            m_block.assign(block, block + 1024);
            ++m_blocks;
            // The controller takes the copy at byte 8 (16 bytes, zero-ended).
            size_t length = 0;
            while (length < 16 && block[8 + length])
                ++length;
            m_password.assign(reinterpret_cast<const char*>(block) + 8, length);
            stick.WriteControllerState(std::vector<uint8_t>(m_password.begin(), m_password.end()));
            return true;
        }
        default:
            return reply.Check(0x05, 0x20, 0x00), true;
        }
    }

    bool Control(FlashStick&, const std::wstring& word, const std::wstring& value, std::wstring& answer) override
    {
        if (word == L"password")
            m_password.assign(value.begin(), value.end());
        else if (word == L"blocks")
            answer = std::to_wstring(m_blocks);
        else if (word == L"loggedin")
            answer = m_loggedIn ? L"1" : L"0";
        else if (word == L"blockhex") {
            wchar_t hex[4];
            for (size_t i = 0; i < 72 && i < m_block.size(); ++i) {
                swprintf(hex, 4, L"%02x", m_block[i]);
                answer += hex;
            }
        } else
            return false;
        return true;
    }

private:
    // The password a stick with an image kept from an earlier run.
    void Start(FlashStick& stick)
    {
        if (m_started)
            return;
        m_started = true;
        std::vector<uint8_t> state;
        if (stick.ReadControllerState(state) && state.size() <= 32)
            m_password.assign(state.begin(), state.end());
    }

    bool m_started = false;
    std::string m_password;
    std::vector<uint8_t> m_block;
    unsigned m_blocks = 0;
    bool m_loggedIn = false;
};

}  // namespace

std::unique_ptr<FlashFamily> MakeKtcFamily()
{
    return std::make_unique<KtcFamily>();
}

}  // namespace hostsim
