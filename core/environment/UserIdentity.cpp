/*
 * Builds a text that identifies the computer and the user. GetUniqueUserId writes the computer's
 * name and appends the digits from GetUserSidHex, which has LookupUserSid fetch the binary SID of
 * the current account. A part that fails adds nothing, so the id can consist of one half alone.
 */
#include "core/environment/UserIdentity.h"

#include "core/processes/Kernel32Optional.h"

#define SECURITY_WIN32
#include <security.h>

#include <new>
#include <vector>

std::wstring& GetUniqueUserId(std::wstring& out)
{
    out.clear();
    if (const auto getComputerNameEx = Kernel32Optional::Instance().getComputerNameEx) {
        std::vector<wchar_t> name(8192, L'\0');
        DWORD size = static_cast<DWORD>(name.size());
        if (getComputerNameEx(ComputerNamePhysicalDnsFullyQualified, name.data(), &size))
            out.assign(name.data());
    }
    // GetUserSidHex clears its argument, so passing out itself would lose the computer name.
    std::wstring sid;
    out += GetUserSidHex(sid);
    return out;
}

std::wstring& GetUserSidHex(std::wstring& out)
{
    out.clear();
    std::vector<wchar_t> user(4096, L'\0');
    ULONG size = static_cast<ULONG>(user.size());
    if (!GetUserNameExW(NameSamCompatible, user.data(), &size))
        return out;
    std::unique_ptr<BYTE[]> sid;
    if (FAILED(LookupUserSid(user.data(), sid)))
        return out;
    const DWORD length = GetLengthSid(sid.get());
    static const wchar_t digits[] = L"0123456789ABCDEF";
    for (DWORD i = 0; i < length; ++i) {
        // The high half goes first: the byte 0x1F gives "1F", and a SID of 28 bytes gives 56
        // digits.
        out += digits[sid[i] >> 4];
        out += digits[sid[i] & 0xF];
    }
    return out;
}

HRESULT LookupUserSid(const wchar_t* accountName, std::unique_ptr<BYTE[]>& sid)
{
    if (!accountName)
        return E_INVALIDARG;
    DWORD sidSize = 32, domainSize = 32;
    try {
        // A first try with too little room for the SID or the domain fails but stores the needed
        // sizes for the second. After a failed lookup sid is null; for a null name it is left
        // untouched.
        for (int attempt = 0; attempt < 2; ++attempt) {
            sid.reset(new BYTE[sidSize]());
            std::vector<wchar_t> domain(domainSize, L'\0');
            SID_NAME_USE use{};
            if (LookupAccountNameW(nullptr, accountName, sid.get(), &sidSize, domain.data(), &domainSize, &use))
                return S_OK;
            const DWORD error = GetLastError();
            if (error != ERROR_INSUFFICIENT_BUFFER) {
                sid.reset();
                return HRESULT_FROM_WIN32(error);
            }
        }
    } catch (const std::bad_alloc&) {
        sid.reset();
        return E_OUTOFMEMORY;
    }
    sid.reset();
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}
