#pragma once
// Dialog templates of the Security Settings container, the encryption
// settings page and the Manage Encrypted Data page, and the ids of their
// controls.
#define IDD_SECURITY_SETTINGS_MAIN  147
#define IDD_ENCRYPTION_SETTINGS     150

#define IDC_SETTINGS_TAB_SETTINGS   1298
#define IDC_SETTINGS_TAB_ADVANCED   1299
#define IDC_SETTINGS_TAB_ENCRYPTION 1300
#define IDC_SETTINGS_TAB_FINGER     1447
#define IDC_SETTINGS_TITLE          1332
#define IDC_SETTINGS_FRAME          1220

#define IDC_ENC_GROUP_CHANGE        1338
#define IDC_ENC_RADIO_PROTECT       1070
#define IDC_ENC_RADIO_NONE          1072
#define IDC_ENC_RADIO_CHANGE        1076
#define IDC_ENC_GROUP_CURRENT       1227
#define IDC_ENC_STATUS              1195
#define IDC_ENC_GROUP_PASSWORD      1226
#define IDC_ENC_OLD                 1079
#define IDC_ENC_NEW                 1082
#define IDC_ENC_CONFIRM             1081
#define IDC_ENC_HINT                1083
#define IDC_ENC_OLD_CAPTION         1059
#define IDC_ENC_NEW_CAPTION         1061
#define IDC_ENC_CONFIRM_CAPTION     1063
#define IDC_ENC_HINT_CAPTION        1064
#define IDC_ENC_CIPHER              1198

// The page the container shows for a security page not built yet.
#define IDD_SECURITY_EMPTY_PAGE     1470

// The Manage Encrypted Data page of the File Synchronization container.
#define IDD_MANAGE_ENCRYPTED_PAGE   151
#define IDC_MED_TREE                1351
#define IDC_MED_GROUP_ENCRYPTED     1352
#define IDC_MED_GROUP_DECRYPTED     1353
#define IDC_MED_DECRYPTED_LIST      1354
#define IDC_MED_DECRYPT             1355
#define IDC_MED_DECRYPT_OPEN        1356
#define IDC_MED_ENCRYPTED_LIST      1357
#define IDC_MED_ENCRYPT             1358
#define IDC_MED_REFRESH             1359
#define IDC_MED_ENCRYPT_ALL         1360
