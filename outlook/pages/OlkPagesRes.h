#pragma once
// Resource ids of the Virudavo Rododir page (153), its create-and-sync
// (162) and activate (158) sub-pages, the filters (164) and profile-pair
// (166) dialogs, and the not-available pages for Outlook (155) and
// Outlook Express (135).

#define IDD_OLK_MAIN                153
#define IDD_OLK_NO_OUTLOOK          155
#define IDD_OLK_NO_OUTLOOK_EXPRESS  135
#define IDD_OLK_ACTIVATE            158
#define IDD_OLK_CREATE              162
#define IDD_OLK_FILTERS             164
#define IDD_OLK_PROFILE_PAIR        166

// The host page.
#define IDC_OLK_TITLE               1332
#define IDC_OLK_CREATE_TAB          1380
#define IDC_OLK_RUN_TAB             1366
#define IDC_OLK_FRAME               1220

// The not-available pages (and the title 1332).
#define IDC_OLK_NA_GROUP            1274
#define IDC_OLK_NA_TEXT             1275

// The activate sub-page.
#define IDC_OLK_PROFILES_LABEL      1369
#define IDC_OLK_PROFILE_LIST        1372
#define IDC_OLK_RUN_BACKUP          1370
#define IDC_OLK_REMOVE_BACKUP       1375

// The create-and-sync sub-page (the group box is 1220 too).
#define IDC_OLK_SYNC_TREE           1378
#define IDC_OLK_ADD_PAIR            1381
#define IDC_OLK_DEFINE_FILTERS      1382
#define IDC_OLK_SYNC_SELECTED       1373

// The filters dialog.
#define IDC_OLK_FILTER_SIZE             1044
#define IDC_OLK_FILTER_SIZE_EDIT        1374
#define IDC_OLK_FILTER_SIZE_MB          1385
#define IDC_OLK_FILTER_ATTACHMENT       1047
#define IDC_OLK_FILTER_ATTACHMENT_EDIT  1376
#define IDC_OLK_FILTER_ATTACHMENT_MB    1386
#define IDC_OLK_FILTER_DATE             1048
#define IDC_OLK_FILTER_BEFORE           1276
#define IDC_OLK_FILTER_AFTER            1278
#define IDC_OLK_FILTER_DATE_PICKER      1377

// The profile-pair dialog.
#define IDC_OLK_PAIR_COMPUTER_COMBO     1383
#define IDC_OLK_PAIR_DEVICE_COMBO       1384
#define IDC_OLK_PAIR_COMPUTER_GROUP     1029
#define IDC_OLK_PAIR_DEVICE_GROUP       1030
#define IDC_OLK_PAIR_COMPUTER_PICTURE   1085
#define IDC_OLK_PAIR_DEVICE_PICTURE     1031
