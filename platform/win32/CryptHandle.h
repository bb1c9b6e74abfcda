/*
 * Supplies UniqueHandle with the handle type, the empty value 0 and the matching release call for
 * three kinds of CryptoAPI handle.
 */
#pragma once
// Owners of CryptoAPI handles: provider contexts, keys and hash objects.
#include "platform/win32/Handle.h"

#include <wincrypt.h>

namespace win32 {

struct CryptProviderTraits {
    using Type = HCRYPTPROV;
    static Type Invalid() noexcept { return 0; }
    static void Close(Type h) noexcept { ::CryptReleaseContext(h, 0); }
};

// Keys and hashes must be destroyed before their provider is released, so declare the
// CryptProvider first among locals.
struct CryptKeyTraits {
    using Type = HCRYPTKEY;
    static Type Invalid() noexcept { return 0; }
    static void Close(Type h) noexcept { ::CryptDestroyKey(h); }
};

struct CryptHashTraits {
    using Type = HCRYPTHASH;
    static Type Invalid() noexcept { return 0; }
    static void Close(Type h) noexcept { ::CryptDestroyHash(h); }
};

using CryptProvider = UniqueHandle<CryptProviderTraits>;
using CryptKey = UniqueHandle<CryptKeyTraits>;
using CryptHash = UniqueHandle<CryptHashTraits>;

} // namespace win32
