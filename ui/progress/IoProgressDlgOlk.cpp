// The progress dialog's face for the Outlook sync: texts and bars of a
// profile-pair run.
#include "ui/progress/IoProgressDlg.h"

// The folder count becomes the total of the main bar, which OlkEndFolder advances by one for each
// finished folder: with 4 folders, the first one brings the bar to 1 of 4.
int IoProgressDlg::OlkBeginProfilePair(const std::wstring& source, const std::wstring& target, UINT folderCount)
{
    SetTitle((L"Synchronizing " + source + L" - " + target).c_str());
    BeginProgress(folderCount);
    return 0;
}

int IoProgressDlg::OlkBeginFolder(const std::wstring& folder)
{
    // OlkItemStep counts the reads of phase 0 here, and phase 1 takes the count as the sub bar's
    // total, so a count left from the previous folder would make that total too large.
    m_folderItems = 0;
    if (m_state.IsWindowReady() && m_state.ResetSubPosition())
        RequestRefresh();
    if (IsCancelled())
        return kOlkCancelled;
    SetLine1Text((L"Current folder: " + folder).c_str());
    return 0;
}

int IoProgressDlg::OlkEndFolder(const int counts[8])
{
    int sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += counts[i];
    StepSubProgress(sum);
    SetLine2Text(L"");
    EndSubProgress(0);
    StepProgress(1);
    return 0;
}

int IoProgressDlg::OlkEndSync()
{
    EndProgress(TRUE);
    return 0;
}

// Each phase restarts the other's numbering. Three calls with phase 0 show items 1 to 3; phase 1
// then begins a sub bar of 3 and clears the read count, and the first phase 2 shows item 1.
int IoProgressDlg::OlkItemStep(int phase, const wchar_t* item)
{
    if (IsCancelled())
        return kOlkCancelled;
    std::wstring text;
    switch (phase) {
    case 0:
        ++m_folderItems;
        text = L"Reading item " + std::to_wstring(++m_itemsRead);
        m_itemsSynced = 0;
        break;
    case 1:
        BeginSubProgress(static_cast<UINT>(m_folderItems.load()));
        text = L"Mapping done. Starting sync for current folder...";
        m_itemsRead = 0;
        break;
    case 2:
        StepSubProgress(1);
        text = L"Sync item " + std::to_wstring(++m_itemsSynced);
        break;
    default:
        break;
    }
    if (item && *item)
        text += std::wstring(L": ") + item;
    SetLine2Text(text.c_str());
    return 0;
}

