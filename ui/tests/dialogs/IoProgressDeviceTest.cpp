// The progress dialog as a device notification: the device layer's
// broadcasts reach its progress and error handling.
#include "device/facade/DeviceNotification.h"
#include "device/facade/SharedNotifier.h"
#include "device/facade/USBNotifier.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

namespace {

USBNotifier* g_notifier = nullptr;
USBNotifier* Notifier() { return g_notifier; }
const FullAdapterLink kLink{nullptr, &Notifier};

} // namespace

TEST(IoProgressDlgDevice, HearsTheDeviceLayersBroadcastsWhileItLives)
{
    TestUiHost host;
    USBNotifier notifier;
    g_notifier = &notifier;
    SetUseSharedDeviceNotifier(false);
    SetFullAdapterLink(&kLink);
    {
        IoProgressDlg dlg;
        EXPECT_TRUE(dlg.IsSubscribed());
        EXPECT_EQ(notifier.SubscriberCount(), 1u);
        notifier.NotifyProgress(3, 0, nullptr);
        EXPECT_TRUE(dlg.IsReplugRequested());
        EXPECT_FALSE(dlg.HasFailed());
        // The medium is gone: the dialog fails and lets the layer go on.
        EXPECT_TRUE(notifier.NotifyError(1, 257, nullptr));
        EXPECT_TRUE(dlg.HasFailed());
    }
    EXPECT_EQ(notifier.SubscriberCount(), 0u);
    SetFullAdapterLink(nullptr);
    g_notifier = nullptr;
}
