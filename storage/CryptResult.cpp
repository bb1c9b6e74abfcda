/*
 * Turns Windows error numbers into HRESULTs and maps the cipher layer's own codes to fixed English
 * texts.
 */
#include "storage/CryptResult.h"

namespace CryptResult {

HRESULT FromWin32(DWORD error)
{
    // Zero would mean success, so a failed call that set no error still yields a failure code.
    if (error == 0)
        return E_FAIL;
    // Error 5, for example, becomes 0x80070005.
    if (error < 0x10000)
        return static_cast<HRESULT>(0x80070000u | error);
    return static_cast<HRESULT>(error);
}

HRESULT FromLastError()
{
    return FromWin32(::GetLastError());
}

const wchar_t* Text(HRESULT code)
{
    switch (code) {
    case kPasswordMismatch: return L"Password is empty or does not match.";
    case kBufferSize: return L"Buffer size must be multiple of blocksize.";
    case kZipOpen: return L"Error opening zip. The zip file is corrupted.";
    case kZipAdd: return L"Error adding files into zip.";
    case kCryptInit: return L"Failed to initialize crypt api.";
    case kAlgorithmMismatch: return L"Encryption algorithm is not the same with decryption alghoritm.";
    default: break;
    }
    const auto value = static_cast<DWORD>(code);
    // 0x8004C057 gets the generic text, while 0x80040005 falls through to null.
    if (HRESULT_FACILITY(code) == FACILITY_ITF && (value & 0xFFFF) > 0xC04F)
        return L"Unknown error.";
    return nullptr;
}

} // namespace CryptResult
