/*
 * Opens or creates a registry key and reads and writes its string and DWORD values. Open or Create
 * fills the owned handle that the value methods then use, and every registry status passes through
 * Check.
 */
#pragma once
// A registry key. Methods return bool; the registry's own error code is put
// into the thread's last error so callers read causes the same way as for
// other wrappers.
#include "platform/win32/Handle.h"

#include <string>
#include <vector>

namespace win32 {

class RegKey {
public:
    bool Open(HKEY parent, const std::wstring& subKey, REGSAM access = KEY_READ)
    {
        // Receive closes the key held so far before the call runs, so parent must not be this
        // object's own key, and a failed open leaves none held.
        return Check(::RegOpenKeyExW(parent, subKey.c_str(), 0, access, m_key.Receive()));
    }
    bool Create(HKEY parent, const std::wstring& subKey, REGSAM access = KEY_READ | KEY_WRITE)
    {
        // An existing key is opened with its contents kept; the caller is not told which case
        // occurred.
        return Check(::RegCreateKeyExW(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       access, nullptr, m_key.Receive(), nullptr));
    }

    // Reads a REG_SZ or REG_EXPAND_SZ value as stored (not expanded).
    bool QueryString(const wchar_t* name, std::wstring& value) const
    {
        DWORD type = 0, bytes = 0;
        // With no buffer, this call yields only the type and the size in bytes.
        if (!Check(::RegQueryValueExW(m_key.Get(), name, nullptr, &type, nullptr, &bytes)))
            return false;
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            ::SetLastError(ERROR_INVALID_DATATYPE);
            return false;
        }
        // Stored strings may lack a terminator, hence one extra zeroed character: 4 bytes of
        // unterminated text get 4 / 2 + 1 = 3 characters.
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        if (!Check(::RegQueryValueExW(m_key.Get(), name, nullptr, &type,
                                      reinterpret_cast<BYTE*>(buffer.data()), &bytes)))
            return false;
        value.assign(buffer.data());
        return true;
    }
    bool QueryDword(const wchar_t* name, DWORD& value) const
    {
        DWORD type = 0, bytes = sizeof(value);
        if (!Check(::RegQueryValueExW(m_key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes)))
            return false;
        // A value of another type that fits in four bytes has already been copied, so callers must
        // ignore the output on false.
        if (type != REG_DWORD) {
            ::SetLastError(ERROR_INVALID_DATATYPE);
            return false;
        }
        return true;
    }
    bool SetString(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ)
    {
        // The size counts the terminator: "ab" is stored as 6 bytes.
        return Check(::RegSetValueExW(m_key.Get(), name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
    }
    bool SetDword(const wchar_t* name, DWORD value)
    {
        return Check(::RegSetValueExW(m_key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                      sizeof(value)));
    }
    bool DeleteValue(const wchar_t* name) { return Check(::RegDeleteValueW(m_key.Get(), name)); }

    void Close() { m_key.Reset(); }
    HKEY Get() const { return m_key.Get(); }
    bool IsOpen() const { return m_key.IsValid(); }

private:
    // Success sets the last error to zero too, replacing any earlier cause.
    static bool Check(LONG status)
    {
        ::SetLastError(static_cast<DWORD>(status));
        return status == ERROR_SUCCESS;
    }

    RegKeyHandle m_key;
};

} // namespace win32
