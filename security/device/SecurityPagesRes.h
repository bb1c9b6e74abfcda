/*
 * Numbers that link the dialog templates to the code that looks up their controls, so a value
 * changed here must change in the template too. The two pages use one set of ids for their common
 * controls, which lets the same code bind them on either page, while the dialog has its own set
 * for similar rows.
 */
#pragma once
// The controller device's pages of the Security Settings container (122
// password, 148 area sizes) and the device configuration dialog (144, also
// its accelerator table), with the ids of their controls.
#define IDD_SECURITY_PASSWORD_PAGE   122
// A dialog and an accelerator table may share a number because Windows looks resources up by type
// as well as by id.
#define IDD_DEVICE_CONFIGURATION     144
#define IDD_SECURITY_PARTITION_PAGE  148

// Shared by pages 122 and 148.
#define IDC_SEC_OLD_CAPTION          1059
#define IDC_SEC_NEW_CAPTION          1061
#define IDC_SEC_CONFIRM_CAPTION      1063
#define IDC_SEC_HINT_CAPTION         1064
// The ids do not follow the row order old, new, confirm, hint: confirm (1081) comes before new
// (1082). Never compute an id from a row index.
#define IDC_SEC_OLD                  1079
#define IDC_SEC_CONFIRM              1081
#define IDC_SEC_NEW                  1082
#define IDC_SEC_HINT                 1083
#define IDC_SEC_STATE                1195
#define IDC_SEC_GROUP_PASSWORD       1226
#define IDC_SEC_GROUP_CURRENT        1227

// Page 122.
#define IDC_SEC_RADIO_PROTECT        1070
#define IDC_SEC_RADIO_NONE           1072
#define IDC_SEC_RADIO_CHANGE         1076
#define IDC_SEC_GROUP_CHANGE         1338

// Page 148.
#define IDC_PART_PRIVATE_MB          1301
#define IDC_PART_PUBLIC_MB           1302
// The same number as the bar of the resize explanation dialog; ids only have to be unique within
// one dialog.
#define IDC_PART_SLIDER              1303
#define IDC_PART_PICTURE             1304
#define IDC_PART_SPLIT_EVENLY        1305
#define IDC_PART_PRIVATE_LABEL       1319
#define IDC_PART_PUBLIC_LABEL        1320
#define IDC_PART_MB_PUBLIC           1322
#define IDC_PART_MB_PRIVATE          1324

// Dialog 144.
#define IDC_CFG_LANGUAGE             1002
#define IDC_CFG_SIZE_CAPTION         1162
#define IDC_CFG_LOW_LEVEL            1217
#define IDC_CFG_PROTECT              1237
#define IDC_CFG_NONE                 1239
#define IDC_CFG_CHANGE               1242
#define IDC_CFG_GROUP                1243
#define IDC_CFG_NAME                 1246
#define IDC_CFG_SIZE                 1247
#define IDC_CFG_SERIAL               1248
#define IDC_CFG_PICTURE              1249
#define IDC_CFG_NEW                  1255
#define IDC_CFG_CONFIRM              1256
#define IDC_CFG_HINT                 1258
#define IDC_CFG_NEW_CAPTION          1259
#define IDC_CFG_CONFIRM_CAPTION      1260
#define IDC_CFG_HINT_CAPTION         1261
// Numbered after the hint (1258), so these rows cannot be addressed by an offset either.
#define IDC_CFG_OLD                  1263
#define IDC_CFG_OLD_CAPTION          1265
#define IDC_CFG_NAME_CAPTION         1270
#define IDC_CFG_SERIAL_CAPTION       1271
#define IDC_CFG_ERASE                1277
// Ctrl+S: leave the dialog without a change.
#define ID_CFG_SKIP                  0x801D
