#pragma once
// A vendor sensor library loaded at run time from the program's folder and
// its entry points. Every entry point of the manager's list must be present,
// else the library is freed again and nothing is bound. The library's own
// behaviour is outside this program; the calls and the results relied on are
// those of the sensor managers.
#include <windows.h>

#include <cstdint>

namespace fingerprint_sdk {

using OpenSensorFn = int(__stdcall*)();
using ExtractFn = int(__stdcall*)(uint8_t* image, uint8_t* feature, uint8_t* templ, int* templateLength,
                                  int timeoutMs);
using GenFeatureFn = int(__stdcall*)(uint8_t** samples, uint8_t* templ, int* templateLength);
using Identify1Fn = int(__stdcall*)(uint8_t* templ);
using Identify2Fn = int(__stdcall*)(const uint8_t* stored);
using NoArgumentFn = int(__stdcall*)();
using HiddenAreaFn = int(__stdcall*)(int first, int count, uint8_t* block);
using GetModeFn = int(__stdcall*)(uint32_t vendorValue, uint32_t* operation, const uint8_t* loginKey);
using SetModeFn = int(__stdcall*)(int mode, int* value, const char* text);
using GetDriveFn = int(__stdcall*)(uint8_t* record);

}  // namespace fingerprint_sdk

class FingerprintSdkBinding {
public:
    // Which entry points a library must export: the 22 of the guests, the
    // 21 without LTTGetInquiry, or the 25 with the full-image and plain
    // hidden-area calls.
    enum class EntrySet { Guest, GuestNoInquiry, Chipset };
    static constexpr int kEntryCount = 25;
    static const char* const kEntryNames[kEntryCount];

    FingerprintSdkBinding() = default;
    ~FingerprintSdkBinding() { Unload(); }
    FingerprintSdkBinding(const FingerprintSdkBinding&) = delete;
    FingerprintSdkBinding& operator=(const FingerprintSdkBinding&) = delete;

    // Frees a loaded library, then loads fileName from the program's folder
    // and binds the set; false (nothing loaded) when the file or an entry
    // point is missing.
    bool Load(const wchar_t* fileName, EntrySet set);
    void Unload();
    bool IsLoaded() const { return m_module != nullptr; }

    fingerprint_sdk::OpenSensorFn OpenSensor = nullptr;
    fingerprint_sdk::ExtractFn Extract = nullptr;
    fingerprint_sdk::GenFeatureFn GenFeature = nullptr;
    fingerprint_sdk::Identify1Fn Identify1 = nullptr;
    fingerprint_sdk::Identify2Fn Identify2 = nullptr;
    fingerprint_sdk::NoArgumentFn Identify3 = nullptr;
    fingerprint_sdk::HiddenAreaFn HiddenAreaReadA = nullptr;
    fingerprint_sdk::HiddenAreaFn HiddenAreaWriteA = nullptr;
    fingerprint_sdk::NoArgumentFn GetLoginOutStatus = nullptr;
    fingerprint_sdk::GetModeFn GetMode = nullptr;
    fingerprint_sdk::SetModeFn SetMode = nullptr;
    fingerprint_sdk::GetDriveFn GetDrive = nullptr;
    fingerprint_sdk::NoArgumentFn AbortExtract = nullptr;

private:
    HMODULE m_module = nullptr;
};
