#pragma once
// Template 123: the password dialog of the device login and the
// data-encryption password prompt, and the ids of its controls.
#define IDD_LOGIN_DLG                   123

#define IDC_LOGIN_CANCEL                1033
#define IDC_LOGIN_OK                    1056
#define IDC_LOGIN_PASSWORD              1058
#define IDC_LOGIN_PASSWORD_CAPTION      1060
#define IDC_LOGIN_HINT_LINE             1062
#define IDC_LOGIN_REMINDER              1065
#define IDC_LOGIN_SETTINGS_LINK         1253
#define IDC_LOGIN_SETTINGS_LINE         1254
#define IDC_LOGIN_INTRO                 1273
#define IDC_LOGIN_SEPARATOR             1350
#define IDC_LOGIN_PICTURE               1524

// The program's icon, drawn into the skin resources.
#define IDI_LOGIN_ICON                  100
