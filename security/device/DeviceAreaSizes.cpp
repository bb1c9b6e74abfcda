/*
 * Converts capacities in bytes to the KB and MB left after the program's reserve, and security
 * flags to a string id.
 */
#include "security/device/DeviceAreaSizes.h"

#include "core/security/DeviceSecurity.h"
#include "device/facade/IUSBAdapter.h"

bool PrivateAreaForProtect(uint64_t capacityBytes, uint32_t& secureKB)
{
    secureKB = 0;
    const uint64_t capacityKB = capacityBytes / 1024;
    const uint64_t reserve = GetReservedDeviceSpaceKB();
    // Compared before subtracting, because the unsigned difference would wrap below zero.
    if (capacityKB <= reserve || capacityKB - reserve > UINT32_MAX)
        return false;
    secureKB = static_cast<uint32_t>(capacityKB - reserve);
    return true;
}

float UsableMegabytes(uint64_t capacityBytes)
{
    const double total = static_cast<double>(capacityBytes) / 1048576.0 - GetReservedDeviceSpaceKB() / 1024.0;
    return total > 0 ? static_cast<float>(total) : 0.0f;
}

uint32_t PrivateKBFromMegabytes(float megabytes)
{
    const double kb = static_cast<double>(megabytes) * 1024.0;
    // Written as a negation so that NaN also gives 0.
    if (!(kb >= 1.0))
        return 0;
    // Converting a double beyond 32 bits is undefined in C++, hence the cap.
    return kb >= static_cast<double>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(kb);
}

unsigned SecurityStateText(bool devicePresent, uint32_t securityFlags, bool partitionPage)
{
    constexpr unsigned kNotProtected = 124, kProtected = 125, kBothAreas = 126;
    if (!devicePresent)
        return kNotProtected;
    switch (securityFlags & 7) {
    case kSecPublicArea | kSecSecureArea:
        // kSecNoPassword turns the answer to 124 unless partitionPage is set.
        return partitionPage || !(securityFlags & kSecNoPassword) ? kProtected : kNotProtected;
    case kSecPublicArea | kSecSecureArea | kSecProgramArea:
        return kBothAreas;
    default:
        return kNotProtected;
    }
}
