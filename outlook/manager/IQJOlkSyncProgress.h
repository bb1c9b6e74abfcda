#pragma once
// What the Outlook sync run reports to, in slot order; every call but
// EndSync may answer -5 to stop the run.
#include "outlook/mapi/OlkObjects.h"

// The counts of one folder pair, in the order EndFolder takes them.
struct FolderSyncCounters {
    int addedOnComputer = 0;
    int deletedOnComputer = 0;
    int updatedOnComputer = 0;
    int unchangedOnComputer = 0;
    int addedOnDevice = 0;
    int deletedOnDevice = 0;
    int updatedOnDevice = 0;
    int unchangedOnDevice = 0;
};

// ItemStep's steps.
enum OlkItemStep : int { kOlkStepItemRead = 0, kOlkStepMappingDone = 1, kOlkStepItemChange = 2 };

class IQJOlkSyncProgress {
public:
    virtual int BeginProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile) = 0;
    virtual int BeginStore(IQJOlkMsgStoreInfo* computerStore) = 0;
    virtual int BeginFolder(IQJOlkFolder* computerFolder) = 0;
    virtual int EndFolder(int addedOnComputer, int deletedOnComputer, int updatedOnComputer, int unchangedOnComputer,
                          int addedOnDevice, int deletedOnDevice, int updatedOnDevice, int unchangedOnDevice) = 0;
    virtual int EndSync() = 0;
    // The subject may be null.
    virtual int ItemStep(int step, const wchar_t* subject) = 0;

protected:
    ~IQJOlkSyncProgress() = default;
};

// The folders of a tree (the folder itself included) that have a sync
// mapping, that is a rule other than None.
inline int CountMappedFoldersInTree(IQJOlkFolder* folder)
{
    if (!folder)
        return 0;
    int rule = 0;
    int count = folder->GetPartner(&rule, nullptr) && rule != 0 ? 1 : 0;
    for (int i = 0; i < folder->GetChildCount(); ++i)
        count += CountMappedFoldersInTree(folder->GetChild(i));
    return count;
}

// The mapped folders of every store of a profile: a profile pair's total.
inline int CountMappedFolders(IQJOlkProfile* profile)
{
    int count = 0;
    for (int i = 0; profile && i < profile->GetStoreCount(); ++i)
        if (IQJOlkMsgStoreInfo* store = profile->GetStore(i))
            count += CountMappedFoldersInTree(store->GetRootFolder());
    return count;
}

// OlkSyncRule: a folder mapping's rule.
enum OlkSyncRule : int {
    kOlkRuleNone = 0,
    kOlkRuleSynchronize = 1,
    kOlkRuleImport = 2,
    kOlkRuleExport = 3,
    kOlkRuleImportRefresh = 4,
    kOlkRuleExportRefresh = 5,
};
