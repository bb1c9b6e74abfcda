/*
 * Plain integer ids for the dialogs and controls of the framework tests.
 */
#pragma once
#define IDD_TEST     100
#define IDD_VISIBLE  101
#define IDC_BUTTON   1001
#define IDC_COMBO    1002
#define IDC_EDIT     1003
#define IDC_TARGET   1004
#define IDD_DLL_ONLY 200
#define IDD_SETTINGS 102
#define IDC_NUMBER   1005
#define IDC_CHECK    1006
