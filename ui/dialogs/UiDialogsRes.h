#pragma once
// Dialog templates of the control kit and the ids of their controls.
#define IDD_PROGRESS_DLG        137
#define IDD_EMPTY_POPUP         138

#define IDC_PROGRESS_MAIN_BAR   1144
#define IDC_PROGRESS_LINE1      1145
#define IDC_PROGRESS_SUB_BAR    1146
#define IDC_PROGRESS_CANCEL     1388
#define IDC_PROGRESS_LINE2      1438
#define IDC_PROGRESS_LINE3      1482
