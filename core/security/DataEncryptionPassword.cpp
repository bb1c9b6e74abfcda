/*
 * Keeps one password in a fixed process-wide array, wiped before each refill so that no tail of a
 * longer one survives.
 */
#include "core/security/DataEncryptionPassword.h"

#include <windows.h>

#include <cwchar>

wchar_t g_dataEncryptionPassword[kDataEncryptionPasswordChars] = {};

bool SetDataEncryptionPassword(const wchar_t* password)
{
    ClearDataEncryptionPassword();
    if (!password)
        return true;
    const std::size_t length = std::wcslen(password);
    // A length of 259 still leaves room for the zero; 260 is refused.
    if (length >= kDataEncryptionPasswordChars)
        return false;
    std::wmemcpy(g_dataEncryptionPassword, password, length);
    return true;
}

void ClearDataEncryptionPassword()
{
    ::SecureZeroMemory(g_dataEncryptionPassword, sizeof(g_dataEncryptionPassword));
}
