#pragma once
// Owner of a CNG algorithm provider (link bcrypt).
#include "platform/win32/Handle.h"

#include <bcrypt.h>

namespace win32 {

struct BCryptAlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::BCryptCloseAlgorithmProvider(h, 0); }
};

using BCryptAlgorithm = UniqueHandle<BCryptAlgorithmTraits>;

} // namespace win32
