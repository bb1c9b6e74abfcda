#pragma once
// Resource ids of the Outlook create-and-sync sub-page (162), the filters
// dialog (164) and the profile-pair dialog (166).

#define IDD_OLK_CREATE                  162
#define IDD_OLK_FILTERS                 164
#define IDD_OLK_PAIR                    166

// The create-and-sync sub-page.
#define IDC_OLK_CREATE_GROUP            1220
#define IDC_OLK_SYNC_TREE               1378
#define IDC_OLK_ADD_PAIR                1381
#define IDC_OLK_DEFINE_FILTERS          1382
#define IDC_OLK_SYNC_SELECTED           1373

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
