#pragma once
// Templates of the workstation-lock host (584), its page (561) and the
// lock-picture dialog (562), and the ids of their controls.
#define IDD_DESKBOLT_PAGE               561
#define IDD_DESKBOLT_CONFIG             562
#define IDD_DESKBOLT_MAIN               584

// Host.
#define IDC_DESKBOLT_FRAME              1220
#define IDC_DESKBOLT_TITLE              1332

// Page.
#define IDC_DESKBOLT_GROUP              1228
#define IDC_DESKBOLT_STATUS             1261
#define IDC_DESKBOLT_LOCKTIME_CAPTION   1262
#define IDC_DESKBOLT_HINT_CAPTION       1263
#define IDC_DESKBOLT_LOCKTIME           1418
#define IDC_DESKBOLT_BANNER             1543
#define IDC_DESKBOLT_HOURS              1544
#define IDC_DESKBOLT_ADD_PICTURE        1546
#define IDC_DESKBOLT_SHUT_DOWN          1547
#define IDC_DESKBOLT_START_STOP         1548
#define IDC_DESKBOLT_FONT               1549
#define IDC_DESKBOLT_HINT               1550

// Lock-picture dialog.
#define IDC_DESKBOLT_PICTURES           1086
#define IDC_DESKBOLT_PREVIEW            1543
#define IDC_DESKBOLT_CONFIG_ADD         1551
#define IDC_DESKBOLT_CONFIG_DELETE      1552
#define IDC_DESKBOLT_CONFIG_CLOSE       1553
