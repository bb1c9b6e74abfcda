#pragma once
// The device chooser: a modal dialog that lists the attached devices with
// their name and size, follows devices that come and go while it is open and
// makes the chosen one the device facade's current device. Subscribed to
// device events from its construction. UI thread only.
//
// DoModal answers IDOK when a device was chosen and made current, IDCANCEL
// when the list became empty or the user closed the dialog.
#include "device/facade/DeviceNotification.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/lists/PlumeListBox.h"

#include <cstdint>
#include <string>

class CSelectDevice : public PlumeDialog, public DeviceNotificationEx {
public:
    explicit CSelectDevice(HWND parent = nullptr);
    ~CSelectDevice() override;

    void OnDeviceArrived(DeviceHandle device) override;
    void OnDeviceRemoved(DeviceHandle device) override;

    // The size column's text: " %.2f MB" up to 1 GiB, else " %.2f GB".
    static std::wstring FormatSize(uint64_t bytes);

protected:
    bool OnInitDialog() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnUseSelected();
    void FitNameColumn();
    LRESULT OnSelectionChange(NMHDR* header);
    LRESULT OnListDoubleClick(NMHDR* header);
    void OnDestroy();

    PlumeListBox m_list;
    PlumeButton m_use;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
};
