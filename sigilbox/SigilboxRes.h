#pragma once
// Resources of sigilbox.dll.
#define IDD_SIGILBOX_ABOUT 101
#define IDD_SIGILBOX_CONFIG 102
#define IDD_SIGILBOX_SELECT 103
#define IDI_SIGILBOX 103
// The public suffix list (RCDATA), from public_suffix_list.dat at build time.
#define IDR_PUBLIC_SUFFIX_LIST 300

#define IDC_SIGILBOX_REMOVE 1002
#define IDC_SIGILBOX_ADD_NEW 1006
#define IDC_SIGILBOX_LIST 1007
#define IDC_SIGILBOX_QUESTION 1008
#define IDC_SIGILBOX_OVERWRITE 1009
#define IDC_SIGILBOX_NOTICE 1011
#define IDC_SIGILBOX_ABOUT_ICON 1012
