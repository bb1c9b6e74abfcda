#pragma once
// Who and where the program runs: names the folder of the computer-dependent
// settings. Failures leave the text empty.
#include <windows.h>

#include <memory>
#include <string>

// The computer's fully qualified name followed directly by the user's SID
// in upper-case hex, two digits per byte.
std::wstring& GetUniqueUserId(std::wstring& out);
std::wstring& GetUserSidHex(std::wstring& out);
// The SID of an account on the local system; E_INVALIDARG for a NULL name,
// the account lookup's error as an HRESULT otherwise.
HRESULT LookupUserSid(const wchar_t* accountName, std::unique_ptr<BYTE[]>& sid);
