/*
 * Both functions report through the notifier the manager holds and stay silent when it has none,
 * so a caller must also act on the false answer.
 */
#include "device/chipsets/ChipChecks.h"

#include "device/facade/USBNotifier.h"
#include "device/scsi/GenericUSBManager.h"

void ReportChipError(GenericUSBManager& manager, uint32_t code)
{
    if (IoJobNotifier* notifier = manager.Notifier())
        notifier->NotifyError(1, int(code), nullptr);
}

bool RepartitionLengthsFit(GenericUSBManager& manager, const std::wstring& currentPassword,
                           const std::wstring& newPassword, const std::wstring& hint)
{
    // Sizes are counted in wide characters and a text exactly at the limit passes. The passwords
    // go first, so a call reports one code at most.
    const size_t maxPassword = size_t(manager.GetMaxPasswordLength());
    if (currentPassword.size() > maxPassword || newPassword.size() > maxPassword) {
        ReportChipError(manager, scsi_result::kPasswordTooLong);
        return false;
    }
    if (hint.size() > size_t(manager.GetMaxHintLength())) {
        ReportChipError(manager, scsi_result::kHintTooLong);
        return false;
    }
    return true;
}
