/*
 * Runs a device operation directly, or posts it and shows modal progress until it ends.
 */
#include "security/device/DeviceJob.h"

#include "core/language/CMultilangSupport.h"
#include "ui/progress/IoProgressDlg.h"

bool RunDeviceJob(IoProgressDlg& progress, bool posted, UINT lineStringId, const std::function<bool()>& start)
{
    if (!posted)
        return start();
    progress.SetLine1Text(CMultilangSupport::Instance().GetString(lineStringId).c_str());
    // Set before start(), since the job can report before the dialog has a window.
    progress.SetWaitForWindow();
    if (!start()) {
        // Early reports of a job that never started are dropped again.
        progress.ClearWaitForWindow();
        return false;
    }
    progress.RunModal(nullptr, FALSE);
    return !progress.HasFailed();
}
