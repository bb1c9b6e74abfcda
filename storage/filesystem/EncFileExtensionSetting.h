#pragma once
// Whether encrypted files on the device bear the extension ".enc". The
// start-up window owns the setting and hands its value over here when it
// reads or changes it; the encrypted file system reads it when it is
// opened. Safe on any thread.
namespace EncFileExtensionSetting {

void Set(bool useExtension);
bool Get();

} // namespace EncFileExtensionSetting
