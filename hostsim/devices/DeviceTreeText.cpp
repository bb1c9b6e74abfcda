/*
 * Turns a described tree's text into devices, disks and volumes, and edits a device's presence in
 * that text. ReadTreeFile supplies wide text, ParseDeviceTree cuts it into lines and SplitFields
 * cuts a line into fields; nesting comes from line order alone. SetDevicePresent edits the raw
 * lines instead of writing parsed devices back, so lines and keys the parser does not know
 * survive. Nothing is kept between calls, so each parse reflects just the text it is given.
 */
#include "hostsim/devices/DeviceTreeText.h"

#include <windows.h>
#include <dbt.h>

#include <cwctype>
#include <sstream>

namespace hostsim {

namespace {

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Anything else, an empty value included, counts as no.
bool Yes(const std::wstring& value)
{
    const std::wstring v = Lower(value);
    return v == L"yes" || v == L"1" || v == L"true";
}

// Parsing stops at the first character that is no digit of the base, and base 16 takes an optional
// 0x: "1F" and "0x1F" both give 31. Text without a leading number, or one out of range, gives -1,
// which for a drive type means asking Windows.
int Number(const std::wstring& value, int base)
{
    try {
        return static_cast<int>(std::stol(value, nullptr, base));
    } catch (...) {
        return -1;
    }
}

long long LongNumber(const std::wstring& value)
{
    try {
        return std::stoll(value);
    } catch (...) {
        return -1;
    }
}

// Bytes, with an optional K, M or G (binary).
long long SizeNumber(const std::wstring& value)
{
    // Must come first, since back() needs at least one character.
    if (value.empty())
        return -1;
    long long scale = 1;
    std::wstring digits = value;
    switch (std::towupper(digits.back())) {
    case L'K': scale = 1LL << 10; break;
    case L'M': scale = 1LL << 20; break;
    case L'G': scale = 1LL << 30; break;
    default: break;
    }
    if (scale != 1)
        digits.pop_back();
    // "4M" becomes 4 * 1048576 = 4194304. A bare "M" leaves no digits, and that failure stays -1
    // instead of being scaled.
    const long long number = LongNumber(digits);
    return number < 0 ? -1 : number * scale;
}

// Leading blanks are skipped, so lines may be indented; a blank line gives an empty word, which
// matches no kind.
std::wstring FirstWord(const std::wstring& line)
{
    std::wistringstream in(line);
    std::wstring word;
    in >> word;
    return Lower(word);
}

std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    std::wistringstream in(text);
    while (std::getline(in, line)) {
        // getline removes only the line feed, so files with CR LF endings would otherwise keep the
        // CR in the text.
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// Fields keep their order and duplicates; the callers assign them in turn, so the last of a
// repeated key wins. Keys are lowered, values keep their case.
std::vector<std::pair<std::wstring, std::wstring>> SplitFields(const std::wstring& line)
{
    std::vector<std::pair<std::wstring, std::wstring>> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::iswspace(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !std::iswspace(line[i]) && line[i] != L'=')
            ++i;
        std::wstring key = Lower(line.substr(start, i - start));
        // A word without '=' yields no field. This drops the leading "device", "disk" or "volume",
        // and also ends the scan after trailing blanks.
        if (i >= line.size() || line[i] != L'=') {
            while (i < line.size() && !std::iswspace(line[i]))
                ++i;
            continue;
        }
        ++i;
        std::wstring value;
        if (i < line.size() && line[i] == L'"') {
            const size_t end = line.find(L'"', i + 1);
            value = line.substr(i + 1, end == std::wstring::npos ? std::wstring::npos : end - i - 1);
            // A missing closing quote takes the rest of the line as the value and ends the loop.
            i = end == std::wstring::npos ? line.size() : end + 1;
        } else {
            const size_t s = i;
            while (i < line.size() && !std::iswspace(line[i]))
                ++i;
            value = line.substr(s, i - s);
        }
        fields.emplace_back(std::move(key), std::move(value));
    }
    return fields;
}

// Letters D and F give bits 3 and 5, so 8 + 32 = 40. The shift relies on letters being A to Z,
// which ParseDeviceTree ensures.
unsigned long DeviceUnitMask(const DeviceDesc& device)
{
    unsigned long mask = 0;
    for (const DiskDesc& disk : device.disks)
        for (const VolumeDesc& volume : disk.volumes)
            mask |= 1ul << (volume.letter - L'A');
    return mask;
}

long BroadcastVolumeChange(unsigned long event, unsigned long mask, bool otherProcessesOnly)
{
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = mask;
    volume.dbcv_flags = 0;
    DWORD recipients = BSM_ALLCOMPONENTS;
    const DWORD flags = BSF_QUERY | (otherProcessesOnly ? BSF_IGNORECURRENTTASK : 0);
    // With BSF_QUERY the result is 0 when a recipient denies the request, negative when the
    // broadcast fails and positive otherwise; that is how a query-remove gets refused.
    return BroadcastSystemMessageW(flags, &recipients, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
}

std::wstring DiskInstanceId(const DiskDesc& disk)
{
    if (!disk.path.empty())
        return disk.path;
    auto underscored = [](std::wstring text) {
        for (wchar_t& c : text)
            if (c == L' ')
                c = L'_';
        return text;
    };
    // The exact comparison suffices because the parser lowers the class; an unknown class counts
    // as a disk. Vendor "A B", product "Key" and serial "123" give
    // USBSTOR\Disk&Ven_A_B&Prod_Key&Rev_1.00\123&0.
    const std::wstring kind = disk.kind == L"cdrom" ? L"CdRom" : disk.kind == L"floppy" ? L"SFloppy" : L"Disk";
    return L"USBSTOR\\" + kind + L"&Ven_" + underscored(disk.vendor) + L"&Prod_" + underscored(disk.product) +
           L"&Rev_1.00\\" + disk.serial + L"&0";
}

std::vector<DeviceDesc> ParseDeviceTree(const std::wstring& text)
{
    std::vector<DeviceDesc> devices;
    for (const std::wstring& line : Lines(text)) {
        const std::wstring kind = FirstWord(line);
        const auto fields = SplitFields(line);
        // A device line opens a new device; later disk lines join the last device and volume lines
        // its last disk. A disk before any device, or a volume before its device's first disk, is
        // skipped.
        if (kind == L"device") {
            DeviceDesc device;
            for (const auto& [key, value] : fields) {
                if (key == L"serial") device.serial = value;
                else if (key == L"vid") device.vendorId = Number(value, 16);
                else if (key == L"pid") device.productId = Number(value, 16);
                else if (key == L"name") device.name = value;
                else if (key == L"location") device.location = value;
                else if (key == L"present") device.present = Yes(value);
            }
            devices.push_back(std::move(device));
        } else if (kind == L"disk" && !devices.empty()) {
            DiskDesc disk;
            for (const auto& [key, value] : fields) {
                if (key == L"class") disk.kind = Lower(value);
                else if (key == L"vendor") disk.vendor = value;
                else if (key == L"product") disk.product = value;
                else if (key == L"serial") disk.serial = value;
                else if (key == L"path") disk.path = value;
                else if (key == L"name") disk.name = value;
                else if (key == L"location") disk.location = value;
                else if (key == L"number") disk.number = Number(value, 10);
                else if (key == L"family") disk.family = Lower(value);
                else if (key == L"signature") disk.signature = value;
                else if (key == L"chipid") disk.chipId = value;
                else if (key == L"capacity") disk.capacity = SizeNumber(value);
                else if (key == L"image") disk.image = value;
                else if (key == L"inject") disk.inject = value;
            }
            devices.back().disks.push_back(std::move(disk));
        } else if (kind == L"volume" && !devices.empty() && !devices.back().disks.empty()) {
            VolumeDesc volume;
            for (const auto& [key, value] : fields) {
                if (key == L"letter" && !value.empty()) volume.letter = static_cast<wchar_t>(std::towupper(value[0]));
                else if (key == L"type") volume.driveType = Number(value, 10);
                else if (key == L"size") volume.size = LongNumber(value);
                else if (key == L"ondisk") volume.onDisk = Yes(value);
            }
            // Drops volumes without a usable letter, including the default 0. Only the first
            // character counts, so "e:" is E.
            if (volume.letter >= L'A' && volume.letter <= L'Z')
                devices.back().disks.back().volumes.push_back(volume);
        }
    }
    return devices;
}

std::wstring ReadTreeFile(const std::wstring& path)
{
    // Sharing read, write and delete keeps this open handle from denying others those accesses.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    // An empty file ends like an unreadable one, because the conversion below rejects a zero
    // length.
    if (bytes.empty())
        return {};
    // The first call measures and the second fills; the byte count is passed explicitly, so no
    // terminator is counted.
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

bool SetDevicePresent(const std::wstring& path, const std::wstring& serial, bool present)
{
    std::vector<std::wstring> lines = Lines(ReadTreeFile(path));
    bool found = false;
    for (std::wstring& line : lines) {
        if (FirstWord(line) != L"device")
            continue;
        // As in the parser, the last serial on the line decides. Every matching device line is
        // changed, not just the first.
        std::wstring lineSerial;
        for (const auto& [key, value] : SplitFields(line))
            if (key == L"serial")
                lineSerial = value;
        if (Lower(lineSerial) != Lower(serial))
            continue;
        found = true;
        const std::wstring want = present ? L"present=yes" : L"present=no";
        // Lowering works character by character, so an offset found in the copy also fits the
        // original line, whose other text keeps its case.
        const std::wstring lower = Lower(line);
        const size_t at = lower.find(L"present=");
        if (at == std::wstring::npos) {
            line += L" " + want;
        } else {
            size_t end = at;
            while (end < line.size() && !std::iswspace(line[end]))
                ++end;
            line.replace(at, end - at, want);
        }
    }
    // Leaves the file untouched when no line matched.
    if (!found)
        return false;
    std::wstring text;
    // Every line ends in a plain line feed, so CR LF endings are not kept.
    for (const std::wstring& line : lines)
        text += line + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    // Written beside the file and renamed over it, so a reader sees the old or the new tree.
    const std::wstring temp = path + L".new";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure, and the flush puts the data on disk before the rename
    // exposes it.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    // The handle was opened without sharing, so it has to be closed before the file can be renamed
    // or deleted.
    CloseHandle(file);
    if (!ok || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

} // namespace hostsim
