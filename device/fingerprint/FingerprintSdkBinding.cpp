/*
 * Loads a vendor library from the folder of the running executable and turns its exports into
 * typed function pointers. Load collects the addresses in a local array by their position in the
 * name table and fills the members only once the whole set is found. The pointers are null before
 * a successful Load and after Unload, so callers check IsLoaded or the result of Load before
 * calling through them.
 */
#include "device/fingerprint/FingerprintSdkBinding.h"

#include <string>

// Binding order; the guests bind the first 22, the SM and JM guests skip
// LTTGetInquiry, the USBest chipset manager binds all 25.
const char* const FingerprintSdkBinding::kEntryNames[kEntryCount] = {
    "LTTSS500OpenSensor", "LTTSS500Extract",   "LTTSS500GenFeature", "LTTSS500Identify1",
    "LTTSS500Identify2",  "LTTSS500Identify3", "CheckDeviceStatus",  "HiddenAreaReadA",
    "HiddenAreaWriteA",   "LTTSS500Exist",     "LTTGetInquiry",      "GetLoginOutStatus",
    "LTTSS500GetMode",    "LTTSS500SetMode",   "LTTGetDrive",        "LTTEnDES",
    "LTTDeDES",           "LTTSentKey",        "LTTChangeKey",       "LTTAESCipher",
    "LTTAESDeCipher",     "LTTSS500AbortExtract", "GetFullImage",    "HiddenAreaRead",
    "HiddenAreaWrite",
};

namespace {

// Both numbers are tied to the order of kEntryNames: 10 is the position of LTTGetInquiry, and the
// first 22 names end with LTTSS500AbortExtract at position 21.
constexpr int kInquiryIndex = 10;
constexpr int kGuestCount = 22;

// The step through a plain void function pointer keeps compilers from warning about a cast between
// unlike function types.
template <class Fn>
Fn Bound(FARPROC proc)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

std::wstring ProgramFolderPath(const wchar_t* fileName)
{
    wchar_t module[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path(module, length);
    const size_t slash = path.find_last_of(L'\\');
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return path + fileName;
}

}  // namespace

bool FingerprintSdkBinding::Load(const wchar_t* fileName, EntrySet set)
{
    // Freeing comes first because loading a library that is still loaded would only raise its
    // reference count and keep its state.
    Unload();
    HMODULE module = ::LoadLibraryW(ProgramFolderPath(fileName).c_str());
    if (!module)
        return false;
    FARPROC procs[kEntryCount] = {};
    const int count = set == EntrySet::Chipset ? kEntryCount : kGuestCount;
    for (int i = 0; i < count; ++i) {
        if (i == kInquiryIndex && set == EntrySet::GuestNoInquiry)
            continue;
        procs[i] = ::GetProcAddress(module, kEntryNames[i]);
        if (!procs[i]) {
            ::FreeLibrary(module);
            return false;
        }
    }
    m_module = module;
    // The indices are positions in kEntryNames and must move with it. Names without a member here,
    // such as CheckDeviceStatus at 6, are still required to exist.
    OpenSensor = Bound<fingerprint_sdk::OpenSensorFn>(procs[0]);
    Extract = Bound<fingerprint_sdk::ExtractFn>(procs[1]);
    GenFeature = Bound<fingerprint_sdk::GenFeatureFn>(procs[2]);
    Identify1 = Bound<fingerprint_sdk::Identify1Fn>(procs[3]);
    Identify2 = Bound<fingerprint_sdk::Identify2Fn>(procs[4]);
    Identify3 = Bound<fingerprint_sdk::NoArgumentFn>(procs[5]);
    HiddenAreaReadA = Bound<fingerprint_sdk::HiddenAreaFn>(procs[7]);
    HiddenAreaWriteA = Bound<fingerprint_sdk::HiddenAreaFn>(procs[8]);
    GetLoginOutStatus = Bound<fingerprint_sdk::NoArgumentFn>(procs[11]);
    GetMode = Bound<fingerprint_sdk::GetModeFn>(procs[12]);
    SetMode = Bound<fingerprint_sdk::SetModeFn>(procs[13]);
    GetDrive = Bound<fingerprint_sdk::GetDriveFn>(procs[14]);
    AbortExtract = Bound<fingerprint_sdk::NoArgumentFn>(procs[21]);
    return true;
}

void FingerprintSdkBinding::Unload()
{
    if (m_module)
        ::FreeLibrary(m_module);
    m_module = nullptr;
    // The pointers lead into the freed module, so none may outlive it.
    OpenSensor = nullptr;
    Extract = nullptr;
    GenFeature = nullptr;
    Identify1 = nullptr;
    Identify2 = nullptr;
    Identify3 = nullptr;
    HiddenAreaReadA = nullptr;
    HiddenAreaWriteA = nullptr;
    GetLoginOutStatus = nullptr;
    GetMode = nullptr;
    SetMode = nullptr;
    GetDrive = nullptr;
    AbortExtract = nullptr;
}
