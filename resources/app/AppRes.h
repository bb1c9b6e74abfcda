// Resource ids of the program's own windows and files (Zentavo.rc).
// Also read by the resource compiler: preprocessor definitions only.
#pragma once

// Dialog templates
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
