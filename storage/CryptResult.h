#pragma once
// Result codes of the cipher layer (facility 4) and their texts.
#include <windows.h>

namespace CryptResult {

constexpr HRESULT kPasswordMismatch = static_cast<HRESULT>(0x8004C051);
constexpr HRESULT kBufferSize = static_cast<HRESULT>(0x8004C052);
constexpr HRESULT kZipOpen = static_cast<HRESULT>(0x8004C053);
constexpr HRESULT kZipAdd = static_cast<HRESULT>(0x8004C054);
constexpr HRESULT kCryptInit = static_cast<HRESULT>(0x8004C055);
constexpr HRESULT kAlgorithmMismatch = static_cast<HRESULT>(0x8004C056);

// A Windows error as an HRESULT: codes below 0x10000 become 0x8007xxxx,
// larger ones (CryptoAPI's 0x8009xxxx) are kept as they are.
HRESULT FromWin32(DWORD error);
HRESULT FromLastError();

// The text of one of the six codes above; "Unknown error." for another code
// of facility 4 above 0xC04F; null for every other code (those take the
// system's text).
const wchar_t* Text(HRESULT code);

} // namespace CryptResult
