#pragma once
// The interfaces of the MAPI object layer as the manager and its pages see
// them: profiles, the lists that own them, message stores and their folder
// trees. Every object carries its side (0 computer, 1 device) and is deleted
// through Release; a list owns its profiles, a profile its stores, a store
// its folders. The operations are in their slot order.
#include "outlook/state/OlkAccount.h"

#include <windows.h>

enum OlkSide : int { kOlkComputerSide = 0, kOlkDeviceSide = 1 };

// The kind of a folder, from the store's special folders or its class.
enum OlkFolderKind : int {
    kOlkFolderUnknown = 0,
    kOlkFolderInbox = 1,
    kOlkFolderOutbox = 2,
    kOlkFolderSentItems = 3,
    kOlkFolderDeletedItems = 4,
    kOlkFolderCalendar = 5,
    kOlkFolderContacts = 6,
    kOlkFolderJournal = 7,
    kOlkFolderNotes = 8,
    kOlkFolderTasks = 9,
    kOlkFolderOtherIpm = 10,
    kOlkFolderMail = 11,
};

class IQJOlkProfile;
class IQJOlkFolder;

class IQJOlkMsgStoreInfo {
public:
    virtual int GetSide() = 0;
    virtual const wchar_t* GetName() = 0;
    virtual bool IsDefaultStore() = 0;
    // The IPM subtree; null until the store was opened.
    virtual IQJOlkFolder* GetRootFolder() = 0;
    virtual IQJOlkProfile* GetProfile() = 0;
    // -3 when the other store is of the same side.
    virtual int SetPartner(IQJOlkMsgStoreInfo* other) = 0;
    virtual IQJOlkMsgStoreInfo* GetPartner() = 0;
    // 0, -1, -2 or -3.
    virtual int DeleteFolder(IQJOlkFolder* folder) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IQJOlkMsgStoreInfo() = default;
};

class IQJOlkFolder {
public:
    virtual int GetSide() = 0;
    virtual const wchar_t* GetName() = 0;
    // The names from the top of the store down, joined by backslashes.
    virtual const wchar_t* GetPath() = 0;
    // Reads the children on first use.
    virtual int GetChildCount() = 0;
    // Null out of range.
    virtual IQJOlkFolder* GetChild(int index) = 0;
    virtual OlkFolderKind GetKind() = 0;
    virtual const wchar_t* GetContainerClass() = 0;
    virtual IQJOlkFolder* GetParent() = 0;
    // 0; 1 when the other folder was taken from the folder it was paired
    // with; -3 when it is of the same side.
    virtual int SetPartner(int rule, IQJOlkFolder* other) = 0;
    virtual bool GetPartner(int* rule, IQJOlkFolder** other) = 0;
    virtual int GetSyncRule() = 0;
    virtual IQJOlkMsgStoreInfo* GetStore() = 0;
    virtual bool HasSubfolders() = 0;
    // 0, or -1 when the size cannot be read.
    virtual int GetContentSize(DWORD* size) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IQJOlkFolder() = default;
};

class IQJOlkProfile {
public:
    virtual int GetSide() = 0;
    virtual const wchar_t* GetName() = 0;
    virtual bool IsDefaultProfile() = 0;
    // Both read the stores on first use; GetStore is null out of range.
    virtual int GetStoreCount() = 0;
    virtual IQJOlkMsgStoreInfo* GetStore(int index) = 0;
    // A new personal folders store (device profiles only; null otherwise).
    virtual IQJOlkMsgStoreInfo* CreateStore(const wchar_t* displayName) = 0;
    virtual IQJOlkAccountList* GetAccounts() = 0;
    virtual int LoadAccounts() = 0;
    // The device storage of the profile's files (device profiles only).
    virtual bool OpenStorage(const wchar_t* folder, const wchar_t* password, bool strong, bool useExtension,
                             const wchar_t* extension) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IQJOlkProfile() = default;
};

class IQJOlkProfileList {
public:
    // Takes the profile over.
    virtual void Add(IQJOlkProfile* profile) = 0;
    virtual int GetCount() = 0;
    // The first profile of that name without regard to case, or null.
    virtual IQJOlkProfile* FindByName(const wchar_t* name) = 0;
    // Null out of range.
    virtual IQJOlkProfile* GetAt(int index) = 0;
    // Releases every profile, last first, and deletes the list.
    virtual void Release() = 0;

protected:
    virtual ~IQJOlkProfileList() = default;
};
