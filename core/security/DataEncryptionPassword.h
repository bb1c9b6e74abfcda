#pragma once
// The data-encryption password of this run: filled by the start-up prompt
// or the encryption settings page on the user-interface thread, read by
// every part that opens or changes encrypted data. Empty when none.
#include <cstddef>

constexpr std::size_t kDataEncryptionPasswordChars = 260;   // with the terminating zero

extern wchar_t g_dataEncryptionPassword[kDataEncryptionPasswordChars];

// Wipes the buffer and copies the password in; false, the buffer left
// empty, when the password does not fit.
bool SetDataEncryptionPassword(const wchar_t* password);
// Wipes the buffer.
void ClearDataEncryptionPassword();
