#pragma once
// Template of the password vault page and the ids of its controls.
#define IDD_PASSWORD_VAULT              505

#define IDC_VAULT_ENABLE                1485
#define IDC_VAULT_LIST                  1487
#define IDC_VAULT_DELETE                1493
#define IDC_VAULT_LAUNCH                1494
#define IDC_VAULT_REFRESH               1495
