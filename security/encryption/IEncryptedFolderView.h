#pragma once
// What the My Documents tree asks of the Manage Encrypted Data page (151)
// when the user opens a device folder while data encryption is on: the
// page fills itself if it has not yet, then selects the folder in its tree.
#include <string>

class IEncryptedFolderView {
public:
    virtual void RefreshIfDirty() = 0;
    // Folder names joined by backslashes, the first being "My Documents" or
    // "My Folders" ("My Documents\Music\Rock").
    virtual void SelectEncryptedFolder(const std::wstring& folder) = 0;

protected:
    ~IEncryptedFolderView() = default;
};
