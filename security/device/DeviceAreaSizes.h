#pragma once
// The sizes the controller pages give the device: the private area of a
// protected device is its whole capacity less the program's reserve, and
// the area sizes page shares that usable space between the two areas.
#include <cstdint>

// The private area that protecting a device of capacity bytes creates, in
// KB; false when the device is too small to hold one (its capacity is not
// above the reserve) or too large for the controller's 32-bit size.
bool PrivateAreaForProtect(uint64_t capacityBytes, uint32_t& secureKB);

// The megabytes the public and private areas share: the capacity less the
// reserve, never below 0.
float UsableMegabytes(uint64_t capacityBytes);

// A private size typed in megabytes as the controller takes it: whole KB,
// cut towards zero (0.5 MB is 512 KB; less than 1 KB is no private area).
uint32_t PrivateKBFromMegabytes(float megabytes);

// The text of the "Current Security Settings" box (string id) for the
// device's security flags; the area sizes page always calls a device with
// both areas protected.
unsigned SecurityStateText(bool devicePresent, uint32_t securityFlags, bool partitionPage);
