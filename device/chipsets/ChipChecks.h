#pragma once
// Checks the families share: reporting a result code of their own (kind 1,
// as the executor reports a command's) and the length checks a
// re-partition makes before it asks the device anything.
#include <cstdint>
#include <string>

class GenericUSBManager;

void ReportChipError(GenericUSBManager& manager, uint32_t code);
// False, with 273 or 274 reported, when a password or the hint is over the
// family's limit.
bool RepartitionLengthsFit(GenericUSBManager& manager, const std::wstring& currentPassword,
                           const std::wstring& newPassword, const std::wstring& hint);
