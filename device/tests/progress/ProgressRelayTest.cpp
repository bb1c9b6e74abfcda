// The control kit's progress dialog through the device layer's relay: the
// layer's broadcasts reach its progress and error handling while it lives.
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

TEST(DeviceProgressRelay, TheProgressDialogHearsTheLayersBroadcastsWhileItLives)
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
        // Like every subscriber without an answer of its own, it refuses a removal meanwhile.
        EXPECT_FALSE(notifier.NotifyDeviceEvent(kQueryRemoveDevice, 'E', nullptr));
    }
    EXPECT_EQ(notifier.SubscriberCount(), 0u);
    EXPECT_TRUE(notifier.NotifyDeviceEvent(kQueryRemoveDevice, 'E', nullptr));
    SetFullAdapterLink(nullptr);
    g_notifier = nullptr;
}
