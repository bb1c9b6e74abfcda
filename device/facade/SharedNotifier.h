#pragma once
// The application's shared-notifier flag: while it is set, every
// DeviceNotificationEx binds to the light adapter and no full adapter is
// built. The application sets it in its initialisation, before the first
// window with a device notification exists; nothing clears it there.
void SetUseSharedDeviceNotifier(bool use);
bool UseSharedDeviceNotifier();
