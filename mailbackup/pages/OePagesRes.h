#pragma once
// Resource ids of the Virudavo Rododir Express page (130) and its create
// (131), run (132), manage (133) and restore (134) sub-pages. The list
// sub-pages share their control ids with the Windows Mail list sub-pages.

#define IDD_OE_MAIN                 130
#define IDD_OE_CREATE               131
#define IDD_OE_VIEW                 132
#define IDD_OE_MANAGE               133
#define IDD_OE_RESTORE              134

// The host page.
#define IDC_OE_TITLE                1332
#define IDC_OE_CREATE_TAB           1148
#define IDC_OE_VIEW_TAB             1078
#define IDC_OE_MANAGE_TAB           1080
#define IDC_OE_FRAME                1220

// The create and restore sub-pages.
#define IDC_OE_IDENTITY_TREE        1084
#define IDC_OE_CREATE_BUTTON        1071
#define IDC_OE_CREATE_GROUP         1110
#define IDC_OE_PLACE_LIST           1138
#define IDC_OE_PLACE_GROUP          1176
#define IDC_OE_RESTORE_CANCEL       1075

// The backup list sub-pages.
#define IDC_BACKUP_LIST             1069
#define IDC_BACKUP_OUTER_GROUP      1151
#define IDC_BACKUP_INFO_GROUP       1228
#define IDC_BACKUP_INFO_TEXT        1213
#define IDC_OE_REMOVE               1157
#define IDC_OE_RESTORE              1155
#define IDC_OE_SET_DEFAULT          1154
#define IDC_OE_RUN                  1153

// The Portable Windows Mail page (528), its create (527), manage (529) and
// run (531) sub-pages, and the error report dialog (422). The create
// sub-page shares the Outlook Express create sub-page's control ids.
#define IDD_WM_REPORT               422
#define IDD_WM_CREATE               527
#define IDD_WM_MAIN                 528
#define IDD_WM_MANAGE               529
#define IDD_WM_VIEW                 531

#define IDC_WM_CREATE_TAB           1512
#define IDC_WM_MANAGE_TAB           1513
#define IDC_WM_VIEW_TAB             1514
#define IDC_WM_REMOVE               1515
#define IDC_WM_INFO_TEXT            1516
#define IDC_WM_OUTER_GROUP          1517
#define IDC_WM_RESTORE              1518
#define IDC_WM_RUN                  1522
#define IDC_WM_SET_DEFAULT          1523
#define IDC_WM_REPORT_TEXT          1390
