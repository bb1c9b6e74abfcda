// Resource ids of the browser pages (BrowserPages.rc). Also read by the
// resource compiler: preprocessor definitions only.
#pragma once

// Numbers the dialogs of the browser pages and their controls, so that templates and C++ code mean
// the same item. A control number has to be unique only within its own dialog: 1220 is the
// explanation group on one page and the frame on another.
#define IDD_FAVORITES_SYNC              120
#define IDD_NO_TRACE_PAGE               121
#define IDD_INTERNET_OPTIONS            504

// Favourites synchronisation page
#define IDC_FAV_IE                      1289
#define IDC_FAV_FIREFOX                 1291
#define IDC_FAV_TO_COMPUTER             1034
#define IDC_FAV_BOTH_WAYS               1035
#define IDC_FAV_TO_DEVICE               1036
#define IDC_FAV_CLEAR_COMPUTER          1045
#define IDC_FAV_CLEAR_DEVICE            1042
#define IDC_FAV_EXPLANATION             1093
#define IDC_FAV_EXPLANATION_GROUP       1220
#define IDC_FAV_COMPUTER_GROUP          1029
#define IDC_FAV_DEVICE_GROUP            1030
#define IDC_FAV_COMPUTER_PICTURE        1085
#define IDC_FAV_DEVICE_PICTURE          1031

// Zu Varuz Izudiraz page
#define IDC_NT_IE                       1295
#define IDC_NT_FIREFOX                  1297
#define IDC_NT_SESSION_GROUP            1333
#define IDC_NT_ACTIVATE                 1051
#define IDC_NT_EXPLANATION              1055
// Above 32767, so it has to be handled as unsigned: in a signed 16-bit value it would turn into
// -32766.
#define IDC_NT_START                    32770
// From here each item exists once for the computer and once for the device. The distance varies,
// 16 for favourites (1185, 1201) but 14 for the cache (1189, 1203), so one number cannot be
// computed from the other.
#define IDC_NT_COMPUTER_GROUP           1221
#define IDC_NT_DEVICE_GROUP             1222
#define IDC_NT_COMPUTER_ALL             1209
#define IDC_NT_DEVICE_ALL               1211
#define IDC_NT_COMPUTER_FAVORITES       1185
#define IDC_NT_DEVICE_FAVORITES         1201
#define IDC_NT_COMPUTER_CACHE           1189
#define IDC_NT_DEVICE_CACHE             1203
#define IDC_NT_COMPUTER_HISTORY         1196
#define IDC_NT_DEVICE_HISTORY           1204
#define IDC_NT_COMPUTER_COOKIES         1200
#define IDC_NT_DEVICE_COOKIES           1205
#define IDC_NT_COMPUTER_DELETE          1032
#define IDC_NT_DEVICE_DELETE            1043

// Internet Options host page
#define IDC_IO_TITLE                    1332
#define IDC_IO_FAVORITES_TAB            1484
#define IDC_IO_VAULT_TAB                1486
#define IDC_IO_NO_TRACE_TAB             1428
#define IDC_IO_FRAME                    1220
