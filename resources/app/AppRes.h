// Resource ids of the program's own windows and files (Zentavo.rc).
// Also read by the resource compiler: preprocessor definitions only.
#pragma once

// Dialog templates
#define IDD_MAIN_WINDOW               117
#define IDD_ABOUT_PAGE                136
#define IDD_STARTUP_WINDOW            138
#define IDD_WELCOME_PAGE              139
#define IDD_EULA_DLG                  141

// Files of type "FILE"
#define IDF_AGREEMENT                 106
#define IDF_PAYLOAD                   498

// Controls of the agreement dialog and the about page
#define IDC_AGREEMENT_TEXT            1192
#define IDC_EULA_TITLE                1472
#define IDC_EULA_LINE1                1474
#define IDC_EULA_LINE2                1475

// Controls of the welcome page
#define IDC_WELCOME_PICTURE           1024

// Controls of the about page
#define IDC_ABOUT_UPDATE_BUTTON       1041
#define IDC_ABOUT_HEADER              1197
#define IDC_ABOUT_WEBSITE_LINK        1208
#define IDC_ABOUT_HELP_LINK           1210
#define IDC_ABOUT_VERSION             1218
#define IDC_ABOUT_UPDATE_GROUP        1266
#define IDC_ABOUT_AGREEMENT_TITLE     1267
#define IDC_ABOUT_NOTICE              1269
#define IDC_ABOUT_UPDATE_LABEL        1334

// The main window (template 117) and its tray menu
#define IDR_TRAY_MENU                 101
#define IDC_MAIN_PAGE_AREA            1000
#define IDC_MAIN_DEVICE_LABEL         1001
#define IDC_MAIN_LANGUAGE             1002
#define IDC_MAIN_CAPACITY             1057
#define IDC_MAIN_SECURITY             1097
#define IDC_MAIN_MAIL                 1121
#define IDC_MAIN_FILE_SYNC            1122
#define IDC_MAIN_LOST_FOUND           1123
#define IDC_MAIN_OUTLOOK              1125
#define IDC_MAIN_DESK_BOLT            1127
#define IDC_MAIN_SETTINGS             1158
#define IDC_MAIN_ABOUT                1160
#define IDC_MAIN_INTERNET             1028
#define IDC_MAIN_EXIT                 1279
#define IDC_MAIN_SYNC_ALL             1282
#define IDC_MAIN_PICTURE_TOP          1328
#define IDC_MAIN_PICTURE_BOTTOM       1329
#define IDC_MAIN_STRIP                1330
#define IDC_MAIN_HELP                 57670

#define ID_TRAY_NO_TRACE_START        32786
#define ID_TRAY_VIEW_DOCUMENTS        32787
#define ID_TRAY_VIEW_FOLDERS          32795
#define ID_TRAY_FAVORITES             32778
#define ID_TRAY_VAULT                 32800
#define ID_TRAY_NO_TRACE_PAGE         32776
#define ID_TRAY_OUTLOOK               32796
#define ID_TRAY_MAIL                  32779
#define ID_TRAY_DOCUMENTS_SYNC        32780
#define ID_TRAY_FOLDER_SYNC           32793
#define ID_TRAY_SECURITY              32789
#define ID_TRAY_DESK_BOLT             32802
#define ID_TRAY_LOST_FOUND            32790
#define ID_TRAY_OPEN                  32791
#define ID_TRAY_EXIT                  32782

// The drive settings page and its sub-pages.
#define IDD_DRIVE_SETTINGS            167
#define IDD_GENERAL_SETTINGS_PAGE     169
#define IDD_DEVICE_INFORMATION_PAGE   146
#define IDC_DRIVE_FRAME               1220
#define IDC_DRIVE_TITLE               1332
#define IDC_DRIVE_TAB_GENERAL         1393
#define IDC_DRIVE_TAB_SYNCALL         1396
#define IDC_DRIVE_TAB_DEVICE          1398
// The Device Information page's two groups (its rows are numbered in app/CInfoDlg.cpp).
#define IDC_INFO_DEVICE_GROUP         1227
#define IDC_INFO_ZENTAVO_GROUP        1226

// The launcher options dialog that the start-up shows.
#define IDD_LAUNCH_SETTINGS           173
#define IDC_LAUNCH_AUTORUN            1215
#define IDC_LAUNCH_ONE_TOUCH          1407
#define IDC_LAUNCH_AUTORUN_GROUP      1413
#define IDC_LAUNCH_AUTORUN_LABEL      1414
#define IDC_LAUNCH_ONE_TOUCH_GROUP    1422
#define IDC_LAUNCH_ONE_TOUCH_LABEL    1423
#define IDC_LAUNCH_DONT_SHOW          1424
#define IDC_LAUNCH_INTRO              1471
#define IDC_LAUNCH_DONT_SHOW_LABEL    1473
