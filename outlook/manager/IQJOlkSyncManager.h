#pragma once
// The Outlook sync manager as the worker proxy and the Outlook pages hold
// it: 24 operations in their slot order and the return codes the pages
// branch on. Created by CreateMapiManager; MAPI itself is stopped once, at
// program end, by ShutdownMapi.
#include "outlook/mapi/OlkObjects.h"

#include <windows.h>

// Return codes of every operation that returns an int.
enum OlkManagerResult : int {
    kOlkOk = 0,
    kOlkNothingToDo = 1,
    kOlkFailed = -1,
    kOlkNotInitialised = -2,
    kOlkWrongObject = -3,
    kOlkNoOutlookVersion = -4,
    kOlkCancelled = -5,
    kOlkOutlookRunning = -6,
    // A state file on the device was damaged: SyncProfilePair ran all the
    // same with the pairings file set aside and its pairs learned anew.
    kOlkStateDamaged = -7,
};

#include "outlook/manager/IQJOlkSyncProgress.h"

class IQJOlkSyncManager {
public:
    // Either folder may be null: the program's folder, and that folder
    // followed by the computer name.
    virtual int Initialize(const wchar_t* deviceFolder, const wchar_t* mappingFolder) = 0;
    virtual bool SetDeviceStorage(const wchar_t* folder, const wchar_t* password, bool strongCipher,
                                  bool useExtension, const wchar_t* extension) = 0;
    // 0 or -1.
    virtual int GetOutlookVersion(int* version) = 0;
    virtual int GetProfiles(IQJOlkProfileList** out) = 0;
    virtual int GetPrivateProfiles(IQJOlkProfileList** out) = 0;
    virtual IQJOlkProfile* FindPairedProfile(IQJOlkProfile* deviceProfile, IQJOlkProfileList* computerProfiles) = 0;
    virtual int PairProfiles(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile) = 0;
    // The progress may be null.
    virtual int SyncProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile,
                                IQJOlkSyncProgress* progress) = 0;
    virtual int SetMaxMessageSize(DWORD bytes) = 0;
    virtual int SetMaxAttachmentSize(DWORD bytes) = 0;
    virtual int SetDateFilter(DWORD dateLow, DWORD dateHigh, BYTE after) = 0;
    virtual IQJOlkProfile* CreatePrivateProfile(const wchar_t* name) = 0;
    virtual int RemovePrivateProfile(IQJOlkProfile* deviceProfile) = 0;
    // On success the store is gone and *store is null.
    virtual int RemovePrivateStore(IQJOlkMsgStoreInfo** store) = 0;
    virtual int SavePrivateProfiles(IQJOlkProfileList* deviceProfiles) = 0;
    virtual int ActivateProfile(IQJOlkProfile* deviceProfile) = 0;
    virtual int DeactivateProfile() = 0;
    virtual int Close() = 0;
    virtual void Release() = 0;
    virtual int SetConflictMode(int mode) = 0;
    virtual int GetConflictMode() = 0;
    virtual DWORD GetMaxMessageSize() = 0;
    virtual DWORD GetMaxAttachmentSize() = 0;
    virtual int GetDateFilter(FILETIME* out, BYTE* after) = 0;

protected:
    ~IQJOlkSyncManager() = default;
};

// A new, uninitialised manager in *out (null when it could not be made):
// 0, or -1.
int CreateMapiManager(IQJOlkSyncManager** out);
// Once at program end, after the last manager went, on the thread whose
// Initialize started MAPI: MAPIUninitialize when a manager had initialised
// MAPI in this process.
void ShutdownMapi();

// MAPI as MAPI wants it on a worker thread: every thread that calls MAPI
// initialises it for itself. Made and ended on the worker, around all of
// its manager calls; it initialises only while a manager has started MAPI
// in the process (before that no manager call reaches MAPI), and
// uninitialises what it initialised.
class MapiThreadScope {
public:
    MapiThreadScope();
    ~MapiThreadScope();
    MapiThreadScope(const MapiThreadScope&) = delete;
    MapiThreadScope& operator=(const MapiThreadScope&) = delete;

    bool Initialised() const { return m_initialised; }

private:
    bool m_initialised = false;
};
