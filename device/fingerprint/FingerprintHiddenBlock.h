#pragma once
// The hidden block a sensor drive keeps in 11 sectors (little-endian): the
// enrolled templates with their mask, the device password and its hint, and
// the caller's 100-byte user block. The password lies in clear here, as the
// drives store it: never log it, and wipe copies after use.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct FingerprintHiddenBlock {
    static constexpr uint16_t kSignature = 0x11AB;
    static constexpr int kFingers = 10;
    static constexpr size_t kTemplateBytes = 512;
    static constexpr size_t kPasswordChars = 10;
    static constexpr size_t kHintChars = 32;
    static constexpr size_t kUserBytes = 100;
    static constexpr int kSectors = 11;

    uint16_t signature;
    uint16_t zero;
    uint16_t fingerMask;  // bit k - 1: finger k enrolled
    uint8_t templates[kFingers][kTemplateBytes];
    wchar_t password[kPasswordChars + 2];
    wchar_t hint[kHintChars + 1];
    uint8_t user[kUserBytes];
    uint8_t tail[316];
};
#pragma pack(pop)

static_assert(sizeof(wchar_t) == 2, "UTF-16 texts");
static_assert(offsetof(FingerprintHiddenBlock, fingerMask) == 4, "hidden block layout");
static_assert(offsetof(FingerprintHiddenBlock, templates) == 6, "hidden block layout");
static_assert(offsetof(FingerprintHiddenBlock, password) == 5126, "hidden block layout");
static_assert(offsetof(FingerprintHiddenBlock, hint) == 5150, "hidden block layout");
static_assert(offsetof(FingerprintHiddenBlock, user) == 5216, "hidden block layout");
static_assert(offsetof(FingerprintHiddenBlock, tail) == 5316, "hidden block layout");
static_assert(sizeof(FingerprintHiddenBlock) == 5632, "hidden block is 11 sectors");
