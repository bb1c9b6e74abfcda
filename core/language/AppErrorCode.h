#pragma once
// An error as the program passes it around: a Windows error code (kind 0) or
// one of the program's own codes (any other kind).
#include <cstdint>

struct AppErrorCode {
    uint32_t kind = 0;
    uint32_t code = 0;
};
static_assert(sizeof(AppErrorCode) == 8, "two 32-bit fields");
