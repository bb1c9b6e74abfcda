#pragma once
// The explanation of new area sizes (template 491) and its controls.
#define IDD_RESIZE_EXPLANATION   491

#define IDC_RESIZE_PRIVATE_MB    1301
#define IDC_RESIZE_PUBLIC_MB     1302
#define IDC_RESIZE_BAR           1303
#define IDC_RESIZE_PRIVATE_LABEL 1319
#define IDC_RESIZE_PUBLIC_LABEL  1320
#define IDC_RESIZE_MB_PUBLIC     1322
#define IDC_RESIZE_MB_PRIVATE    1324
#define IDC_RESIZE_TEXT          1470
#define IDC_RESIZE_PICTURE       1483
