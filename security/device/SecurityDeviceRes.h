#pragma once
// Dialog templates of the device dialogs of the security features and the
// ids of their controls.
#define IDD_SELECT_DEVICE       127

#define IDC_SELECT_DEVICE_USE   1040
#define IDC_SELECT_DEVICE_LIST  1136
