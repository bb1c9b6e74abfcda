#pragma once
// The makers of the family models, one per file of this folder; the table
// of names is FlashFamilies.cpp.
#include "hostsim/flash/FlashFamily.h"
#include "hostsim/flash/FlashStick.h"

#include <algorithm>
#include <cstring>

namespace hostsim {

std::unique_ptr<FlashFamily> MakeGenericFamily();
std::unique_ptr<FlashFamily> MakeOtiFamily();
std::unique_ptr<FlashFamily> MakeLexarFamily();
std::unique_ptr<FlashFamily> MakeStFamily();
std::unique_ptr<FlashFamily> MakeSmFamily();
std::unique_ptr<FlashFamily> MakePhisonFamily();
std::unique_ptr<FlashFamily> MakeKtcFamily();
std::unique_ptr<FlashFamily> MakeSkymediFamily();
std::unique_ptr<FlashFamily> MakeUsbestFamily();
std::unique_ptr<FlashFamily> MakeUsbestLttFamily();
std::unique_ptr<FlashFamily> MakeUsbestGuestFamily();

// A data-in answer of up to size bytes from answer, cut to what the request takes.
inline void Answer(const ScsiRequest& request, ScsiReply& reply, const uint8_t* answer, uint32_t size)
{
    const uint32_t length = std::min(size, request.length);
    if (request.data && length)
        std::memcpy(request.data, answer, length);
    reply.transferred = length;
}

}  // namespace hostsim
