#pragma once
// Templates and controls of the sync pages' resource script.
#define IDD_SYNC_PROGRESS 126
#define IDC_SYNC_PROGRESS_BAR 1106
#define IDC_SYNC_FAILED_LIST 1137
#define IDC_SYNC_MESSAGE 1223
#define IDC_SYNC_DETAILS_LINK 1224
