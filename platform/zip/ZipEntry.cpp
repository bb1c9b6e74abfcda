/*
 * Translates an entry's stored attributes and DOS time into Windows terms, and file times back to
 * DOS form. IsFolder builds on GetAttributes, so a trailing backslash, the DOS directory bit and a
 * Unix mode all count.
 */
#include "platform/zip/ZipEntry.h"

namespace zip {

namespace {
constexpr unsigned HostUnix = 3;
constexpr std::uint32_t UnixTypeMask = 0170000, UnixDirectory = 0040000;
}

bool ZipEntry::IsFolder() const
{
    return (!name.empty() && name.back() == L'\\') || (GetAttributes() & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD ZipEntry::GetAttributes() const
{
    DWORD attributes = externalAttributes & 0xFF;
    if ((versionMadeBy >> 8) == HostUnix) {
        std::uint32_t mode = externalAttributes >> 16;
        // A mode of 0 carries no information, so the DOS bits stand. Otherwise the mode decides
        // the folder bit: 0040755 gives a directory, and 0100444, with no write bit, gives a
        // read-only file.
        if (mode != 0) {
            attributes &= ~DWORD{FILE_ATTRIBUTE_DIRECTORY};
            if ((mode & UnixTypeMask) == UnixDirectory)
                attributes |= FILE_ATTRIBUTE_DIRECTORY;
            if ((mode & 0222) == 0)
                attributes |= FILE_ATTRIBUTE_READONLY;
        }
    }
    if (!name.empty() && name.back() == L'\\')
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return attributes;
}

FILETIME ZipEntry::GetModificationTime() const
{
    FILETIME local{}, utc{};
    // An impossible date, such as month 0, is refused; 0x21 then encodes year 0, month 1, day 1,
    // which is 1980-01-01.
    if (!::DosDateTimeToFileTime(static_cast<WORD>(dosTime >> 16), static_cast<WORD>(dosTime), &local))
        ::DosDateTimeToFileTime(0x21, 0, &local);
    ::LocalFileTimeToFileTime(&local, &utc);
    return utc;
}

std::uint32_t FileTimeToDos(const FILETIME& utc)
{
    FILETIME local{};
    WORD date = 0, time = 0;
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToDosDateTime(&local, &date, &time))
        return 0x00210000u;   // 1980-01-01 00:00
    return (std::uint32_t{date} << 16) | time;
}

} // namespace zip
