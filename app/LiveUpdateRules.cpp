/*
 * Decides whether a downloaded version file names a newer release, where updates come from, and
 * how the program file is replaced. The version check has a file reader in front of a pure check
 * on bytes, so the rules can be applied without a file. The source address comes from the registry
 * or from build settings and leaves in one form, with a closing slash. The functions share no
 * state, and failures come back as false, 0 or the default address.
 */
#include "app/LiveUpdateRules.h"

#include "platform/win32/File.h"
#include "storage/ReplacementFile.h"

#include <cstring>
#include <cwctype>
#include <vector>

// Settings of the build (app/CMakeLists.txt).
#ifndef ZENTAVO_UPDATE_SERVER
#error "ZENTAVO_UPDATE_SERVER names the maker's update server"
#endif
#ifndef ZENTAVO_PRODUCT_CODE
#error "ZENTAVO_PRODUCT_CODE names the edition's product code"
#endif

namespace {

constexpr std::size_t kVersionFileSize = 12;
constexpr DWORD kCopyBlock = 1 << 20;

std::uint32_t ReadLittleEndian32(const unsigned char* p)
{
    // Put together byte by byte, so neither alignment nor the processor's byte order matters: 00
    // 03 00 03 gives 0x03000300. Each byte is widened before its shift, since a byte of 0x80 or
    // more shifted by 24 would not fit a signed int.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    const std::size_t length = std::wcslen(prefix);
    if (text.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::towlower(text[i]) != prefix[i])
            return false;
    return true;
}

} // namespace

bool IsNewerVersionData(const void* bytes, std::size_t size, std::uint32_t own)
{
    if (!bytes || size != kVersionFileSize)
        return false;
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (std::memcmp(p, "VER.", 4) != 0)
        return false;
    const std::uint32_t version = ReadLittleEndian32(p + 4);
    const std::uint32_t extra = ReadLittleEndian32(p + 8);
    // With own 0x03000300, version 0x03000400 is newer, and 0x03000300 is newer only with an extra
    // number other than 0. A lower version is not, whatever its extra number.
    return version > own || (version == own && extra != 0);
}

bool IsNewerVersionFile(const wchar_t* path, std::uint32_t own)
{
    win32::File file;
    if (!path || !file.OpenRead(path))
        return false;
    unsigned char bytes[kVersionFileSize] = {};
    DWORD done = 0;
    if (!file.Read(bytes, sizeof(bytes), done))
        return false;
    // Passes the count really read, so a file shorter than 12 bytes fails the size test instead of
    // being judged by the zeros in the buffer.
    return IsNewerVersionData(bytes, done, own);
}

bool IsUpdateSourceAddress(const std::wstring& address)
{
    const std::size_t scheme = StartsWithNoCase(address, L"https://") ? 8 : StartsWithNoCase(address, L"http://") ? 7 : 0;
    if (scheme == 0 || address.size() == scheme)
        return false;
    for (wchar_t c : address)
        if (c <= L' ' || c == L'"' || c == L'\\' || c == L'?' || c == L'#')
            return false;
    return true;
}

std::wstring UpdateSourceAddress()
{
    std::wstring address;
    wchar_t value[2048] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    // A value too long for the buffer makes the call fail. The address then stays empty, fails the
    // check below and gives way to the build's server.
    if (::RegGetValueW(HKEY_CURRENT_USER, kUpdateSourceKey, kUpdateSourceValue, RRF_RT_REG_SZ, nullptr, value,
                       &size) == ERROR_SUCCESS)
        address = value;
    if (!IsUpdateSourceAddress(address))
        address = std::wstring(L"" ZENTAVO_UPDATE_SERVER) + L"/liveupdate/QvX-Zentavo-" + L"" ZENTAVO_PRODUCT_CODE;
    // back() needs a non-empty string; both a checked address and the built one have text.
    if (address.back() != L'/')
        address += L'/';
    return address;
}

int DownloadPercent(std::uint64_t progress, std::uint64_t maximum)
{
    if (maximum == 0)
        return 0;
    if (progress >= maximum)
        return 100;
    // Rounds down, so 199 of 200 gives 99 and 100 appears only once the progress reaches the
    // maximum.
    return static_cast<int>(progress * 100 / maximum);
}

std::uint64_t FileSizeOrZero(const wchar_t* path)
{
    win32::File file;
    std::uint64_t size = 0;
    // Asking for attributes only, with full sharing, lets the size be read while others have the
    // file open.
    if (!path || !file.Create(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING) || !file.GetSize(size))
        return 0;
    return size;
}

bool ReplaceProgramFile(const wchar_t* source, const wchar_t* target,
                        bool (*beforeWrite)(void* context, std::uint64_t written), void* context)
{
    win32::File in;
    if (!source || !target || !in.OpenRead(source))
        return false;
    ReplacementFile out(target);
    if (!out.Create())
        return false;
    std::vector<char> buffer(kCopyBlock);
    std::uint64_t written = 0;
    for (;;) {
        DWORD done = 0;
        if (!in.Read(buffer.data(), kCopyBlock, done))
            return false;
        if (done == 0)
            break;
        // written counts the blocks before this one: 0 at the first call, 1048576 at the second
        // after a full block. The error code is set by hand because a refusal by the callback need
        // not leave one.
        if (beforeWrite && !beforeWrite(context, written)) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        if (!out.File().Write(buffer.data(), done))
            return false;
        written += done;
    }
    FILETIME created{}, accessed{}, modified{};
    // Done after the last write, which would change the modified time again, and before Commit,
    // while the new file is still at hand. A failure here does not stop the replacement.
    if (in.GetTimes(&created, &accessed, &modified))
        out.File().SetTimes(&created, &accessed, &modified);
    return out.Commit();
}
