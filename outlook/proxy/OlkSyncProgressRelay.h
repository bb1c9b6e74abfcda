#pragma once
// The Outlook run's reports handed on to the progress dialog's Outlook face:
// the main bar counts the computer profile's mapped folders, and every call
// answers the dialog's stop (kOlkCancelled) once the user cancelled. Called
// on the run's worker thread.
#include "outlook/manager/IQJOlkSyncProgress.h"

class IoProgressDlg;

class OlkSyncProgressRelay final : public IQJOlkSyncProgress {
public:
    explicit OlkSyncProgressRelay(IoProgressDlg& dialog) : m_dialog(dialog) {}

    int BeginProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile) override;
    int BeginStore(IQJOlkMsgStoreInfo*) override { return 0; }
    int BeginFolder(IQJOlkFolder* computerFolder) override;
    int EndFolder(int addedOnComputer, int deletedOnComputer, int updatedOnComputer, int unchangedOnComputer,
                  int addedOnDevice, int deletedOnDevice, int updatedOnDevice, int unchangedOnDevice) override;
    int EndSync() override;
    int ItemStep(int step, const wchar_t* subject) override;

private:
    IoProgressDlg& m_dialog;
};
