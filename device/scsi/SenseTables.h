#pragma once
// The program result codes of the controller layer and the families' tables
// that map a sense value (sense key x 65536 + ASCQ x 256 + ASC) onto them.
#include <cstdint>

namespace scsi_result {
constexpr uint32_t kNoSense = 256;           // also the value before any command
constexpr uint32_t kNoMedium = 257;          // the executor stops at once
constexpr uint32_t kInvalidCommand = 258;
constexpr uint32_t kInvalidField = 259;
constexpr uint32_t kUnitAttention = 260;     // the executor retries
constexpr uint32_t kLunsChanged = 261;
constexpr uint32_t kWriteProtected = 262;    // the executor asks whether to retry
constexpr uint32_t kWrongPassword = 263;
constexpr uint32_t kLoginLocked = 264;
constexpr uint32_t kVendorSuccess = 265;     // counts as success
constexpr uint32_t kVendor266 = 266;
constexpr uint32_t kVendor267 = 267;
constexpr uint32_t kVolumeBusy = 270;
constexpr uint32_t kPasswordTooLong = 273;
constexpr uint32_t kHintTooLong = 274;
constexpr uint32_t kStVendor = 278;
constexpr uint32_t kOtherSense = 0xFFFF;
}  // namespace scsi_result

// B base (InfoManager, Unknown), S SM, L Lexar and Phison, K KTC and USBest
// (also the fingerprint guests), O Skymedi and OTI, T ST.
enum class SenseTable { B, S, L, K, O, T };

// 0xFFFF for a value the table does not list.
uint32_t MapSense(SenseTable table, uint32_t sense);
