#pragma once
// What the Manage Encrypted Data lists share: opening a data folder as an
// encrypted store and making the engine that decrypts and encrypts single
// files, both only under the run's data password once it was checked
// against the stored verifier (a wrong password would turn every file it
// decrypts into garbage: the header holds no check of its own), and the
// work folder "<host temp>\Encrypt". UI thread only.
#include "storage/engine/CryptEngine.h"

#include <memory>
#include <string>

class EncryptedFileSystem;
class FileSystemManager;

namespace EncryptedArea {

using PasswordCheck = CryptEngine::PasswordCheck;

// The notice of an area or folder whose store cannot be read.
constexpr UINT kUnreadableNotice = 3140;

// A text of the language library.
std::wstring Text(UINT id);

// QVX_HOST_TEMP_PATH followed by "\Encrypt".
std::wstring WorkFolder();
// True when g_dataEncryptionPassword is not empty and the check takes it.
bool PasswordVerified(const PasswordCheck& check);
// The folder opened as an encrypted store (root = folder) under the checked
// password; NULL when the password is missing or refused, the folder is
// missing or the store would not open.
EncryptedFileSystem* Open(FileSystemManager& manager, const std::wstring& folder, const PasswordCheck& check);
// An engine with the program's progress dialog, the check and the ".enc"
// setting.
std::unique_ptr<CryptEngine> MakeEngine(const PasswordCheck& check);
// The shell's small system-image index for a name (by name and attributes
// only when byName, else from the file itself).
int SystemImageIndex(const std::wstring& path, bool byName);

} // namespace EncryptedArea
