#pragma once
// Whether a password is the data password the device's settings name. Every
// file of the data areas and of the Outlook state on the device is
// encrypted under that one password, and the 41-byte header of an encrypted
// file holds nothing that tells a wrong password: decrypted under another
// one, a file turns into garbage. So the encrypted file system, the
// data-area engine and the Outlook device storage ask here before they
// decrypt, and refuse a password the check turns down.
//
// The start-up window hands the check over once the device's settings are
// known; without one (tools, tests of the storage layer) every password is
// taken. Safe on any thread; the check itself runs on the asking thread.
#include <functional>

namespace DataPasswordCheck {

using Check = std::function<bool(const wchar_t* password)>;

// An empty check removes it.
void Set(Check check);
// False for a null or empty password; else the check's answer, true
// without a check.
bool Accepts(const wchar_t* password);

} // namespace DataPasswordCheck
