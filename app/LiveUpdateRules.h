#pragma once
// Live update's decisions and file work, apart from its dialog: the version
// file, the update source, the space check, the download percentage and the
// replacement of the program on the device. No windows; any thread.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// This build's version as the version file packs it (major in the highest
// byte): the FILEVERSION 3,0,3,0 of resources/app/Zentavo.rc.
constexpr std::uint32_t kOwnUpdateVersion = 0x03000300;

// The registry value (HKCU) that overrides the build's update source: an
// http or https address of the product folder.
inline constexpr wchar_t kUpdateSourceKey[] = L"Software\\Vrokmar\\Zentavo";
inline constexpr wchar_t kUpdateSourceValue[] = L"LiveUpdateSource";

// "Zentavo.ver": the magic "VER.", the version and the extra number, both
// unsigned little-endian. True when it names a release newer than own: a
// higher version, or the same one with extra not 0. Any other size or magic
// is not newer.
bool IsNewerVersionData(const void* bytes, std::size_t size, std::uint32_t own);
// The same over a file; a file that does not open is not newer.
bool IsNewerVersionFile(const wchar_t* path, std::uint32_t own);

// The address of the product folder, ending in "/": the registry value when
// it is an http or https address, else the build's server followed by
// "/liveupdate/QvX-Zentavo-" and the product code.
std::wstring UpdateSourceAddress();
bool IsUpdateSourceAddress(const std::wstring& address);

// Whether free bytes plus what the old target frees hold the source.
inline bool HasRoomForUpdate(std::uint64_t freeBytes, std::uint64_t targetBytes, std::uint64_t sourceBytes)
{
    return freeBytes + targetBytes >= sourceBytes;
}
// 0 to 100 for a download's progress; 0 when the maximum is unknown (0).
int DownloadPercent(std::uint64_t progress, std::uint64_t maximum);

// Bytes of a file; 0 when it does not open.
std::uint64_t FileSizeOrZero(const wchar_t* path);

// Replaces target by a copy of source: written beside target, flushed, then
// renamed over it. False leaves target as it was and the cause in
// GetLastError(). beforeWrite (tests) is asked before each block is written
// and may refuse it, as a full or pulled device would.
bool ReplaceProgramFile(const wchar_t* source, const wchar_t* target,
                        bool (*beforeWrite)(void* context, std::uint64_t written) = nullptr,
                        void* context = nullptr);
