/*
 * Turns the sync run's reports into calls on the progress dialog and returns the dialog's answers
 * unchanged, which is how a cancel reaches the run.
 */
#include "outlook/proxy/OlkSyncProgressRelay.h"

#include "ui/progress/IoProgressDlg.h"

#include <string>

int OlkSyncProgressRelay::BeginProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile)
{
    // A null profile or name becomes empty text, because a std::wstring must not be built from a
    // null pointer.
    auto name = [](IQJOlkProfile* profile) { return std::wstring(profile && profile->GetName() ? profile->GetName() : L""); };
    return m_dialog.OlkBeginProfilePair(name(computerProfile), name(deviceProfile),
                                        static_cast<UINT>(CountMappedFolders(computerProfile)));
}

int OlkSyncProgressRelay::BeginFolder(IQJOlkFolder* computerFolder)
{
    return m_dialog.OlkBeginFolder(computerFolder && computerFolder->GetName() ? computerFolder->GetName() : L"");
}

int OlkSyncProgressRelay::EndFolder(int addedOnComputer, int deletedOnComputer, int updatedOnComputer,
                                    int unchangedOnComputer, int addedOnDevice, int deletedOnDevice,
                                    int updatedOnDevice, int unchangedOnDevice)
{
    // The dialog gets the counts by position: the computer's four, then the device's four, each as
    // added, deleted, updated, unchanged.
    const int counts[8] = {addedOnComputer, deletedOnComputer, updatedOnComputer, unchangedOnComputer,
                           addedOnDevice,   deletedOnDevice,   updatedOnDevice,   unchangedOnDevice};
    return m_dialog.OlkEndFolder(counts);
}

int OlkSyncProgressRelay::EndSync()
{
    return m_dialog.OlkEndSync();
}

int OlkSyncProgressRelay::ItemStep(int step, const wchar_t* subject)
{
    return m_dialog.OlkItemStep(step, subject);
}
