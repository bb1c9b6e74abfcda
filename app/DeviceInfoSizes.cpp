/*
 * Measures how much room files and folders take on a drive in whole clusters, and formats sizes
 * and stored dates for display. The caller gets the cluster size once from ClusterSizeOf and
 * passes it on; FolderSizeOnDisk hands it down its recursion to FileSizeOnDisk, which does the
 * rounding. The functions share no state, and failures come back as a fallback value, a zero or
 * the unchanged text instead of an error.
 */
#include "app/DeviceInfoSizes.h"

#include <cwchar>
#include <ctime>

namespace {

constexpr std::uint64_t kFallbackClusterSize = 4096;
constexpr const wchar_t* kMonths[12] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                        L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

} // namespace

std::uint64_t ClusterSizeOf(wchar_t driveLetter)
{
    const wchar_t root[] = {driveLetter, L':', L'\\', 0};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return kFallbackClusterSize;
    // The product is formed in 64 bits: 8 sectors of 512 bytes give 4096. A drive that reports
    // zero for either factor gets the fallback, which keeps the result usable as a divisor.
    const std::uint64_t size = std::uint64_t(sectorsPerCluster) * bytesPerSector;
    return size ? size : kFallbackClusterSize;
}

std::uint64_t FileSizeOnDisk(const std::wstring& path, std::uint64_t clusterSize)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    const std::uint64_t size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (clusterSize == 0)
        clusterSize = kFallbackClusterSize;
    // Integer division rounds up because of the added clusterSize - 1: 5000 bytes in 4096-byte
    // clusters give 9095 / 4096 = 2, so 8192. A length of 0 stays 0.
    return (size + clusterSize - 1) / clusterSize * clusterSize;
}

std::uint64_t FolderSizeOnDisk(const std::wstring& folder, std::uint64_t clusterSize)
{
    if (folder.empty())
        return 0;
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileW((folder + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    std::uint64_t total = 0;
    do {
        const std::wstring name = entry.cFileName;
        // Both entries must be skipped, or the recursion would re-enter this folder or climb to
        // its parent without end.
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        total += (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderSizeOnDisk(path, clusterSize)
                                                                      : FileSizeOnDisk(path, clusterSize);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return total;
}

std::wstring MegabytesText(std::int64_t bytes)
{
    // 13,107,200 bytes divided by 1,048,576 give "12.50 MB"; the division is done in floating
    // point to keep the fraction.
    wchar_t text[64] = {};
    swprintf(text, 64, L"%.2f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::wstring FormatStoredDate(const std::wstring& text)
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    bool read = false;
    // The length alone picks the pattern: a three-letter month makes 20 characters, a two-digit
    // month makes 19.
    if (text.size() == 20) {
        // The fourth, zeroed element ends the string for wcscmp. The comparison is case-sensitive,
        // so "SEP" finds no month and the text is returned unchanged.
        wchar_t letters[4] = {};
        if (swscanf(text.c_str(), L"%d-%lc%lc%lc-%d %d:%d:%d", &day, &letters[0], &letters[1], &letters[2], &year,
                    &hour, &minute, &second) == 8) {
            for (int i = 0; i < 12; ++i)
                if (wcscmp(letters, kMonths[i]) == 0)
                    month = i + 1;
            read = month != 0;
        }
    } else {
        read = swscanf(text.c_str(), L"%d-%d-%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second) == 6;
    }
    if (!read || year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return text;
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    // Lets mktime decide whether daylight saving applies on that date. mktime also fills in the
    // weekday, which the long form prints.
    time.tm_isdst = -1;
    // mktime moves a day that does not exist (31-02) into the next month:
    // such a date is shown as stored, not as another day.
    if (std::mktime(&time) == static_cast<std::time_t>(-1) || time.tm_mday != day || time.tm_mon != month - 1 ||
        time.tm_year != year - 1900)
        return text;
    wchar_t shown[256] = {};
    if (!wcsftime(shown, 256, L"%#c", &time))
        return text;
    return shown;
}
